/*
 * Reads small regular files and records file versions using stat, open and read directly.
 * readRegularFile opens the path without blocking and checks the descriptor's own fstat, so the
 * kind and size it tests belong to the file it actually holds open. It then reads in blocks that
 * grow up to one byte past the cap. versionOf turns a stat record into a FileVersion for both
 * fileVersion and readRegularFile, so the two produce versions that compare equal for an unchanged
 * file.
 */
#include "platform/RegularFile.h"

#include "platform/FileDescriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace wendloft::platform
{
namespace
{
// Reads until `count` bytes are in or the file ends; the number read, or -1 on an error.
long long readUpTo(int fd, char* into, std::size_t count)
{
    // A short read does not mean the end: the loop keeps asking for the remainder, and retries a
    // read cut short by a signal (EINTR).
    std::size_t done = 0;
    while (done < count)
    {
        const ssize_t got = ::read(fd, into + done, count - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        // Zero bytes means end of file, so fewer than `count` bytes come back, and readRegularFile
        // takes that as the sign the file has ended.
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<long long>(done);
}

FileVersion versionOf(const struct stat& info)
{
    return { static_cast<std::uint64_t>(info.st_dev),
             static_cast<std::uint64_t>(info.st_ino),
             static_cast<std::int64_t>(info.st_size),
             static_cast<std::int64_t>(info.st_mtim.tv_sec),
             static_cast<std::int64_t>(info.st_mtim.tv_nsec) };
}
} // namespace

bool isRegularFile(const juce::File& file)
{
    struct stat info = {};
    return file.getFullPathName().isNotEmpty()
        && ::stat(file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG(info.st_mode);
}

std::optional<FileVersion> fileVersion(const juce::File& file)
{
    struct stat info = {};
    if (file.getFullPathName().isEmpty() || ::stat(file.getFullPathName().toRawUTF8(), &info) != 0)
        return std::nullopt;
    return versionOf(info);
}

std::optional<juce::MemoryBlock> readRegularFile(const juce::File& file, std::size_t maxBytes,
                                                 std::optional<FileVersion>* opened)
{
    if (opened != nullptr)
        opened->reset();
    if (file.getFullPathName().isEmpty())
        return std::nullopt;
    // O_NONBLOCK keeps the open from waiting for a writer when a named pipe sits at the path; the
    // fstat then rejects it as not regular.
    FileDescriptor fd(::open(file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat info = {};
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0)
        return std::nullopt;
    if (opened != nullptr)
        *opened = versionOf(info);
    if (! S_ISREG(info.st_mode) || static_cast<unsigned long long>(info.st_size) > maxBytes)
        return std::nullopt;
    // The size said is only a hint: the file may grow while it is read, so reading goes on
    // to the end or to one byte past the cap, whose arrival refuses the file.
    const auto limit = maxBytes + 1;
    // The block is one byte bigger than the stated size, so a file that did not grow underfills it
    // and the loop ends after one pass. With st_size 100 and maxBytes 1000, the block is 101
    // bytes, 100 are read, and since 100 < 101 the loop stops.
    juce::MemoryBlock bytes(std::min(static_cast<std::size_t>(info.st_size) + 1, limit));
    std::size_t total = 0;
    for (;;)
    {
        const auto got = readUpTo(fd.get(), static_cast<char*>(bytes.getData()) + total, bytes.getSize() - total);
        if (got < 0)
            return std::nullopt;
        total += static_cast<std::size_t>(got);
        // A full block may mean the file grew. If that 100-byte file grew to 150, the first pass
        // fills all 101 bytes, the block becomes 202, 49 more bytes arrive, and 150 < 202 ends the
        // loop.
        if (total < bytes.getSize() || total >= limit)
            break;
        // Doubling is capped at limit, so at most maxBytes + 1 bytes are ever held or read.
        bytes.setSize(std::min(bytes.getSize() * 2, limit));
    }
    // Reaching maxBytes + 1 shows the file grew past the cap while it was read, so it is refused
    // even though fstat allowed it.
    if (total > maxBytes)
        return std::nullopt;
    bytes.setSize(total);
    return bytes;
}
} // namespace wendloft::platform
