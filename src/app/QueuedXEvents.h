#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace wendloft
{
// Hands JUCE the window events Xlib has already read. Xlib reads whatever the X server has
// sent while a request waits for its answer (the pointer position a tooltip asks for every
// tenth of a second, say), and keeps those events in its own queue; JUCE's message loop reads
// the display only when its socket has data, so such an event waits for the next one to
// arrive. A click or a key with nothing after it (the mouse held still) went unanswered until
// the mouse moved. While this is alive, a timer on the message thread dispatches any event
// left in Xlib's queue.
class QueuedXEvents : private juce::Timer
{
public:
    QueuedXEvents();
    ~QueuedXEvents() override;
    QueuedXEvents(const QueuedXEvents&) = delete;
    QueuedXEvents& operator=(const QueuedXEvents&) = delete;

private:
    void timerCallback() override;
};
} // namespace wendloft
