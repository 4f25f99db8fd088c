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
int openLockFile(const juce::File& lockFile)
{
    // O_NOFOLLOW and O_NONBLOCK: nothing put in the lock file's place can redirect the
    // open or make it wait.
    const int fd = ::open(lockFile.getFullPathName().toRawUTF8(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    struct stat info = {};
    if (fd >= 0 && (::fstat(fd, &info) != 0 || ! S_ISREG(info.st_mode)))
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool takeLock(int fd, int timeoutMs)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;)
    {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (std::chrono::steady_clock::now() >= giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}
} // namespace

FileLock::FileLock(const juce::File& lockFile, int timeoutMs)
{
    if (lockFile.getFullPathName().isEmpty())
        return;
    FileDescriptor fd(openLockFile(lockFile));
    if (fd.valid() && takeLock(fd.get(), timeoutMs))
        descriptor.reset(fd.release());
}
} // namespace wendloft::platform
