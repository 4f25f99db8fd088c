/*
 * Reports how long the display named by DISPLAY has been idle, through the screen-saver extension,
 * over one process-wide connection guarded by a mutex. Each call reads DISPLAY, reconnects through
 * connectTo when the name changed or the connection broke, then converts the idle milliseconds to
 * seconds.
 */
#include "platform/X11IdleTime.h"

#include "platform/X11Display.h"

#include <X11/extensions/scrnsaver.h>

#include <cstdlib>
#include <mutex>
#include <string>

namespace wendloft::platform
{
namespace
{
struct IdleDisplay
{
    std::mutex lock;
    std::string name; // the DISPLAY the connection was made for
    std::unique_ptr<x11::Connection> connection;
    bool hasExtension = false;
};

// Never destroyed: the program may end while a reading is under way on another thread.
IdleDisplay& idleDisplay()
{
    static auto* shared = new IdleDisplay;
    return *shared;
}

// The name is stored even when connecting fails, and nothing stays open then, so an empty or
// unreachable DISPLAY is tried again on the next call.
bool connectTo(IdleDisplay& idle, const std::string& name)
{
    if (idle.connection != nullptr && idle.connection->isOpen() && idle.name == name)
        return true;
    idle.connection.reset();
    idle.name = name;
    idle.hasExtension = false;
    if (name.empty())
        return false;
    auto connection = std::make_unique<x11::Connection>(name.c_str());
    if (! connection->isOpen())
        return false;
    int eventBase = 0;
    int errorBase = 0;
    idle.hasExtension = XScreenSaverQueryExtension(connection->get(), &eventBase, &errorBase) != 0;
    idle.connection = std::move(connection);
    return true;
}
} // namespace

std::optional<double> x11SecondsSinceLastInput()
{
    auto& idle = idleDisplay();
    const std::scoped_lock guard(idle.lock);
    const char* display = std::getenv("DISPLAY");
    if (! connectTo(idle, display != nullptr ? display : "") || ! idle.hasExtension)
        return std::nullopt;
    ::Display* connection = idle.connection->get();
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    if (info == nullptr)
        return std::nullopt;
    // isOpen is checked after the query because an I/O error during it marks the connection broken
    // instead of ending the program.
    const bool answered = XScreenSaverQueryInfo(connection, DefaultRootWindow(connection), info) != 0
                          && idle.connection->isOpen();
    // idle is in milliseconds, e.g. 90500 gives 90.5 s; it is read before XFree releases info.
    const double seconds = static_cast<double>(info->idle) / 1000.0;
    XFree(info);
    if (! answered)
        return std::nullopt;
    return seconds;
}
} // namespace wendloft::platform
