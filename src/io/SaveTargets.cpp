/*
 * Turns outside text into file names and picks files that are free to write. cleaned removes
 * illegal characters and leading marks, and cuts the name to a byte budget on a character
 * boundary. freeName probes the disk and an optional NameTaken for a free name. Album and stem
 * lists are built from these. pruneDragRenders deletes old drag renders by age and rank.
 */
#include "io/SaveTargets.h"

#include <algorithm>

namespace wendloft
{
namespace
{
constexpr int keptDragRenders = 10;
const juce::RelativeTime dragRenderLifetime = juce::RelativeTime::days(1.0);
const juce::RelativeTime dragRenderGrace = juce::RelativeTime::minutes(10.0);
constexpr int highestNumber = 99999;

// What juce::File::createLegalFileName removes, without its cut at 128 characters.
juce::String withoutIllegalCharacters(const juce::String& name)
{
    return name.removeCharacters("\"#@,;:<>*^|?\\/");
}

// The longest start of `name` whose UTF-8 form fits in `bytes`; a character is kept whole or
// not at all.
juce::String cutToBytes(const juce::String& name, int bytes)
{
    if (bytes <= 0)
        return {};
    if ((int) name.getNumBytesAsUTF8() <= bytes)
        return name;
    auto end = name.getCharPointer();
    // Steps one character at a time and stops when the next would pass the budget: "héllo" with 2
    // bytes keeps "h", since "é" would end at byte 3.
    for (auto next = end; ! next.isEmpty(); end = next)
    {
        ++next;
        if ((int) (next.getAddress() - name.getCharPointer().getAddress()) > bytes)
            break;
    }
    return juce::String(name.getCharPointer(), end);
}

juce::String cleaned(const juce::String& name, int bytes)
{
    const auto legal = withoutIllegalCharacters(name).trimCharactersAtStart(" \t.~");
    // Trailing spaces are trimmed after the cut, because the cut can end on a space: "  .~My:Song
    // " becomes "MySong".
    return cutToBytes(legal, bytes).trimEnd();
}

bool isFree(const juce::File& candidate, const NameTaken& taken)
{
    // A symbolic link counts as taken even when it points nowhere.
    return ! candidate.exists() && ! candidate.isSymbolicLink() && ! (taken && taken(candidate));
}
} // namespace

juce::String safeFileName(const juce::String& name, const juce::String& fallback, const juce::String& ending)
{
    // With ".mp3" the name gets 255 − 46 − 4 = 205 bytes.
    const int room = maxFileNameBytes - addedNameBytes - (int) ending.getNumBytesAsUTF8();
    auto safe = cleaned(name, room);
    if (safe.isEmpty())
        safe = cleaned(fallback, room);
    return safe;
}

juce::File freeName(const juce::File& folder, const juce::String& base, const juce::String& extension,
                    const NameTaken& taken)
{
    const auto first = folder.getChildFile(base + extension);
    if (isFree(first, taken))
        return first;
    for (int i = 2; i <= highestNumber; ++i)
    {
        const auto candidate = folder.getChildFile(base + " (" + juce::String(i) + ")" + extension);
        if (isFree(candidate, taken))
            return candidate;
    }
    // Reached only after 99998 numbered names are taken.
    return folder.getChildFile(base + " " + randomTag() + extension);
}

juce::String randomTag()
{
    const auto value = static_cast<juce::uint64>(juce::Random::getSystemRandom().nextInt64());
    // Padding to 16 digits before taking the first eight makes the tag always eight digits long,
    // the top half of the number.
    return juce::String::toHexString(static_cast<juce::int64>(value)).paddedLeft('0', 16).substring(0, 8);
}

juce::File albumFolderIn(const juce::File& folder, const juce::String& albumName)
{
    return folder.getChildFile(safeFileName(albumName, "Album"));
}

std::vector<juce::File> albumTrackFiles(const juce::File& albumFolder, const juce::StringArray& titles,
                                        const juce::String& extension)
{
    std::vector<juce::File> files;
    for (int i = 0; i < titles.size(); ++i)
    {
        const auto number = juce::String(i + 1).paddedLeft('0', 2);
        const auto name = number + " - " + (titles[i].isEmpty() ? "Track " + number : titles[i]);
        files.push_back(freeName(albumFolder, safeFileName(name, number, extension), extension));
    }
    return files;
}

std::vector<juce::File> stemFiles(const juce::File& mixFile, const juce::StringArray& trackNames)
{
    const auto folder = mixFile.getParentDirectory();
    const auto mixName = mixFile.getFileNameWithoutExtension();
    const auto extension = mixFile.getFileExtension();

    juce::StringArray used; // lower case: two names differing only in case are one file on many disks
    // Holding the mix's own name keeps a stem from taking it. Each chosen name is added below, so
    // "Song.wav" with tracks "Bass" and "bass" gives "Song - Bass.wav" and "Song - bass (2).wav".
    used.add(mixFile.getFileName().toLowerCase());
    const NameTaken taken = [&used](const juce::File& candidate) {
        return used.contains(candidate.getFileName().toLowerCase());
    };
    std::vector<juce::File> files;
    for (const auto& trackName : trackNames)
    {
        const auto stem = safeFileName(mixName + " - " + trackName, "Stem", extension);
        files.push_back(freeName(folder, stem, extension, taken));
        used.add(files.back().getFileName().toLowerCase());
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
        // Newest first, so i is a file's rank: a file over a day old always goes, while the 12th
        // newest goes once past ten minutes. Files that fail to delete are not counted.
        const bool expired = age > dragRenderLifetime || (i >= keptDragRenders && age > dragRenderGrace);
        if (expired && renders[i].deleteFile())
            ++deleted;
    }
    return deleted;
}
} // namespace wendloft
