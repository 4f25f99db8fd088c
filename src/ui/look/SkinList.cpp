#include "ui/look/SkinList.h"

#include "ui/look/BuiltInSkins.h"
#include "ui/look/ColourFiles.h"

namespace wendloft::ui
{
namespace
{
std::vector<Skin>& skins()
{
    static std::vector<Skin> all = builtInSkins();
    return all;
}

int currentSkin = 0;

int clampIndex(int index)
{
    return juce::jlimit(0, getNumSkins() - 1, index);
}

void dropFileSkinsNamed(const juce::String& name)
{
    auto& all = skins();
    std::erase_if(all, [&](const Skin& s) { return ! s.builtIn && s.name == name; });
}

int appendSkinFilesIn(const juce::File& folder)
{
    int count = 0;
    for (const auto& entry : juce::RangedDirectoryIterator(folder, false, "*.tapecolors", juce::File::findFiles))
    {
        Skin read;
        if (! readSkinFile(entry.getFile(), read))
            continue;
        dropFileSkinsNamed(read.name);
        skins().push_back(std::move(read));
        ++count;
    }
    return count;
}
} // namespace

int getNumSkins()
{
    return static_cast<int>(skins().size());
}

const Skin& getSkin(int index)
{
    return skins()[static_cast<size_t>(clampIndex(index))];
}

const Skin& skin()
{
    return getSkin(currentSkin);
}

int getSkinIndex()
{
    return currentSkin;
}

void setSkin(int index)
{
    currentSkin = clampIndex(index);
}

bool setSkinByName(const juce::String& name)
{
    const auto& all = skins();
    for (size_t i = 0; i < all.size(); ++i)
    {
        if (all[i].name == name)
        {
            currentSkin = static_cast<int>(i);
            return true;
        }
    }
    return false;
}

int loadSkinFiles(const std::vector<juce::File>& folders)
{
    const juce::String keptName = skin().name;
    skins() = builtInSkins();
    int count = 0;
    for (const auto& folder : folders)
        count += appendSkinFilesIn(folder);
    if (! setSkinByName(keptName))
        setSkin(0);
    return count;
}
} // namespace wendloft::ui
