#include "support/XErrorsLogged.h"

#include <X11/Xlib.h>

#include <cstdio>

namespace wendloft::test
{
namespace
{
int noteError(::Display*, XErrorEvent* event)
{
    std::fprintf(stderr, "X error %d (request %d) noted\n", (int) event->error_code, (int) event->request_code);
    return 0;
}
} // namespace

XErrorsLogged::XErrorsLogged() : previous(reinterpret_cast<void*>(XSetErrorHandler(noteError))) {}

XErrorsLogged::~XErrorsLogged()
{
    XSetErrorHandler(reinterpret_cast<XErrorHandler>(previous));
}
} // namespace wendloft::test
