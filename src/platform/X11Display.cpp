#include "platform/X11Display.h"

#include <mutex>

namespace wendloft::platform::x11
{
Connection::Connection(const char* displayName) : display(XOpenDisplay(displayName))
{
    if (display != nullptr)
        XSetIOErrorExitHandler(display, &Connection::markBroken, this);
}

Connection::~Connection()
{
    if (display != nullptr)
        XCloseDisplay(display);
}

void Connection::markBroken(::Display*, void* connection)
{
    static_cast<Connection*>(connection)->broken.store(true);
}

namespace
{
// Xlib's error handler is one for the whole process, so errors are caught for one
// connection at a time.
std::mutex catching;
::Display* caughtDisplay = nullptr;
int firstError = 0;
XErrorHandler previousHandler = nullptr;

int catchError(::Display* display, XErrorEvent* event)
{
    if (display == caughtDisplay)
    {
        if (firstError == 0)
            firstError = event->error_code;
        return 0;
    }
    return previousHandler != nullptr ? previousHandler(display, event) : 0;
}
} // namespace

int errorCodeOf(::Display* display, const std::function<void()>& requests)
{
    const std::scoped_lock guard(catching);
    XSync(display, False); // errors of earlier requests are not the ones asked about
    caughtDisplay = display;
    firstError = 0;
    previousHandler = XSetErrorHandler(catchError);
    requests();
    XSync(display, False);
    XSetErrorHandler(previousHandler);
    caughtDisplay = nullptr;
    previousHandler = nullptr;
    return firstError;
}
} // namespace wendloft::platform::x11
