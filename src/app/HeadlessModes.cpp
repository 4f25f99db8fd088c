#include "app/HeadlessModes.h"

#include "ui/look/ColourFiles.h"
#include "ui/look/SkinList.h"

namespace wendloft
{
namespace
{
int failWith(const juce::String& sentence)
{
    std::fputs((sentence + "\n").toRawUTF8(), stderr);
    return 1;
}
} // namespace

int runSnapshotMode(const juce::File&, float, const juce::String&, int)
{
    return failWith("Wendloft cannot write snapshots yet: the --snapshot mode is not built.");
}

int runWriteSkinMode(const juce::File& file, int skinIndex)
{
    if (file == juce::File())
        return failWith("Name the colour file to write after --write-skin.");
    if (! ui::saveSkinFile(ui::getSkin(skinIndex), file))
        return failWith("The colour file could not be written: " + file.getFullPathName());
    return 0;
}

int runIconMode(const juce::File&, int)
{
    return failWith("Wendloft cannot draw its icon yet: the --icon mode is not built.");
}
} // namespace wendloft
