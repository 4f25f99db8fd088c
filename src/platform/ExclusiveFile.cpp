#include "platform/ExclusiveFile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace wendloft::platform
{
int createExclusiveFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    return fd >= 0 ? fd : -errno;
}

DescriptorOutputStream::DescriptorOutputStream(int descriptor, size_t bufferBytes)
    : fd(descriptor), buffer(std::max<size_t>(bufferBytes, 1))
{
}

DescriptorOutputStream::~DescriptorOutputStream()
{
    flushBuffer();
    if (fd >= 0)
        ::close(fd);
}

bool DescriptorOutputStream::writeOut(const char* data, size_t bytes)
{
    while (bytes > 0)
    {
        const ssize_t done = ::write(fd, data, bytes);
        if (done < 0)
        {
            if (errno == EINTR)
                continue;
            if (firstError == 0)
                firstError = errno;
            return false;
        }
        data += done;
        bytes -= static_cast<size_t>(done);
    }
    return true;
}

bool DescriptorOutputStream::flushBuffer()
{
    if (buffered == 0)
        return true;
    const bool ok = writeOut(buffer.data(), buffered);
    buffered = 0;
    return ok;
}

void DescriptorOutputStream::flush()
{
    flushBuffer();
}

bool DescriptorOutputStream::setPosition(juce::int64 newPosition)
{
    if (newPosition == position)
        return true;
    // Seeking still works after a failed write, so the header can be brought up to date
    // in place even on a full disk.
    flushBuffer();
    if (::lseek(fd, static_cast<off_t>(newPosition), SEEK_SET) < 0)
    {
        if (firstError == 0)
            firstError = errno;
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
    position += static_cast<juce::int64>(bytes);
    if (buffered + bytes <= buffer.size())
    {
        std::memcpy(buffer.data() + buffered, from, bytes);
        buffered += bytes;
        return true;
    }
    if (!flushBuffer())
        return false;
    if (bytes > buffer.size())
        return writeOut(from, bytes);
    std::memcpy(buffer.data(), from, bytes);
    buffered = bytes;
    return true;
}

bool DescriptorOutputStream::syncToDisk()
{
    if (!flushBuffer())
        return false;
    if (::fdatasync(fd) != 0 && errno != EINVAL && errno != EROFS)
    {
        if (firstError == 0)
            firstError = errno;
        return false;
    }
    return true;
}
} // namespace wendloft::platform
