#include "platform/SdBus.h"

#include <cerrno>

namespace wendloft::platform::sdbus
{
Bus openBus(Which which)
{
    sd_bus* raw = nullptr;
    const int result = which == Which::session ? sd_bus_open_user(&raw) : sd_bus_open_system(&raw);
    if (result < 0)
        return {};
    return Bus(raw);
}

Message newMethodCall(sd_bus* bus, const char* destination, const char* path, const char* interface,
                      const char* member)
{
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(bus, &raw, destination, path, interface, member) < 0)
        return {};
    Message message(raw);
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
    if (sd_bus_call(bus, call.get(), microseconds(timeoutMs), error.get(), &rawReply) < 0)
        return false;
    Message reply(rawReply);
    int owned = 0;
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
    if (sd_bus_message_read(reply.get(), "s", &owner) < 0 || owner == nullptr)
        return {};
    return owner;
}

bool connectionLost(int result)
{
    return result == -ENOTCONN || result == -ECONNRESET || result == -EPIPE || result == -ESHUTDOWN
        || result == -ECHILD;
}
} // namespace wendloft::platform::sdbus
