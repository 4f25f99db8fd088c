// JUCE's own display connection and its loop's handler for it: the X headers JUCE keeps to
// itself, and the loop's internal entry point.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "app/QueuedXEvents.h"

#include <juce_events/native/juce_linux_EventLoopInternal.h>

namespace wendloft
{
namespace
{
constexpr int checkEveryMs = 15; // about a frame: a stranded event waits no longer than this
} // namespace

QueuedXEvents::QueuedXEvents()
{
    startTimer(checkEveryMs);
}

QueuedXEvents::~QueuedXEvents()
{
    stopTimer();
}

void QueuedXEvents::timerCallback()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return;
    int queued = 0;
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        // Only what Xlib holds already: this never reads from the server.
        queued = juce::X11Symbols::getInstance()->xEventsQueued(display, QueuedAlready);
    }
    if (queued > 0)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd(ConnectionNumber(display));
}
} // namespace wendloft
