#include "ui/panels/UpdateCheck.h"

#include "model/NoThreadText.h"
#include "platform/ThreadStarting.h"


namespace wendloft::ui
{
namespace
{
// Hands the answer to the message thread, where it reaches `answer` only while `owner` exists.
void post(juce::Component::SafePointer<juce::Component> owner, UpdateCheck::Answer answer, updates::Latest latest,
          juce::String error)
{
    juce::MessageManager::callAsync(
        [owner, answer = std::move(answer), latest = std::move(latest), error = std::move(error)] {
            if (owner != nullptr)
                answer(latest, error);
        });
}
} // namespace

UpdateCheck::UpdateCheck(juce::Component& owner, int timeout, Answer answer)
{
    const juce::Component::SafePointer<juce::Component> safeOwner(&owner);
    const bool started = platform::tryStartThread(worker, [this, safeOwner, timeout, answer] {
        updates::Latest latest;
        auto error = updates::fetchLatest(latest, timeout, connection);
        post(safeOwner, answer, std::move(latest), std::move(error));
    });
    // No thread to be had: the check is not made, and its answer comes the same way.
    if (! started)
        post(safeOwner, std::move(answer), {}, noThreadText("checking for updates"));
}

UpdateCheck::~UpdateCheck()
{
    connection.cancel();
    if (worker.joinable())
        worker.join();
}
} // namespace wendloft::ui
