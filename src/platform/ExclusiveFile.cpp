/*
 * Creates a file only when none exists, and writes to it through a stream that calls write(2) with
 * no buffer of its own. The stream tracks its position itself and keeps the first errno it sees.
 */
#include "platform/ExclusiveFile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace wendloft::platform
{
int createExclusiveFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    // An fd of 3 on success, or -EEXIST when the path exists.
    return fd >= 0 ? fd : -errno;
}

DescriptorOutputStream::DescriptorOutputStream(int descriptor) : fd(descriptor)
{
}

DescriptorOutputStream::~DescriptorOutputStream()
{
    if (fd >= 0)
        ::close(fd);
}

void DescriptorOutputStream::note(int error)
{
    if (firstError == 0)
        firstError = error != 0 ? error : EIO;
}

void DescriptorOutputStream::flush()
{
}

bool DescriptorOutputStream::setPosition(juce::int64 newPosition)
{
    // No system call when the position is unchanged.
    if (newPosition == position)
        return true;
    if (::lseek(fd, static_cast<off_t>(newPosition), SEEK_SET) < 0)
    {
        note(errno);
        return false;
    }
    position = newPosition;
    return true;
}

juce::int64 DescriptorOutputStream::getPosition()
{
    return position;
}

bool DescriptorOutputStream::write(const void* data, size_t bytes)
{
    const auto* from = static_cast<const char*>(data);
    while (bytes > 0)
    {
        const ssize_t done = ::write(fd, from, bytes);
        if (done < 0)
        {
            // A write interrupted by a signal is retried. A short write continues from where it
            // stopped.
            if (errno == EINTR)
                continue;
            note(errno);
            return false;
        }
        from += done;
        bytes -= static_cast<size_t>(done);
        position += done;
    }
    return true;
}

bool DescriptorOutputStream::syncToDisk()
{
    // Descriptors that cannot be synced (EINVAL, EROFS) count as synced.
    if (::fdatasync(fd) != 0 && errno != EINVAL && errno != EROFS)
    {
        note(errno);
        return false;
    }
    return true;
}
} // namespace wendloft::platform
