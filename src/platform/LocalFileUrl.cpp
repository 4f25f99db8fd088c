#include "platform/LocalFileUrl.h"

#include "platform/RegularFile.h"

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
    // Only a regular file, opened without blocking: a named pipe put where a picture should
    // be cannot hang the read.
    auto bytes = readRegularFile(juce::File(juce::String::fromUTF8(path->c_str())), maxBytes);
    if (! bytes.has_value() || bytes->getSize() == 0)
        return std::nullopt;
    return bytes;
}
} // namespace wendloft::platform
