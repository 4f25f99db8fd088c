/*
 * Keeps a table of disk faults, each under an id and naming a resolved file path or a folder path
 * ending in '/'; FaultyDisk adds one when built and removes it when destroyed. The program's own
 * read and mmap find a descriptor's path through /proc/self/fd and match it against the table. A
 * read starting in the failing stretch fails with EIO, a read before it is shortened to end there,
 * and mapping an unmappable file fails with ENODEV. Anything unmatched goes straight to the
 * kernel.
 */
#include "FaultyDisk.h"

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace wendloft::test
{
namespace
{
struct DiskFault
{
    std::string path; // a file, or a folder ending in '/'
    bool mappable = true;
    // Both ends sit at the largest offset, so a NoMapping fault leaves reads as they are.
    off_t badFrom = std::numeric_limits<off_t>::max();
    off_t badTo = std::numeric_limits<off_t>::max();
};

std::mutex diskFaultsLock;
std::map<int, DiskFault> diskFaults;
int nextDiskFault = 0;
// Checked without the lock, so while no fault is in force read and mmap skip the path lookup and
// the lock.
std::atomic<int> diskFaultsInForce { 0 };

std::optional<std::string> pathOf(int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link, target, sizeof target);
    // readlink adds no terminating zero, and a path that fills the buffer may be cut off, so it
    // counts as unknown.
    if (length <= 0 || length >= (ssize_t) sizeof target)
        return std::nullopt;
    return std::string(target, (size_t) length);
}

// The fault that covers the file `fd` reads, if any.
std::optional<DiskFault> faultOf(int fd)
{
    if (fd < 0 || diskFaultsInForce.load() == 0)
        return std::nullopt;
    const auto path = pathOf(fd);
    if (! path)
        return std::nullopt;
    const std::lock_guard guard(diskFaultsLock);
    // Faults are tried in id order. The '/' a folder's path ends with makes the prefix match only
    // files inside it, not a neighbour such as "out2".
    for (const auto& [id, fault] : diskFaults)
        if (*path == fault.path || (fault.path.back() == '/' && path->rfind(fault.path, 0) == 0))
            return fault;
    return std::nullopt;
}

int addFault(const juce::File& fileOrFolder, DiskFault fault)
{
    // Descriptors name their files by the path with every link followed.
    char resolved[PATH_MAX];
    fault.path = ::realpath(fileOrFolder.getFullPathName().toRawUTF8(), resolved) != nullptr
                     ? std::string(resolved)
                     : fileOrFolder.getFullPathName().toStdString();
    if (fileOrFolder.isDirectory())
        fault.path += '/';
    const std::lock_guard guard(diskFaultsLock);
    const int id = nextDiskFault++;
    diskFaults[id] = fault;
    diskFaultsInForce.fetch_add(1);
    return id;
}
} // namespace

FaultyDisk::FaultyDisk(const juce::File& fileOrFolder, FailingReads reads)
{
    DiskFault fault;
    fault.badFrom = (off_t) reads.goodBytes;
    // With the default badBytes the sum would overflow, so the stretch runs to the file's end.
    fault.badTo = reads.badBytes > std::numeric_limits<off_t>::max() - reads.goodBytes
                      ? std::numeric_limits<off_t>::max()
                      : (off_t) (reads.goodBytes + reads.badBytes);
    id = addFault(fileOrFolder, fault);
}

FaultyDisk::FaultyDisk(const juce::File& fileOrFolder, NoMapping)
{
    DiskFault fault;
    fault.mappable = false;
    id = addFault(fileOrFolder, fault);
}

FaultyDisk::~FaultyDisk()
{
    const std::lock_guard guard(diskFaultsLock);
    diskFaults.erase(id);
    diskFaultsInForce.fetch_sub(1);
}
} // namespace wendloft::test

// Every read(2) and mmap(2) of this program comes here: those of JUCE's file streams and mapped
// files that the readers sit on, and those of libraries, tools' pipes and memory alike.
extern "C" ssize_t read(int fd, void* buffer, size_t count)
{
    if (const auto fault = wendloft::test::faultOf(fd))
    {
        // On a pipe lseek gives -1, which matches neither test, so the read passes unchanged.
        const off_t at = ::lseek(fd, 0, SEEK_CUR);
        if (at >= fault->badFrom && at < fault->badTo)
        {
            errno = EIO;
            return -1;
        }
        if (at >= 0 && at < fault->badFrom)
            count = std::min<size_t>(count, (size_t) (fault->badFrom - at));
    }
    // Calling read here would come back into this function.
    return (ssize_t) ::syscall(SYS_read, fd, buffer, count);
}

extern "C" void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset)
{
    if (const auto fault = wendloft::test::faultOf(fd); fault && ! fault->mappable)
    {
        errno = ENODEV;
        return MAP_FAILED;
    }
    // The raw call gives -1 on failure, which is MAP_FAILED.
    return reinterpret_cast<void*>(::syscall(SYS_mmap, address, length, protection, flags, fd, offset));
}
