#include "platform/LinkTarget.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

namespace wendloft::platform
{
namespace
{
// As many links as the system follows in one path before it gives up with ELOOP.
constexpr int mostLinks = 40;

std::string folderOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

// `path` with its folder spelled as the system finds it (no links, no "." or ".."), so that a
// ".." after a linked folder leads where the system would go rather than where the text says;
// as it stands when the folder is missing.
std::string withRealFolder(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return path;
    char* real = ::realpath(folderOf(path).c_str(), nullptr);
    if (real == nullptr)
        return path;
    std::string result(real);
    std::free(real);
    if (result.empty() || result.back() != '/')
        result += '/';
    return result + path.substr(slash + 1);
}

std::optional<std::string> readLink(const std::string& path, int& error)
{
    std::string target(256, '\0');
    for (;;)
    {
        const auto length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0)
        {
            error = errno;
            return std::nullopt;
        }
        if (static_cast<std::size_t>(length) < target.size())
        {
            target.resize(static_cast<std::size_t>(length));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

bool isLink(const std::string& path)
{
    struct stat info = {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}
} // namespace

LinkEnd followLinks(const juce::File& file)
{
    std::string path = file.getFullPathName().toStdString();
    if (path.empty() || ! isLink(path))
        return { file, 0 };
    for (int links = 0; links < mostLinks; ++links)
    {
        int error = 0;
        const auto target = readLink(path, error);
        if (! target.has_value())
            return { {}, error };
        if (target->empty())
            return { {}, ENOENT };
        path = withRealFolder(target->front() == '/' ? *target : folderOf(path) + "/" + *target);
        if (! isLink(path))
            return { juce::File(juce::String::fromUTF8(path.data(), static_cast<int>(path.size()))), 0 };
    }
    return { {}, ELOOP };
}
} // namespace wendloft::platform
