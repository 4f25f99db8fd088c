#include "platform/LinkTarget.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace wendloft::platform
{
namespace
{
// As many links as the system follows in one path before it gives up with ELOOP.
constexpr int mostLinks = 40;

// Puts the names of `path` in front of the names still to walk, in order; "." and empty names
// (doubled or trailing slashes) lead nowhere and are left out.
void walkFirst(std::deque<std::string>& names, const std::string& path)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size())
    {
        const auto slash = std::min(path.find('/', start), path.size());
        auto name = path.substr(start, slash - start);
        if (! name.empty() && name != ".")
            parts.push_back(std::move(name));
        start = slash + 1;
    }
    names.insert(names.begin(), parts.begin(), parts.end());
}

std::string folderAbove(const std::string& folder)
{
    const auto slash = folder.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : folder.substr(0, slash);
}

std::string nameIn(const std::string& folder, const std::string& name)
{
    return folder == "/" ? "/" + name : folder + "/" + name;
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

juce::File fileAt(const std::string& path)
{
    return juce::File(juce::String::fromUTF8(path.data(), static_cast<int>(path.size())));
}
} // namespace

// Walks the path one name at a time from the root, as the system does. `reached` never holds
// a link: a link's text takes its place among the names still to walk, counted from the folder
// reached so far, so a ".." in it goes up from the real folder that holds the link. A name
// that is not there yet is taken as it will be made, and so is everything after it.
LinkEnd followLinks(const juce::File& file)
{
    const auto path = file.getFullPathName().toStdString();
    if (path.empty())
        return { file, 0 };
    std::deque<std::string> names;
    walkFirst(names, path);
    std::string reached = "/";
    int links = 0;
    while (! names.empty())
    {
        const auto name = std::move(names.front());
        names.pop_front();
        if (name == "..")
        {
            reached = folderAbove(reached);
            continue;
        }
        const auto next = nameIn(reached, name);
        struct stat info = {};
        const bool there = ::lstat(next.c_str(), &info) == 0;
        if (! there && errno != ENOENT)
            return { {}, errno };
        if (! there || ! S_ISLNK(info.st_mode))
        {
            reached = next;
            continue;
        }
        if (++links > mostLinks)
            return { {}, ELOOP };
        int error = 0;
        const auto target = readLink(next, error);
        if (! target.has_value())
            return { {}, error };
        if (target->empty())
            return { {}, ENOENT };
        walkFirst(names, *target);
        // An absolute target starts again from the root. (Assigned as one character: GCC 12's
        // optimiser takes `= "/"` here for a copy onto itself and warns of it.)
        if (target->front() == '/')
            reached.assign(1, '/');
    }
    return { fileAt(reached), 0 };
}
} // namespace wendloft::platform
