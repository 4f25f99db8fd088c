#pragma once

// Whether a program's window still handles its events: the probe asks the window to take the
// keyboard focus, as a window manager does (WM_TAKE_FOCUS), and sees whether it does. A program
// whose message thread is held up handles no event and never takes it.
#include <juce_core/juce_core.h>

#include <memory>

namespace wendloft::test
{
class FocusProbe
{
public:
    // Make it before the program starts: the program learns the protocol's names only when they
    // exist on the display by then.
    FocusProbe();
    ~FocusProbe();
    FocusProbe(const FocusProbe&) = delete;
    FocusProbe& operator=(const FocusProbe&) = delete;

    bool isOpen() const;

    // Takes the focus away from the window (xdotool's window id), asks the window to take it
    // back and waits up to waitMs for it to; true when it did.
    bool answers(const juce::String& windowId, int waitMs);

private:
    struct Connection; // X11's types stay in the source: their macros would reach the includer
    std::unique_ptr<Connection> connection;
};
} // namespace wendloft::test
