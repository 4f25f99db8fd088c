/*
 * Asks logind over the system bus for a "sleep:idle" inhibitor in block mode and keeps the
 * descriptor it returns as the hold; closing that descriptor ends it. The hold is move-only: a
 * move hands the descriptor over and leaves -1 behind, and destruction or move-assignment releases
 * the current one first.
 */
#include "platform/IdleSleepHold.h"

#include "platform/SdBus.h"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace wendloft::platform
{
namespace
{
constexpr int inhibitTimeoutMs = 2000;

int askLogindToInhibit(const juce::String& who, const juce::String& why)
{
    auto bus = sdbus::openBus(sdbus::Which::system);
    if (bus == nullptr)
        return -1;
    auto call = sdbus::newMethodCall(bus.get(), "org.freedesktop.login1", "/org/freedesktop/login1",
                                     "org.freedesktop.login1.Manager", "Inhibit");
    if (call == nullptr
        || sd_bus_message_append(call.get(), "ssss", "sleep:idle", who.toRawUTF8(), why.toRawUTF8(), "block") < 0)
        return -1;
    sdbus::Error error;
    sd_bus_message* rawReply = nullptr;
    // Waits at most inhibitTimeoutMs (2000 ms) for logind's reply; any error, or a reply without a
    // valid descriptor, gives -1 and so an empty hold.
    if (sd_bus_call(bus.get(), call.get(), sdbus::microseconds(inhibitTimeoutMs), error.get(), &rawReply) < 0)
        return -1;
    sdbus::Message reply(rawReply);
    int borrowed = -1;
    if (sd_bus_message_read(reply.get(), "h", &borrowed) < 0 || borrowed < 0)
        return -1;
    // The reply owns its descriptor: keep a copy of our own.
    return fcntl(borrowed, F_DUPFD_CLOEXEC, 3);
}
} // namespace

IdleSleepHold::~IdleSleepHold()
{
    release();
}

IdleSleepHold::IdleSleepHold(IdleSleepHold&& other) noexcept : descriptor(std::exchange(other.descriptor, -1)) {}

IdleSleepHold& IdleSleepHold::operator=(IdleSleepHold&& other) noexcept
{
    // A self-move must not release, or it would close the very descriptor it then takes back.
    if (this != &other)
    {
        release();
        descriptor = std::exchange(other.descriptor, -1);
    }
    return *this;
}

IdleSleepHold IdleSleepHold::acquire(const juce::String& who, const juce::String& why)
{
    return IdleSleepHold(askLogindToInhibit(who, why));
}

void IdleSleepHold::release()
{
    if (descriptor >= 0)
        ::close(std::exchange(descriptor, -1));
}
} // namespace wendloft::platform
