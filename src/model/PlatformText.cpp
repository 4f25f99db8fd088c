#include "model/PlatformText.h"

#include <array>
#include <utility>

namespace wendloft
{
juce::String platformText(juce::String text)
{
    static const std::array<std::pair<const char*, juce::String>, 10> replacements { {
        { "Windows default", "System output" },
        { "Windows identifier", "device identifier" },
        { "Windows skipped audio", "macOS skipped audio" },
        { "your PC", "your Mac" },
        { "YOUR PC", "YOUR MAC" },
        { "the PC", "the Mac" },
        { "this PC", "this Mac" },
        { "This PC", "This Mac" },
        { "one PC", "one Mac" },
        { "Ctrl+", juce::String::charToString(static_cast<juce::juce_wchar>(0x2318)) },
    } };

    for (const auto& [from, to] : replacements)
        text = text.replace(from, to);
    return text;
}
} // namespace wendloft
