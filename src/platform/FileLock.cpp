#include "platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace wendloft::platform
{
namespace
{
// The lock file's descriptor, or -1 with the reason in `error`.
int openLockFile(const juce::File& lockFile, int& error)
{
    // O_NOFOLLOW and O_NONBLOCK: nothing put in the lock file's place can redirect the
    // open or make it wait.
    const int fd = ::open(lockFile.getFullPathName().toRawUTF8(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd < 0)
    {
        error = errno;
        return -1;
    }
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || ! S_ISREG(info.st_mode))
    {
        ::close(fd);
        error = ENOLCK;
        return -1;
    }
    return fd;
}

// 0 when the lock was taken, else why not.
int takeLock(int fd, int timeoutMs)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;)
    {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return 0;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return errno;
        if (std::chrono::steady_clock::now() >= giveUp)
            return ETIMEDOUT;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}
} // namespace

FileLock::FileLock(const juce::File& lockFile, int timeoutMs)
{
    if (lockFile.getFullPathName().isEmpty())
    {
        failure = ENOENT;
        return;
    }
    FileDescriptor fd(openLockFile(lockFile, failure));
    if (! fd.valid())
        return;
    failure = takeLock(fd.get(), timeoutMs);
    if (failure == 0)
        descriptor.reset(fd.release());
}
} // namespace wendloft::platform
