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

// The decoded face picture of the skin shown. A picture may be 8192 x 8192 (256 MiB decoded),
// so the list holds the current skin's only, and decodes it again only when another skin with
// a picture is chosen or its file changed (reloading the list on every COLORS menu keeps it).
class ShownPicture
{
public:
    juce::Image of(const Skin& shown)
    {
        if (shown.builtIn || shown.file == juce::File())
        {
            *this = {};
            return {};
        }
        const auto png = shown.file.withFileExtension(".png");
        const auto size = png.getSize();
        const auto modified = png.getLastModificationTime();
        if (png != file || size != fileSize || modified != fileModified)
        {
            image = {}; // one big picture at a time: the old one goes before the new is decoded
            image = readFacePicture(shown.file);
            file = png;
            fileSize = size;
            fileModified = modified;
        }
        return image;
    }

private:
    juce::File file;
    juce::int64 fileSize = -1;
    juce::Time fileModified;
    juce::Image image;
};

ShownPicture& shownPicture()
{
    static ShownPicture picture;
    return picture;
}

void showCurrentPictureOnly()
{
    auto& all = skins();
    for (auto& s : all)
        s.picture = {};
    auto& shown = all[static_cast<size_t>(currentSkin)];
    shown.picture = shownPicture().of(shown);
}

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
    showCurrentPictureOnly();
}

bool setSkinByName(const juce::String& name)
{
    const auto& all = skins();
    for (size_t i = 0; i < all.size(); ++i)
    {
        if (all[i].name == name)
        {
            currentSkin = static_cast<int>(i);
            showCurrentPictureOnly();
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
