#pragma once

// Small owning wrappers over sd-bus, shared by the platform layers that talk D-Bus.
// Only platform sources include this header.
//
// sd-bus waits up to a minute and a half for the handshake of a new connection (authentication
// and the bus's Hello), whatever time-out a call gives, and it waits that long for a bus daemon
// that takes the connection and then says nothing (one that is stopped or stuck). So no
// connection is made here with sd_bus_open_*: openBus bounds the whole handshake, and a bus
// that kept silent through one is left alone for a while.

#include <systemd/sd-bus.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace wendloft::platform::sdbus
{
// Closes without flushing: sd_bus_flush first waits for a handshake under way, without the
// limit openBus keeps. What is sent on a connection that runs is written at once.
struct BusCloser
{
    void operator()(sd_bus* bus) const { sd_bus_close_unref(bus); }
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

// How long a new connection may take for its handshake.
constexpr int handshakeTimeoutMs = 2000;
// How long a bus that kept silent through a handshake is left alone.
constexpr int silentBusRestMs = 60000;

// The address of the session bus (DBUS_SESSION_BUS_ADDRESS, else "bus" in XDG_RUNTIME_DIR) or
// of the system bus (DBUS_SYSTEM_BUS_ADDRESS, else the standard socket); "" when there is none.
std::string busAddress(Which which);

// Asked now and then while a handshake is waited for: true once the caller no longer wants the
// connection (its thread is asked to end). An empty one never ends the wait early.
using StopCheck = std::function<bool()>;

// A connection to the bus at `address` whose handshake was over within handshakeTimeoutMs.
// Null when the address cannot be reached, when the handshake failed or took longer (the bus is
// then left alone for silentBusRestMs), at once while the bus is left alone, and soon after
// `stop` says so. It reaches no state of JUCE's (nor any a static destructor frees), so a thread
// the program does not wait for at its end may be connecting while the program ends.
Bus openBus(const std::string& address, const StopCheck& stop = {});
Bus openBus(Which which, const StopCheck& stop = {});

// A connection to the bus at `address` whose handshake has only begun: it goes on as the
// connection is processed (sd_bus_process, which never waits) and is over when sd_bus_is_ready
// says so; calls sent meanwhile go out after it. Null as for openBus, without any wait.
Bus startConnecting(const std::string& address);

// Notes that the bus at `address` kept silent through a handshake: it is left alone for
// silentBusRestMs.
void noteSilentBus(const std::string& address);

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
