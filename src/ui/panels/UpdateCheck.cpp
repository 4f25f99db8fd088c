#include "ui/panels/UpdateCheck.h"

namespace wendloft::ui
{
UpdateCheck::UpdateCheck(juce::Component& owner, int timeout, Answer answer)
{
    worker = std::thread([this, safeOwner = juce::Component::SafePointer<juce::Component>(&owner), timeout,
                          answer = std::move(answer)] {
        updates::Latest latest;
        auto error = updates::fetchLatest(latest, timeout, connection);
        juce::MessageManager::callAsync([safeOwner, answer, latest = std::move(latest), error = std::move(error)] {
            if (safeOwner != nullptr)
                answer(latest, error);
        });
    });
}

UpdateCheck::~UpdateCheck()
{
    connection.cancel();
    if (worker.joinable())
        worker.join();
}
} // namespace wendloft::ui
