#include "platform/DesktopIdleTime.h"

#include "platform/SdBus.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace wendloft::platform
{
namespace
{
constexpr int askTimeoutMs = 100;
constexpr auto quietAfterSilence = std::chrono::minutes(1);

// One idle monitor a desktop may run; each answers in milliseconds.
struct Monitor
{
    const char* name;
    const char* path;
    const char* interface;
    const char* method;
    char answerType; // 't' or 'u'
};

constexpr Monitor monitors[] = {
    { "org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core", "org.gnome.Mutter.IdleMonitor",
      "GetIdletime", 't' },
    { "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
      "GetSessionIdleTime", 'u' },
};

using Clock = std::chrono::steady_clock;

// A monitor that let a question go unanswered: which program held its name, and until when
// it is left alone.
struct Silent
{
    std::string owner;
    Clock::time_point until;
};

struct IdleBus
{
    std::mutex lock;
    std::string address; // the DBUS_SESSION_BUS_ADDRESS the connection was made for
    sdbus::Bus bus;
    std::map<std::string, Silent> silent; // by monitor name
};

// Never destroyed: the program may end while a reading is under way on another thread.
IdleBus& idleBus()
{
    static auto* shared = new IdleBus;
    return *shared;
}

bool connectTo(IdleBus& idle, const std::string& address)
{
    if (idle.bus != nullptr && idle.address == address)
        return true;
    idle.silent.clear();
    idle.address = address;
    idle.bus = sdbus::openBus(address);
    return idle.bus != nullptr;
}

// A silent monitor is asked again once its minute is over, or once another program is known
// to hold its name: when the bus is too busy to say who holds it, it is not asked (a question
// to it would keep the caller waiting once more).
bool isLeftAlone(IdleBus& idle, const Monitor& monitor)
{
    const auto found = idle.silent.find(monitor.name);
    if (found == idle.silent.end())
        return false;
    if (Clock::now() < found->second.until)
    {
        const auto owner = sdbus::nameOwner(idle.bus.get(), monitor.name, askTimeoutMs);
        if (owner.empty() || owner == found->second.owner)
            return true;
    }
    idle.silent.erase(found);
    return false;
}

std::optional<double> readMilliseconds(sd_bus_message* reply, char type)
{
    if (type == 't')
    {
        std::uint64_t ms = 0;
        if (sd_bus_message_read_basic(reply, 't', &ms) < 0)
            return std::nullopt;
        return static_cast<double>(ms) / 1000.0;
    }
    std::uint32_t ms = 0;
    if (sd_bus_message_read_basic(reply, 'u', &ms) < 0)
        return std::nullopt;
    return static_cast<double>(ms) / 1000.0;
}

std::optional<double> ask(IdleBus& idle, const Monitor& monitor)
{
    auto call = sdbus::newMethodCall(idle.bus.get(), monitor.name, monitor.path, monitor.interface, monitor.method);
    if (call == nullptr)
        return std::nullopt;
    sdbus::Error error;
    sd_bus_message* rawReply = nullptr;
    const int result = sd_bus_call(idle.bus.get(), call.get(), sdbus::microseconds(askTimeoutMs), error.get(), &rawReply);
    if (result == -ETIMEDOUT)
        idle.silent[monitor.name] = { sdbus::nameOwner(idle.bus.get(), monitor.name, askTimeoutMs),
                                      Clock::now() + quietAfterSilence };
    if (sdbus::connectionLost(result))
        idle.bus.reset();
    if (result < 0)
        return std::nullopt;
    sdbus::Message reply(rawReply);
    return readMilliseconds(reply.get(), monitor.answerType);
}
} // namespace

std::optional<double> desktopSecondsSinceLastInput()
{
    auto& idle = idleBus();
    const std::scoped_lock guard(idle.lock);
    if (! connectTo(idle, sdbus::busAddress(sdbus::Which::session)))
        return std::nullopt;
    for (const auto& monitor : monitors)
    {
        if (idle.bus == nullptr)
            return std::nullopt;
        if (isLeftAlone(idle, monitor))
            continue;
        if (const auto seconds = ask(idle, monitor))
            return seconds;
    }
    return std::nullopt;
}
} // namespace wendloft::platform
