#include "model/PlatformText.h"

#include <array>
#include <utility>

namespace wendloft
{
juce::String platformText(juce::String text)
{
    // The texts are written with a PC in mind; on this desktop they speak of the computer and
    // the sound server. "Ctrl+" stays as it is: the command key is Ctrl here, and the entry
    // keeps the list of phrases whole. "The PC" is there for sentences that begin with it.
    static const std::array<std::pair<const char*, const char*>, 11> replacements { {
        { "Windows default", "System output" },
        { "Windows identifier", "device identifier" },
        { "Windows skipped audio", "the sound server skipped audio" },
        { "your PC", "your computer" },
        { "YOUR PC", "YOUR COMPUTER" },
        { "the PC", "the computer" },
        { "The PC", "The computer" },
        { "this PC", "this computer" },
        { "This PC", "This computer" },
        { "one PC", "one computer" },
        { "Ctrl+", "Ctrl+" },
    } };

    for (const auto& [from, to] : replacements)
        text = text.replace(from, to);
    return text;
}
} // namespace wendloft
