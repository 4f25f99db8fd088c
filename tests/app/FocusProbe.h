#pragma once

// Whether a program's window still handles its events: the probe asks the window to take the
// keyboard focus, as a window manager does (WM_TAKE_FOCUS), and sees whether it does. A program
// whose message thread is held up handles no event and never takes it.
#include <juce_core/juce_core.h>

#include <X11/Xlib.h>

namespace wendloft::test
{
class FocusProbe
{
public:
    // Make it before the program starts: the program learns the protocol's names only when they
    // exist on the display by then.
    FocusProbe() : display(XOpenDisplay(nullptr))
    {
        if (display == nullptr)
            return;
        protocols = XInternAtom(display, "WM_PROTOCOLS", False);
        takeFocus = XInternAtom(display, "WM_TAKE_FOCUS", False);
        XSync(display, False);
    }
    ~FocusProbe()
    {
        if (display != nullptr)
            XCloseDisplay(display);
    }
    FocusProbe(const FocusProbe&) = delete;
    FocusProbe& operator=(const FocusProbe&) = delete;

    bool isOpen() const { return display != nullptr; }

    // Takes the focus away from the window (xdotool's window id), asks the window to take it
    // back and waits up to waitMs for it to; true when it did.
    bool answers(const juce::String& windowId, int waitMs)
    {
        const auto window = static_cast<::Window>(windowId.getLargeIntValue());
        XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(takeFocus);
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
        XSync(display, False);
        for (int waited = 0; waited <= waitMs; waited += 20)
        {
            ::Window focus = 0;
            int revertTo = 0;
            XGetInputFocus(display, &focus, &revertTo);
            if (focus == window)
                return true;
            juce::Thread::sleep(20);
        }
        return false;
    }

private:
    ::Display* display;
    Atom protocols = 0;
    Atom takeFocus = 0;
};
} // namespace wendloft::test
