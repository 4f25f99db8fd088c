/*
 * Fakes logind's Inhibit: each granted call makes a pipe, records the request with its read end
 * under lock, and replies with the write end, which the caller keeps as its inhibitor; isReleased
 * polls that read end for a hang-up. The destructor stops the service first, so no answer runs
 * while the recorded read ends are closed.
 */
#include "FakeLogind.h"

#include <poll.h>
#include <unistd.h>

namespace wendloft::test
{
FakeLogind::FakeLogind(const std::string& busAddress, Inhibit inhibit) : inhibiting(inhibit)
{
    service = std::make_unique<FakeBusService>(busAddress, "org.freedesktop.login1", "/org/freedesktop/login1",
                                               [this](sd_bus_message* call) { return answer(call); });
}

FakeLogind::~FakeLogind()
{
    service.reset();
    for (const auto& inhibitor : taken)
        ::close(inhibitor.readEnd);
}

std::vector<FakeLogind::Inhibitor> FakeLogind::inhibitors() const
{
    const std::scoped_lock guard(lock);
    return taken;
}

bool FakeLogind::isReleased(const Inhibitor& inhibitor, int waitMs)
{
    pollfd check { inhibitor.readEnd, POLLIN, 0 };
    // POLLHUP comes only once no write end is left open; a time-out makes poll return 0, and so
    // false.
    return ::poll(&check, 1, waitMs) == 1 && (check.revents & POLLHUP) != 0;
}

int FakeLogind::answer(sd_bus_message* call)
{
    if (! sd_bus_message_is_method_call(call, "org.freedesktop.login1.Manager", "Inhibit"))
        return 0;
    const char* what = nullptr;
    const char* who = nullptr;
    const char* why = nullptr;
    const char* mode = nullptr;
    if (sd_bus_message_read(call, "ssss", &what, &who, &why, &mode) < 0)
        return 0;
    if (inhibiting == Inhibit::refuse)
    {
        sd_bus_reply_method_errorf(call, SD_BUS_ERROR_ACCESS_DENIED, "Permission denied");
        return 1;
    }
    int ends[2];
    if (::pipe(ends) != 0)
        return 0;
    {
        // Noted before the answer goes out, so the caller sees it as soon as it has its answer.
        const std::scoped_lock guard(lock);
        taken.push_back({ what, who, why, mode, ends[0] });
    }
    sd_bus_reply_method_return(call, "h", ends[1]);
    ::close(ends[1]);
    return 1;
}
} // namespace wendloft::test
