/*
 * Listens on a Unix socket at the given file and accepts connections on its own thread without
 * reading or writing them. The thread waits in poll on the listener and a self-pipe's read end;
 * the destructor writes a byte into the pipe, joins the thread, then closes connections and
 * descriptors.
 */
#include "support/SilentBus.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace wendloft::test
{
SilentBus::SilentBus(const juce::File& socketFile)
    : busAddress("unix:path=" + socketFile.getFullPathName().toStdString())
{
    const auto path = socketFile.getFullPathName().toStdString();
    sockaddr_un where {};
    where.sun_family = AF_UNIX;
    // A path too long for sun_path with its terminating zero, or a failed pipe, leaves the bus not
    // listening.
    if (path.size() >= sizeof(where.sun_path) || pipe(wake) != 0)
        return;
    std::memcpy(where.sun_path, path.c_str(), path.size() + 1);
    listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listening < 0)
        return;
    if (bind(listening, reinterpret_cast<const sockaddr*>(&where), sizeof(where)) != 0 || listen(listening, 16) != 0)
    {
        close(listening);
        listening = -1;
        return;
    }
    thread = std::thread([this] { acceptAll(); });
}

SilentBus::~SilentBus()
{
    if (thread.joinable())
    {
        [[maybe_unused]] const auto written = write(wake[1], "x", 1);
        thread.join();
    }
    for (const int connection : accepted)
        close(connection);
    for (const int end : { listening, wake[0], wake[1] })
        if (end >= 0)
            close(end);
}

void SilentBus::acceptAll()
{
    for (;;)
    {
        pollfd waiting[] = { { listening, POLLIN, 0 }, { wake[0], POLLIN, 0 } };
        if (poll(waiting, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            return;
        }
        // A byte on the wake pipe ends the loop even when a connection is also waiting.
        if (waiting[1].revents != 0)
            return;
        const int connection = accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        // A failed accept is skipped and poll is asked again.
        if (connection < 0)
            continue;
        // Read nothing, write nothing: the caller's greeting stays unanswered.
        accepted.push_back(connection);
        ++taken;
    }
}
} // namespace wendloft::test
