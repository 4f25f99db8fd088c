/*
 * Finds the takes earlier recordings left in a folder, orders them and deletes the oldest. Both
 * listings scan the folder without recursion for "Take *.wav" entries and keep only regular files.
 * latest orders them by the modification time the directory entry reports. recorded keeps only
 * names the recorder gives, parsed into a TakeKey of the stamp's time and its same-second number,
 * and orders them by that key. prune walks recorded's newest-first list and deletes everything
 * past the count it keeps.
 */
#include "session/TakesFolder.h"

#include "platform/RegularFile.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace wendloft::takesFolder
{
namespace
{
// "YYYY-MM-DD HH.MM.SS": where the digits stand and the range of each field.
struct Field
{
    // Where the field's digits start within the time; the year at 0 is four digits wide, every
    // other field two.
    int at;
    int lowest;
    int highest;
};
// Year, month, day, hour, minute, second. Each range is checked by itself, so a day of 31 passes
// in any month, and 60 is accepted for the seconds.
constexpr Field timeFields[] = { { 0, 0, 9999 }, { 5, 1, 12 }, { 8, 1, 31 }, { 11, 0, 23 }, { 14, 0, 59 }, { 17, 0, 60 } };
constexpr int timeLength = 19;
constexpr int lastSameSecondTake = 1000;
const juce::String namePrefix = "Take ";
const juce::String nameExtension = ".wav";

bool fieldFits(const juce::String& time, const Field& field)
{
    const int width = field.at == 0 ? 4 : 2;
    const auto digits = time.substring(field.at, field.at + width);
    // containsOnly keeps out signs and spaces that getIntValue would read. The length check
    // catches a substring cut short at the end of the text.
    if (! digits.containsOnly("0123456789") || digits.length() != width)
        return false;
    const int value = digits.getIntValue();
    return value >= field.lowest && value <= field.highest;
}

bool isTakeTime(const juce::String& time)
{
    // The separators must stand at fixed places, so every field is zero-padded and the whole text
    // is exactly 19 characters.
    if (time.length() != timeLength || time[4] != '-' || time[7] != '-' || time[10] != ' ' || time[13] != '.'
        || time[16] != '.')
        return false;
    return std::all_of(std::begin(timeFields), std::end(timeFields),
                       [&time](const Field& field) { return fieldFits(time, field); });
}

// " (N)" for N of 2..1000 as the recorder writes it: 1 for no suffix, 0 for anything else.
int sameSecondNumber(const juce::String& suffix)
{
    // A name without a suffix is the first take of its second, so it sorts before "(2)".
    if (suffix.isEmpty())
        return 1;
    if (! suffix.startsWith(" (") || ! suffix.endsWithChar(')'))
        return 0;
    const auto digits = suffix.substring(2, suffix.length() - 1);
    // No leading zero, so "(02)" is not read as take 2 and each number has one spelling. Anything
    // over four digits is refused before getIntValue reads it, then the range 2..1000 is checked.
    if (digits.isEmpty() || digits.length() > 4 || ! digits.containsOnly("0123456789") || digits[0] == '0')
        return 0;
    const int number = digits.getIntValue();
    return number >= 2 && number <= lastSameSecondTake ? number : 0;
}

// The order of a recorded take's name: its time, then its number within that second.
struct TakeKey
{
    juce::String time;
    int number = 0;

    // Fixed-width, zero-padded times compare as text in the same order as in time. For two names
    // stamped "2024-05-01 10.00.00", the one with " (2)" (number 2) is newer than the plain one
    // (number 1).
    bool isNewerThan(const TakeKey& other) const
    {
        const int byTime = time.compare(other.time);
        return byTime != 0 ? byTime > 0 : number > other.number;
    }
};

std::optional<TakeKey> keyOf(const juce::String& fileName)
{
    if (! fileName.startsWith(namePrefix) || ! fileName.endsWith(nameExtension))
        return std::nullopt;
    // For "Take 2024-05-01 10.00.00 (2).wav" the stem is "2024-05-01 10.00.00 (2)": its first 19
    // characters are the time and " (2)" is the suffix. A stem shorter than 19 gives a short time
    // that isTakeTime refuses.
    const auto stem = fileName.substring(namePrefix.length(), fileName.length() - nameExtension.length());
    TakeKey key { stem.substring(0, timeLength), sameSecondNumber(stem.substring(timeLength)) };
    if (! isTakeTime(key.time) || key.number == 0)
        return std::nullopt;
    return key;
}

// Matches the take's own name, or that name followed by " (", so "Take X (2)" also counts as take
// "Take X". An empty takeName matches nothing, so by default prune passes over no file.
bool namesTake(const juce::File& file, const juce::String& takeName)
{
    const auto name = file.getFileNameWithoutExtension();
    return takeName.isNotEmpty() && (name == takeName || name.startsWith(takeName + " ("));
}
} // namespace

juce::Array<juce::File> latest(const juce::File& folder, int limit)
{
    // The modification time comes from the iterator's entry, so each file's time is read once.
    std::vector<std::pair<juce::int64, juce::File>> found;
    for (const auto& entry : juce::RangedDirectoryIterator(folder, false, namePrefix + "*" + nameExtension,
                                                           juce::File::findFiles))
        if (platform::isRegularFile(entry.getFile()))
            found.emplace_back(entry.getModificationTime().toMilliseconds(), entry.getFile());

    // A negative limit shows none; a limit larger than the count found shows them all.
    const auto shown = static_cast<std::ptrdiff_t>(std::min(found.size(), static_cast<size_t>(std::max(limit, 0))));
    // Only the first `shown` entries are put in order. Files with the same millisecond fall back
    // to the name in descending order, so the result does not depend on the order the folder lists
    // them in.
    std::partial_sort(found.begin(), found.begin() + shown, found.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second.getFileName() > b.second.getFileName();
    });
    juce::Array<juce::File> takes;
    for (auto it = found.begin(); it != found.begin() + shown; ++it)
        takes.add(it->second);
    return takes;
}

bool isRecordedTakeName(const juce::String& fileName)
{
    return keyOf(fileName).has_value();
}

std::vector<juce::File> recorded(const juce::File& folder)
{
    std::vector<std::pair<TakeKey, juce::File>> found;
    for (const auto& entry : juce::RangedDirectoryIterator(folder, false, namePrefix + "*" + nameExtension,
                                                           juce::File::findFiles))
        if (auto key = keyOf(entry.getFile().getFileName()); key && platform::isRegularFile(entry.getFile()))
            found.emplace_back(std::move(*key), entry.getFile());

    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first.isNewerThan(b.first); });
    std::vector<juce::File> takes;
    takes.reserve(found.size());
    for (auto& [key, file] : found)
        takes.push_back(std::move(file));
    return takes;
}

void prune(const juce::File& folder, int keep, const juce::String& passOver)
{
    int kept = 0;
    // recorded lists newest first, so `kept` counts the newest files. With keep 29, the 30th file
    // not passed over and every older one is deleted.
    for (const auto& file : recorded(folder))
    {
        if (namesTake(file, passOver))
            continue;
        if (++kept > keep)
            file.deleteFile();
    }
}
} // namespace wendloft::takesFolder
