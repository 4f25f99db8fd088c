#pragma once

// Display connections of our own, apart from the one JUCE draws windows through. Only
// platform sources include this header.

#include <X11/Xlib.h>

#include <atomic>
#include <functional>
#include <memory>

namespace wendloft::platform::x11
{
// A display connection that does not end the program when the X server goes away: Xlib's
// default is to exit; here the connection is only marked broken and must be closed.
class Connection
{
public:
    // Connects to `displayName` (null = DISPLAY); check isOpen().
    explicit Connection(const char* displayName);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool isOpen() const { return display != nullptr && ! broken.load(); }
    ::Display* get() const { return display; }

private:
    static void markBroken(::Display*, void* connection);

    ::Display* display = nullptr;
    std::atomic<bool> broken { false };
};

// Runs `requests` and waits until the server has handled them; returns the X error code of the
// first error they caused on `display`, or 0 (Success). Errors on other connections go to the
// handler that was installed before.
int errorCodeOf(::Display* display, const std::function<void()>& requests);
} // namespace wendloft::platform::x11
