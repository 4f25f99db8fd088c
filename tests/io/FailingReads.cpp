#include "FailingReads.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <utility>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace wendloft::test
{
namespace
{
struct FailingReadRule
{
    std::string path; // a file, or a folder ending in '/'
    off_t badFrom = 0;
    off_t badTo = 0;
};

std::mutex failingReadRulesLock;
std::map<int, FailingReadRule> failingReadRules;
int nextFailingReadRule = 0;
std::atomic<int> failingReadRulesInForce { 0 };

std::optional<std::string> pathOf(int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link, target, sizeof target);
    if (length <= 0 || length >= (ssize_t) sizeof target)
        return std::nullopt;
    return std::string(target, (size_t) length);
}

// The failing stretch of the file that `fd` reads, when a rule covers it.
std::optional<std::pair<off_t, off_t>> badStretchOf(int fd)
{
    const auto path = pathOf(fd);
    if (! path)
        return std::nullopt;
    const std::lock_guard guard(failingReadRulesLock);
    for (const auto& [id, rule] : failingReadRules)
        if (*path == rule.path || (rule.path.back() == '/' && path->rfind(rule.path, 0) == 0))
            return std::pair { rule.badFrom, rule.badTo };
    return std::nullopt;
}
} // namespace

FailingReads::FailingReads(const juce::File& fileOrFolder, juce::int64 goodBytes, juce::int64 badBytes)
{
    // Descriptors name their files by the path with every link followed.
    char resolved[PATH_MAX];
    std::string path = ::realpath(fileOrFolder.getFullPathName().toRawUTF8(), resolved) != nullptr
                           ? std::string(resolved)
                           : fileOrFolder.getFullPathName().toStdString();
    if (fileOrFolder.isDirectory())
        path += '/';
    const std::lock_guard guard(failingReadRulesLock);
    id = nextFailingReadRule++;
    const auto badTo = badBytes > std::numeric_limits<off_t>::max() - goodBytes ? std::numeric_limits<off_t>::max()
                                                                                : (off_t) (goodBytes + badBytes);
    failingReadRules[id] = { path, (off_t) goodBytes, badTo };
    failingReadRulesInForce.fetch_add(1);
}

FailingReads::~FailingReads()
{
    const std::lock_guard guard(failingReadRulesLock);
    failingReadRules.erase(id);
    failingReadRulesInForce.fetch_sub(1);
}
} // namespace wendloft::test

// Every read(2) of this program comes here: the one of JUCE's file streams that the readers
// sit on, and those of libraries and tools' pipes alike.
extern "C" ssize_t read(int fd, void* buffer, size_t count)
{
    using namespace wendloft::test;
    if (failingReadRulesInForce.load() > 0)
        if (const auto bad = badStretchOf(fd))
        {
            const off_t at = ::lseek(fd, 0, SEEK_CUR);
            if (at >= bad->first && at < bad->second)
            {
                errno = EIO;
                return -1;
            }
            if (at >= 0 && at < bad->first)
                count = std::min<size_t>(count, (size_t) (bad->first - at));
        }
    return (ssize_t) ::syscall(SYS_read, fd, buffer, count);
}
