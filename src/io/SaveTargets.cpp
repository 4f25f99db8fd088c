#include "io/SaveTargets.h"

#include <algorithm>

namespace wendloft
{
namespace
{
bool onlyDots(const juce::String& name)
{
    return name.containsOnly(".");
}

constexpr int keptDragRenders = 10;
const juce::RelativeTime dragRenderLifetime = juce::RelativeTime::days(1.0);
const juce::RelativeTime dragRenderGrace = juce::RelativeTime::minutes(10.0);
} // namespace

juce::String safeFileName(const juce::String& name, const juce::String& fallback)
{
    auto legal = juce::File::createLegalFileName(name).trim();
    if (legal.isEmpty() || onlyDots(legal))
        return fallback;
    return legal;
}

juce::File albumFolderIn(const juce::File& folder, const juce::String& albumName)
{
    return folder.getChildFile(safeFileName(albumName, "Album"));
}

juce::File albumTrackFile(const juce::File& albumFolder, int index, const juce::String& title,
                          const juce::String& extension)
{
    const auto number = juce::String(index + 1).paddedLeft('0', 2);
    const auto name = number + " - " + (title.isEmpty() ? "Track " + number : title);
    return albumFolder.getChildFile(safeFileName(name, number) + extension);
}

std::vector<juce::File> stemFiles(const juce::File& mixFile, const juce::StringArray& trackNames)
{
    const auto folder = mixFile.getParentDirectory();
    const auto base = mixFile.getFileNameWithoutExtension() + " - ";
    const auto extension = mixFile.getFileExtension();

    juce::StringArray used; // lower case: two names differing only in case are one file on many disks
    used.add(mixFile.getFileName().toLowerCase());
    std::vector<juce::File> files;
    for (const auto& trackName : trackNames)
    {
        const auto stem = base + juce::File::createLegalFileName(trackName);
        auto name = stem + extension;
        for (int n = 2; used.contains(name.toLowerCase()); ++n)
            name = stem + " (" + juce::String(n) + ")" + extension;
        used.add(name.toLowerCase());
        files.push_back(folder.getChildFile(name));
    }
    return files;
}

int pruneDragRenders(const juce::File& folder, juce::Time now)
{
    auto renders = folder.findChildFiles(juce::File::findFiles, false, "*.wav");
    std::sort(renders.begin(), renders.end(), [](const juce::File& a, const juce::File& b) {
        return a.getLastModificationTime() > b.getLastModificationTime();
    });

    int deleted = 0;
    for (int i = 0; i < renders.size(); ++i)
    {
        const auto age = now - renders[i].getLastModificationTime();
        const bool expired = age > dragRenderLifetime || (i >= keptDragRenders && age > dragRenderGrace);
        if (expired && renders[i].deleteFile())
            ++deleted;
    }
    return deleted;
}
} // namespace wendloft
