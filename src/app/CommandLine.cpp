/*
 * Reads the program's argument list against a working folder. An option is found by exact match,
 * and its value is the argument right after it with quotes removed; relative paths resolve under
 * the working folder. Any argument not starting with "--" that names an existing file is a file to
 * open, but the argument after each option in valueOptions is skipped. The numeric options fall
 * back to defaults when missing or not positive, and set an error and return nothing when over
 * their limit.
 */
#include "app/CommandLine.h"

#include <cmath>

namespace wendloft
{
// filesToOpen skips the token after each of these options, so "--skin 2" never treats "2" as a
// file. An option missing here would have its value opened whenever it names an existing file.
const juce::StringArray CommandLine::valueOptions{ "--settings", "--snapshot", "--scale", "--state",  "--skin",
                                                   "--write-skin", "--icon",   "--size",  "--qa-batch" };

// Empty or missing names give nothing, and so does a folder, since only regular files count.
std::optional<juce::File> existingFileNamed(const juce::String& token, const juce::File& workingFolder)
{
    const auto path = token.unquoted();
    if (path.isEmpty())
        return std::nullopt;
    const auto file = workingFolder.getChildFile(path);
    if (! file.existsAsFile())
        return std::nullopt;
    return file;
}

CommandLine::CommandLine(const juce::StringArray& args, const juce::File& folder)
    : arguments(args), workingFolder(folder)
{
}

bool CommandLine::has(const juce::String& option) const
{
    return arguments.contains(option);
}

juce::String CommandLine::value(const juce::String& option) const
{
    // Only the first occurrence is read; an option given last has no value and yields an empty
    // string.
    const int index = arguments.indexOf(option);
    if (index < 0 || index + 1 >= arguments.size())
        return {};
    return arguments[index + 1].unquoted();
}

juce::File CommandLine::resolve(const juce::String& path) const
{
    return path.isEmpty() ? juce::File() : workingFolder.getChildFile(path);
}

juce::File CommandLine::fileValue(const juce::String& option) const
{
    return resolve(value(option));
}

juce::Array<juce::File> CommandLine::filesToOpen() const
{
    juce::Array<juce::File> files;
    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];
        if (argument.startsWith("--"))
        {
            if (valueOptions.contains(argument))
                ++i;
            continue;
        }
        if (const auto file = existingFileNamed(argument, workingFolder))
            files.add(*file);
    }
    return files;
}

std::optional<juce::File> CommandLine::fileToOpen() const
{
    const auto files = filesToOpen();
    if (files.isEmpty())
        return std::nullopt;
    return files.getFirst();
}

bool CommandLine::isAutomated() const
{
    return has("--qa-play") || has("--qa-batch") || has("--qa-load-menu") || has("--qa-about");
}

std::optional<float> CommandLine::snapshotScale(juce::String& error) const
{
    // A missing value reads as 0 and falls back to 1.
    const float scale = value("--scale").getFloatValue();
    if (std::isnan(scale) || scale <= 0.0f)
        return 1.0f;
    if (scale > maxScale)
    {
        error = "The snapshot scale can be at most " + juce::String(maxScale, 0) + ".";
        return std::nullopt;
    }
    return scale;
}

juce::String CommandLine::snapshotState() const
{
    const auto state = value("--state");
    return state.isEmpty() ? juce::String("demo") : state;
}

int CommandLine::skinIndex() const
{
    return value("--skin").getIntValue();
}

std::optional<int> CommandLine::iconSize(juce::String& error) const
{
    // Read as 64 bits so a huge value reaches the error rather than wrapping in the cast; missing,
    // zero or negative gives 512.
    const auto size = value("--size").getLargeIntValue();
    if (size < 1)
        return 512;
    if (size > maxIconSize)
    {
        error = "The icon can be at most " + juce::String(maxIconSize) + " pixels wide.";
        return std::nullopt;
    }
    return static_cast<int>(size);
}
} // namespace wendloft
