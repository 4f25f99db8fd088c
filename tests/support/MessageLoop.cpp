#include "support/MessageLoop.h"

#include <juce_events/juce_events.h>

#include <cstdlib>

namespace juce
{
// JUCE's own single step of the Linux message loop; the public loop runs only until quit.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace wendloft::test
{
void becomeMessageThread()
{
    static const bool made = [] {
        juce::MessageManager::getInstance();
        // Gone before JUCE counts its leaked objects at exit.
        std::atexit([] { juce::MessageManager::deleteInstance(); });
        return true;
    }();
    (void) made;
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
}

bool runMessagesUntil(const std::function<bool()>& done, int timeoutMs)
{
    becomeMessageThread();
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return done();
        if (! juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(2);
    }
    return true;
}

void runMessagesFor(int milliseconds)
{
    runMessagesUntil([] { return false; }, milliseconds);
}
} // namespace wendloft::test
