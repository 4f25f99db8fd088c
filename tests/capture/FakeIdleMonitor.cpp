/*
 * Puts a fake idle monitor on the bus: the constructor picks the Mutter or screen saver name and
 * path by kind, and answer replies to that interface's idle-time call with idleMs.
 */
#include "FakeIdleMonitor.h"

namespace wendloft::test
{
FakeIdleMonitor::FakeIdleMonitor(const std::string& busAddress, Kind monitorKind, std::uint32_t idle, bool answering)
    : kind(monitorKind), idleMs(idle), answers(answering)
{
    const bool mutter = kind == Kind::mutter;
    service = std::make_unique<FakeBusService>(
        busAddress, mutter ? "org.gnome.Mutter.IdleMonitor" : "org.freedesktop.ScreenSaver",
        mutter ? "/org/gnome/Mutter/IdleMonitor/Core" : "/org/freedesktop/ScreenSaver",
        [this](sd_bus_message* call) { return answer(call); });
}

int FakeIdleMonitor::answer(sd_bus_message* call)
{
    const bool mutter = kind == Kind::mutter;
    if (! sd_bus_message_is_method_call(call, mutter ? "org.gnome.Mutter.IdleMonitor" : "org.freedesktop.ScreenSaver",
                                        mutter ? "GetIdletime" : "GetSessionIdleTime"))
        return 0;
    // Counted before answers is checked, so questions() counts the calls left unanswered too.
    ++asked;
    if (! answers)
        return 1;
    // Mutter's GetIdletime replies with a 64-bit 't', the screen saver's with a 32-bit 'u'.
    if (mutter)
        sd_bus_reply_method_return(call, "t", static_cast<std::uint64_t>(idleMs));
    else
        sd_bus_reply_method_return(call, "u", idleMs);
    return 1;
}
} // namespace wendloft::test
