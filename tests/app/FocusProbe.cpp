/*
 * Holds one X connection for checking whether a window still handles events. The constructor
 * interns the protocol atoms; answers moves the focus away, sends WM_TAKE_FOCUS and polls.
 */
#include "FocusProbe.h"

#include <X11/Xlib.h>

namespace wendloft::test
{
struct FocusProbe::Connection
{
    ::Display* display = nullptr;
    Atom protocols = 0;
    Atom takeFocus = 0;
};

FocusProbe::FocusProbe() : connection(std::make_unique<Connection>())
{
    ::Display* display = XOpenDisplay(nullptr);
    // answers needs an open display, so check isOpen first.
    if (display == nullptr)
        return;
    connection->display = display;
    // Passing False creates the atoms if absent, and XSync makes sure they exist on the server
    // before the program starts.
    connection->protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    connection->takeFocus = XInternAtom(display, "WM_TAKE_FOCUS", False);
    XSync(display, False);
}

FocusProbe::~FocusProbe()
{
    if (connection->display != nullptr)
        XCloseDisplay(connection->display);
}

bool FocusProbe::isOpen() const
{
    return connection->display != nullptr;
}

bool FocusProbe::answers(const juce::String& windowId, int waitMs)
{
    ::Display* display = connection->display;
    const auto window = static_cast<::Window>(windowId.getLargeIntValue());
    // Moving the focus off the window first means a true result can only come from the window
    // taking it.
    XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = connection->protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(connection->takeFocus);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    // Polls every 20 ms; with waitMs 100 that is six looks, from 0 to 100 ms.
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
} // namespace wendloft::test
