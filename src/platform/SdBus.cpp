/*
 * Opens sd-bus connections with a bounded handshake and keeps a process-wide record of buses that
 * stayed silent. openBus calls startConnecting, then drives the handshake with sd_bus_process and
 * waits in slices of at most 50 ms. Between waits it checks the caller's stop function and the
 * deadline. A bus that misses the deadline is recorded in the silent-bus map, and startConnecting
 * then refuses that address until its rest time passes. The remaining helpers build method calls
 * that never activate services, query name ownership and classify errors that mean the connection
 * was lost.
 */
#include "platform/SdBus.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>

namespace wendloft::platform::sdbus
{
namespace
{
using Clock = std::chrono::steady_clock;

// How long a handshake is waited for at a time before the caller's stop check is asked.
constexpr std::int64_t waitSliceUs = 50000;

// Buses that kept silent through a handshake, by address, and until when they are left alone.
// Never destroyed: a thread may still be connecting while the program ends.
struct SilentBuses
{
    std::mutex lock;
    // Address to end of rest. An expired entry is removed only when isLeftAlone next looks it up.
    std::map<std::string, Clock::time_point> until;
};

SilentBuses& silentBuses()
{
    // The map is allocated on the heap and never deleted, so no static destructor can free it
    // while another thread is still connecting.
    static auto* buses = new SilentBuses;
    return *buses;
}

bool isLeftAlone(const std::string& address)
{
    auto& buses = silentBuses();
    const std::scoped_lock guard(buses.lock);
    const auto found = buses.until.find(address);
    if (found == buses.until.end())
        return false;
    if (Clock::now() < found->second)
        return true;
    buses.until.erase(found);
    return false;
}

// A value of a D-Bus address, with the bytes an address may not hold as they are written %xx.
std::string escapedAddressValue(const std::string& text)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string escaped;
    for (const char c : text)
    {
        const auto byte = static_cast<unsigned char>(c);
        // Letters, digits and these few symbols stay as they are; every other byte becomes a
        // percent sign followed by its high and low hex digits, so a space becomes "%20".
        const bool plain = (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z')
                           || byte == '-' || byte == '_' || byte == '/' || byte == '.' || byte == '\\' || byte == '*';
        if (plain)
            escaped += c;
        else
            escaped += { '%', hex[byte >> 4], hex[byte & 15] };
    }
    return escaped;
}

std::string environmentValue(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}
} // namespace

std::string busAddress(Which which)
{
    if (which == Which::system)
    {
        const auto address = environmentValue("DBUS_SYSTEM_BUS_ADDRESS");
        // When the variable is unset or empty, the standard socket path is used.
        return address.empty() ? "unix:path=/run/dbus/system_bus_socket" : address;
    }
    if (auto address = environmentValue("DBUS_SESSION_BUS_ADDRESS"); ! address.empty())
        return address;
    const auto runtime = environmentValue("XDG_RUNTIME_DIR");
    // The result is empty when neither the session address nor the runtime folder is set, and
    // startConnecting turns an empty address into a null connection.
    return runtime.empty() ? std::string() : "unix:path=" + escapedAddressValue(runtime + "/bus");
}

Bus startConnecting(const std::string& address)
{
    // A resting bus is refused before any socket is made, so repeated attempts against a stuck
    // daemon cost nothing.
    if (address.empty() || isLeftAlone(address))
        return {};
    sd_bus* raw = nullptr;
    if (sd_bus_new(&raw) < 0)
        return {};
    Bus bus(raw);
    // Connecting a socket does not wait; the handshake is only begun.
    if (sd_bus_set_address(raw, address.c_str()) < 0 || sd_bus_set_bus_client(raw, 1) < 0 || sd_bus_start(raw) < 0)
        return {};
    return bus;
}

Bus openBus(const std::string& address, const StopCheck& stop)
{
    auto bus = startConnecting(address);
    if (bus == nullptr)
        return {};
    const auto deadline = Clock::now() + std::chrono::milliseconds(handshakeTimeoutMs);
    while (sd_bus_is_ready(bus.get()) <= 0)
    {
        // A positive result means sd-bus did work and may have more, so the loop goes round again
        // without waiting; zero means it is idle until the socket has something.
        const int processed = sd_bus_process(bus.get(), nullptr);
        if (processed < 0 || sd_bus_is_open(bus.get()) <= 0)
            return {};
        if (processed > 0)
            continue;
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
        if (left <= 0)
        {
            // A timeout records the address, so for silentBusRestMs every later openBus or
            // startConnecting for it returns null at once.
            noteSilentBus(address);
            return {};
        }
        if (stop && stop())
            return {};
        // The wait is capped at waitSliceUs, so stop is asked at least every 50 ms. With 120 ms
        // left the waits are 50, 50 and then 20 ms, after which the deadline check ends the loop.
        const int waited = sd_bus_wait(bus.get(), static_cast<std::uint64_t>(std::min<std::int64_t>(left, waitSliceUs)));
        // An interrupted wait is not a failure; the loop simply processes and waits again.
        if (waited < 0 && waited != -EINTR)
            return {};
    }
    return bus;
}

Bus openBus(Which which, const StopCheck& stop)
{
    return openBus(busAddress(which), stop);
}

void noteSilentBus(const std::string& address)
{
    auto& buses = silentBuses();
    const std::scoped_lock guard(buses.lock);
    // Noting a bus again moves its rest period forward from now.
    buses.until[address] = Clock::now() + std::chrono::milliseconds(silentBusRestMs);
}

Message newMethodCall(sd_bus* bus, const char* destination, const char* path, const char* interface,
                      const char* member)
{
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(bus, &raw, destination, path, interface, member) < 0)
        return {};
    Message message(raw);
    // Turning off auto-start keeps a call to an unowned name from asking the bus to activate a
    // service.
    if (sd_bus_message_set_auto_start(raw, 0) < 0)
        return {};
    return message;
}

bool nameHasOwner(sd_bus* bus, const char* name, int timeoutMs)
{
    auto call = newMethodCall(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                              "NameHasOwner");
    if (call == nullptr || sd_bus_message_append(call.get(), "s", name) < 0)
        return false;
    Error error;
    sd_bus_message* rawReply = nullptr;
    // Any failure, whether an error reply or a time-out, reads as "not owned".
    if (sd_bus_call(bus, call.get(), microseconds(timeoutMs), error.get(), &rawReply) < 0)
        return false;
    Message reply(rawReply);
    int owned = 0;
    // The boolean reply is read into an int, as the "b" type requires.
    return sd_bus_message_read(reply.get(), "b", &owned) >= 0 && owned != 0;
}

std::string nameOwner(sd_bus* bus, const char* name, int timeoutMs)
{
    auto call = newMethodCall(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                              "GetNameOwner");
    if (call == nullptr || sd_bus_message_append(call.get(), "s", name) < 0)
        return {};
    Error error;
    sd_bus_message* rawReply = nullptr;
    if (sd_bus_call(bus, call.get(), microseconds(timeoutMs), error.get(), &rawReply) < 0)
        return {};
    Message reply(rawReply);
    const char* owner = nullptr;
    // owner points into the reply's memory. The returned string is built from it before reply is
    // released at scope exit.
    if (sd_bus_message_read(reply.get(), "s", &owner) < 0 || owner == nullptr)
        return {};
    return owner;
}

bool connectionLost(int result)
{
    // Only these errors mean the connection itself is gone; other negative results leave the bus
    // usable.
    return result == -ENOTCONN || result == -ECONNRESET || result == -EPIPE || result == -ESHUTDOWN
        || result == -ECHILD;
}
} // namespace wendloft::platform::sdbus
