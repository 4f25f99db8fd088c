#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace wendloft
{
// The program's command line: options compared exactly, with case; an option's value is the
// argument after its first occurrence, unquoted (empty when absent or last). Files named on it
// are found relative to the folder the program was started in.
class CommandLine
{
public:
    explicit CommandLine(const juce::StringArray& arguments,
                         const juce::File& workingFolder = juce::File::getCurrentWorkingDirectory());

    bool has(const juce::String& option) const;
    juce::String value(const juce::String& option) const;
    juce::File fileValue(const juce::String& option) const; // empty File for an empty value

    // The first argument that names an existing file (options and their values passed over).
    std::optional<juce::File> fileToOpen() const;
    // Every such file, in order (what a later start hands to the open window).
    juce::Array<juce::File> filesToOpen() const;

    // --qa-play, --qa-batch, --qa-load-menu or --qa-about.
    bool isAutomated() const;

    // --snapshot's scale: at or below 0, missing or not a number gives 1; above maxScale is an
    // error (nothing, with the sentence in `error`).
    std::optional<float> snapshotScale(juce::String& error) const;
    juce::String snapshotState() const; // "demo" when empty
    int skinIndex() const;              // 0 when missing
    // --icon's edge: below 1 or missing gives 512; above maxIconSize is an error.
    std::optional<int> iconSize(juce::String& error) const;

    static constexpr float maxScale = 8.0f;
    static constexpr int maxIconSize = 4096;

    // The options whose next argument is their value.
    static const juce::StringArray valueOptions;

private:
    juce::File resolve(const juce::String& path) const;

    juce::StringArray arguments;
    juce::File workingFolder;
};

// A token of a command line naming an existing file, relative to the working folder.
std::optional<juce::File> existingFileNamed(const juce::String& token, const juce::File& workingFolder);
} // namespace wendloft
