/*
 * Runs the modes that write one file and quit. Each one checks that a file was named, calls its
 * writer, and turns the outcome into an exit code. On a failure it prints a sentence on standard
 * error.
 */
#include "app/HeadlessModes.h"

#include "ui/look/ColourFiles.h"
#include "ui/look/SkinList.h"
#include "ui/panels/AppIcon.h"
#include "ui/panels/Snapshot.h"

namespace wendloft
{
// The sentence is printed with a newline and the function returns 1. Callers return that value
// directly as the exit code.
int failHeadless(const juce::String& sentence)
{
    std::fputs((sentence + "\n").toRawUTF8(), stderr);
    return 1;
}

int runSnapshotMode(const juce::File& file, float scale, const juce::String& state, int skinIndex)
{
    // A default File is what the command line yields when the option's value is missing or empty.
    // It is reported as a usage sentence instead of being passed to the writer.
    if (file == juce::File())
        return failHeadless("Name the PNG file to write after --snapshot.");
    if (! ui::writeSnapshot(file, scale, state, skinIndex))
        return failHeadless("The snapshot could not be written: " + file.getFullPathName());
    return 0;
}

int runWriteSkinMode(const juce::File& file, int skinIndex)
{
    if (file == juce::File())
        return failHeadless("Name the colour file to write after --write-skin.");
    if (! ui::saveSkinFile(ui::getSkin(skinIndex), file))
        return failHeadless("The colour file could not be written: " + file.getFullPathName());
    return 0;
}

int runIconMode(const juce::File& file, int size)
{
    if (file == juce::File())
        return failHeadless("Name the PNG file to write after --icon.");
    if (! ui::writeIcon(file, size))
        return failHeadless("The icon could not be written: " + file.getFullPathName());
    return 0;
}
} // namespace wendloft
