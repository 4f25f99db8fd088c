#include "platform/LocalFileUrl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace wendloft::platform
{
namespace
{
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<std::string> percentDecoded(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != '%')
        {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0 || (high == 0 && low == 0))
            return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

class Descriptor
{
public:
    explicit Descriptor(int fd) : value(fd) {}
    ~Descriptor()
    {
        if (value >= 0)
            ::close(value);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return value; }

private:
    int value;
};

bool readExactly(int fd, char* into, std::size_t count)
{
    std::size_t done = 0;
    while (done < count)
    {
        const ssize_t got = ::read(fd, into + done, count - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}
// The local path a "file://" URL names (empty host or "localhost", percent escapes decoded);
// nothing for any other URL, a remote host or an escaped NUL.
std::optional<std::string> localPathOfFileUrl(const juce::String& url)
{
    if (! url.startsWithIgnoreCase("file://"))
        return std::nullopt;
    const std::string rest = url.substring(7).toStdString();
    const auto slash = rest.find('/');
    if (slash == std::string::npos)
        return std::nullopt;
    const std::string host = rest.substr(0, slash);
    if (! host.empty() && juce::String(host).compareIgnoreCase("localhost") != 0)
        return std::nullopt;
    std::string path = rest.substr(slash);
    const auto suffix = path.find_first_of("?#");
    if (suffix != std::string::npos)
        path.resize(suffix);
    return percentDecoded(path);
}
} // namespace

std::optional<juce::MemoryBlock> readFileAtLocalUrl(const juce::String& url, std::size_t maxBytes)
{
    const auto path = localPathOfFileUrl(url);
    if (! path.has_value())
        return std::nullopt;
    // Non-blocking, so that a named pipe put where a picture should be cannot hang the open.
    Descriptor file(::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.get() < 0)
        return std::nullopt;
    struct stat info = {};
    if (::fstat(file.get(), &info) != 0 || ! S_ISREG(info.st_mode) || info.st_size < 1
        || static_cast<unsigned long long>(info.st_size) > maxBytes)
        return std::nullopt;
    juce::MemoryBlock bytes(static_cast<std::size_t>(info.st_size));
    if (! readExactly(file.get(), static_cast<char*>(bytes.getData()), bytes.getSize()))
        return std::nullopt;
    return bytes;
}
} // namespace wendloft::platform
