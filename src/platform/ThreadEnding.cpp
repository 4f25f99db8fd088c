#include "platform/ThreadEnding.h"

#include <mutex>
#include <vector>

namespace wendloft::platform
{
namespace
{
constexpr int leftoverCheckMs = 50;

// Thread objects left to end when no watcher could be started for them: kept for the rest of
// the program, since deleting one under its running thread is what must never happen. The list
// is never destroyed: at exit each object's destructor would wait for its thread, which may
// never end, and the program would never quit.
void keepForGood(std::shared_ptr<juce::Thread> leftover)
{
    static std::mutex guard;
    static auto* const kept = new std::vector<std::shared_ptr<juce::Thread>>();
    const std::lock_guard<std::mutex> hold(guard);
    kept->push_back(std::move(leftover));
}
} // namespace

bool endThread(juce::Thread& thread, int waitMs)
{
    thread.signalThreadShouldExit();
    thread.notify();
    return thread.waitForThreadToExit(waitMs);
}

void leaveThreadToEnd(std::unique_ptr<juce::Thread> thread, int waitMs)
{
    if (thread == nullptr || endThread(*thread, waitMs))
        return;
    // A watcher of its own holds the object until its thread has returned and then lets it go
    // (on the watcher's thread).
    std::shared_ptr<juce::Thread> leftover(std::move(thread));
    const bool watched = juce::Thread::launch(juce::Thread::Priority::low, [leftover] {
        while (leftover->isThreadRunning())
            juce::Thread::sleep(leftoverCheckMs);
    });
    if (! watched)
        keepForGood(std::move(leftover));
}
} // namespace wendloft::platform
