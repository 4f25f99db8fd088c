#pragma once

// Small owning wrappers over sd-bus, shared by the platform layers that talk D-Bus.
// Only platform sources include this header.

#include <systemd/sd-bus.h>

#include <cstdint>
#include <memory>
#include <string>

namespace wendloft::platform::sdbus
{
struct BusCloser
{
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using Bus = std::unique_ptr<sd_bus, BusCloser>;

struct MessageUnref
{
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

// An sd_bus_error that frees itself.
class Error
{
public:
    Error() = default;
    ~Error() { sd_bus_error_free(&error); }
    Error(const Error&) = delete;
    Error& operator=(const Error&) = delete;

    sd_bus_error* get() { return &error; }

private:
    sd_bus_error error = SD_BUS_ERROR_NULL;
};

enum class Which
{
    session,
    system
};

// A new connection to the session bus (DBUS_SESSION_BUS_ADDRESS) or the system bus
// (DBUS_SYSTEM_BUS_ADDRESS, else the standard socket); null when it cannot be made.
Bus openBus(Which which);

constexpr std::uint64_t microseconds(int milliseconds)
{
    return static_cast<std::uint64_t>(milliseconds) * 1000u;
}

// A method call that never starts a service that is not already running.
Message newMethodCall(sd_bus* bus, const char* destination, const char* path, const char* interface,
                      const char* member);

// Whether a client currently owns the bus name.
bool nameHasOwner(sd_bus* bus, const char* name, int timeoutMs);

// The unique name (":1.42") of the client that owns the bus name now; "" when none does.
std::string nameOwner(sd_bus* bus, const char* name, int timeoutMs);

// True when an sd-bus result means the connection itself is gone (the bus must be reopened).
bool connectionLost(int result);
} // namespace wendloft::platform::sdbus
