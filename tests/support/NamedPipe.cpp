/*
 * Makes a FIFO at the given place and, only when that worked, starts a helper that after the grace
 * period opens the write end every 5 ms to release a blocked reader. The destructor stops and
 * joins the helper before unlinking, so the helper is gone before the path is removed.
 */
#include "support/NamedPipe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

namespace wendloft::test
{
namespace
{
constexpr int pollMs = 5;
}

NamedPipe::NamedPipe(const juce::File& place, int graceMs) : file(place)
{
    madeOk = ::mkfifo(file.getFullPathName().toRawUTF8(), 0600) == 0;
    if (madeOk)
        helper = std::thread([this, graceMs] { freeReaders(graceMs); });
}

NamedPipe::~NamedPipe()
{
    done = true;
    if (helper.joinable())
        helper.join();
    // Only a pipe this object made is unlinked; a file already standing there is left alone.
    if (madeOk)
        ::unlink(file.getFullPathName().toRawUTF8());
}

void NamedPipe::freeReaders(int graceMs)
{
    const auto path = file.getFullPathName().toStdString();
    const auto graceEnds = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
    while (! done)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
        if (std::chrono::steady_clock::now() < graceEnds)
            continue;
        // Succeeds only while a reader has the pipe open (or waits in its open).
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
        {
            opened = true;
            ::close(fd);
        }
    }
}
} // namespace wendloft::test
