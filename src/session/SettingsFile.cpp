// The settings file: read like any file from outside, written so that two Wendloft windows on
// one file never lose each other's settings.
#include "session/SettingsFile.h"

#include "model/XmlFromOutside.h"
#include "platform/FileLock.h"
#include "platform/LinkTarget.h"
#include "platform/NewFile.h"
#include "platform/RegularFile.h"
#include "platform/RenameNoReplace.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

namespace wendloft
{
namespace
{
// Far beyond any real settings (a thousand effect presets take about half a megabyte).
constexpr std::size_t maxSettingsBytes = 8 * 1024 * 1024;
// The layout needs two levels; values stored as XML by older versions a few more.
constexpr int deepestSettingsNesting = 32;
// Wendloft keeps under a hundred keys; every look-up runs through them all.
constexpr int mostKeys = 4096;
// Another Wendloft holds the lock only while it reads and writes a small file.
constexpr int lockWaitMs = 2000;
constexpr int setAsideNames = 99;

const juce::String rootTag = "PROPERTIES";
const juce::String valueTag = "VALUE";

struct Reading
{
    enum class Kind
    {
        absent,
        read,
        unreadable, // a regular file that does not hold readable settings
        notRegular  // a folder, a pipe, a device: never read, never written over
    };
    Kind kind = Kind::absent;
    juce::StringPairArray values { false };
    // The file as it stood when it was opened (or found, when it could not be opened).
    std::optional<platform::FileVersion> version;
};

// The values of a settings text, as earlier versions read them: a value stored as an element
// reads as that element's text.
std::optional<juce::StringPairArray> valuesIn(const juce::String& text)
{
    juce::StringPairArray values(false);
    const auto xml = parseXmlFromOutside(text, deepestSettingsNesting);
    if (xml == nullptr || ! xml->hasTagName(rootTag))
        return std::nullopt;
    for (auto* element : xml->getChildWithTagNameIterator(valueTag))
    {
        const auto name = element->getStringAttribute("name");
        if (name.isEmpty())
            continue;
        if (values.size() >= mostKeys && ! values.containsKey(name))
            return std::nullopt;
        const auto* inner = element->getFirstChildElement();
        values.set(name, inner != nullptr ? inner->toString(juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                          : element->getStringAttribute("val"));
    }
    return values;
}

// An empty file holds no settings and nothing to keep (a file of noise may decode to no text).
bool holdsNothing(const juce::MemoryBlock& bytes)
{
    const auto* data = static_cast<const char*>(bytes.getData());
    return std::all_of(data, data + bytes.getSize(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

Reading readSettings(const juce::File& file)
{
    Reading reading;
    if (! file.exists())
        return reading;
    if (! platform::isRegularFile(file))
    {
        reading.kind = Reading::Kind::notRegular;
        return reading;
    }
    reading.kind = Reading::Kind::unreadable;
    const auto bytes = platform::readRegularFile(file, maxSettingsBytes, &reading.version);
    if (! reading.version.has_value())
        reading.version = platform::fileVersion(file);
    if (! bytes.has_value())
        return reading;
    if (holdsNothing(*bytes))
    {
        reading.kind = Reading::Kind::read;
        return reading;
    }
    auto values = valuesIn(juce::String::createStringFromData(bytes->getData(), (int) bytes->getSize()));
    if (! values.has_value())
        return reading;
    reading.kind = Reading::Kind::read;
    reading.values = std::move(*values);
    return reading;
}

// An attribute value in the quote it holds fewer of, with only what must be escaped escaped:
// the parser appends every entity to the value on its own, copying the value each time, so a
// preset list (JSON, full of double quotes) goes in single quotes and reads back in one piece.
void writeAttribute(juce::MemoryOutputStream& out, const juce::String& text)
{
    const std::string bytes = text.toStdString();
    const auto doubles = std::count(bytes.begin(), bytes.end(), '"');
    const auto singles = std::count(bytes.begin(), bytes.end(), '\'');
    const char quote = doubles > singles ? '\'' : '"';
    out << quote;
    for (const char c : bytes)
    {
        if (c == '&')
            out << "&amp;";
        else if (c == '<')
            out << "&lt;";
        else if (c == quote)
            out << (quote == '"' ? "&quot;" : "&apos;");
        else if (static_cast<unsigned char>(c) < 0x20)
            out << "&#" << static_cast<int>(c) << ';';
        else
            out.writeByte(c);
    }
    out << quote;
}

// The properties layout, every value as an attribute (never as an element: a value is never
// parsed as XML), in UTF-8. 0 when written, else the errno of the failure (the file is then as
// it was).
int writeSettings(const juce::File& file, const juce::StringPairArray& values)
{
    juce::MemoryOutputStream text;
    text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<" << rootTag << ">\n";
    for (int i = 0; i < values.size(); ++i)
    {
        text << "  <" << valueTag << " name=";
        writeAttribute(text, values.getAllKeys()[i]);
        text << " val=";
        writeAttribute(text, values.getAllValues()[i]);
        text << "/>\n";
    }
    text << "</" << rootTag << ">\n";

    const auto part = file.getSiblingFile(file.getFileName() + ".wendloft-part");
    part.deleteFile(); // left by a write that was cut off; only a lock holder writes it
    auto outcome = std::make_shared<platform::NewFileOutcome>();
    {
        platform::NewFileStream out(part, outcome);
        out.write(text.getData(), text.getDataSize());
        out.close();
    }
    const int written = outcome->succeeded() ? 0 : (outcome->error != 0 ? outcome->error : EIO);
    const int error = written != 0 ? written : platform::replaceFile(part, file);
    if (error != 0)
        part.deleteFile();
    return error;
}

// Makes a missing folder and the folders above it. 0 or the errno of the failure.
int makeFolder(const juce::File& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder.getFullPathName().toStdString(), error);
    return error.value();
}

// Beside the file itself, never beside a link to it: every window that reaches one file, by
// whichever link, takes the same lock.
juce::File lockFileFor(const juce::File& target)
{
    return target.getSiblingFile(target.getFileName() + ".lock");
}

juce::String linkProblem(const juce::File& file, int error)
{
    const auto why = error == ELOOP ? juce::String("is a link that leads round in a circle of links")
                                    : "cannot be reached (" + juce::String(std::strerror(error)) + ")";
    return "The settings file " + file.getFullPathName() + " " + why
           + ", so Wendloft starts with its defaults and keeps no settings.";
}

juce::String notWrittenProblem(const juce::File& target, const juce::String& why)
{
    return "The settings file " + target.getFullPathName() + " could not be written (" + why
           + "), so changes to the settings are kept only until Wendloft quits.";
}

juce::String linkReason(int error)
{
    return error == ELOOP ? juce::String("it is a link that leads round in a circle of links")
                          : juce::String(std::strerror(error));
}

juce::String notReadProblem(const juce::File& target)
{
    return "The settings file " + target.getFullPathName() + " could not be read, so Wendloft starts with its defaults.";
}

enum class SetAside
{
    done,
    failed, // kept where it is (the problem says so)
    changed // no longer the file that was read: left alone
};

// Renames an unreadable file beside itself when it is still the file that was read, and says
// so in `problem`. Only under the write lock.
SetAside setAside(const juce::File& target, const std::optional<platform::FileVersion>& versionRead, juce::String& problem)
{
    if (! versionRead.has_value() || platform::fileVersion(target) != versionRead)
        return SetAside::changed;
    for (int n = 1; n <= setAsideNames; ++n)
    {
        const auto aside = target.getSiblingFile(target.getFileName() + ".unreadable" + (n > 1 ? "-" + juce::String(n) : ""));
        const int error = platform::renameNoReplace(target, aside);
        if (error == 0)
        {
            problem = "The settings file could not be read, so Wendloft starts with its defaults. The file is kept as "
                      + aside.getFullPathName() + ".";
            return SetAside::done;
        }
        if (error != EEXIST)
            break;
    }
    problem = notReadProblem(target);
    return SetAside::failed;
}

// A file found unreadable at start: another window may be putting a good file in its place at
// this moment, so only the holder of the write lock sets a file aside, and only the file that
// failed; one that changed meanwhile is read again.
Reading settleUnreadable(const juce::File& target, Reading reading, juce::String& problem)
{
    const platform::FileLock writeLock(lockFileFor(target), lockWaitMs);
    if (! writeLock.isLocked())
    {
        problem = notReadProblem(target);
        return {};
    }
    if (platform::fileVersion(target) != reading.version)
        reading = readSettings(target);
    if (reading.kind == Reading::Kind::unreadable && setAside(target, reading.version, problem) == SetAside::changed)
        problem = notReadProblem(target);
    if (reading.kind == Reading::Kind::notRegular)
    {
        problem = notReadProblem(target);
        return {};
    }
    return reading;
}

bool changedHere(const juce::StringPairArray& onDisk, const juce::String& key, const juce::String& value)
{
    return ! onDisk.containsKey(key) || onDisk[key] != value;
}
} // namespace

SettingsFile::SettingsFile(const juce::File& settingsFile, int delayMs)
    : juce::PropertySet(false), file(settingsFile), millisecondsBeforeSaving(delayMs)
{
    const auto target = platform::followLinks(file);
    if (target.error != 0)
    {
        readProblem = linkProblem(file, target.error);
        return;
    }
    auto reading = readSettings(target.file);
    if (reading.kind == Reading::Kind::notRegular)
        readProblem = "The settings file " + target.file.getFullPathName()
                      + " is not a regular file, so Wendloft starts with its defaults and keeps no settings.";
    if (reading.kind == Reading::Kind::unreadable)
        reading = settleUnreadable(target.file, std::move(reading), readProblem);
    onDisk = reading.values;
    getAllProperties() = reading.values;
}

SettingsFile::~SettingsFile()
{
    stopTimer();
    // Whoever was told of problems may be gone already.
    onWriteProblem = nullptr;
    saveIfNeeded();
}

bool SettingsFile::needsToBeSaved() const
{
    const juce::ScopedLock sl(getLock());
    return needsWriting;
}

bool SettingsFile::saveIfNeeded()
{
    return ! needsToBeSaved() || save();
}

bool SettingsFile::save()
{
    return saveWith({});
}

bool SettingsFile::saveWith(const std::function<void(juce::PropertySet& values)>& edit)
{
    const juce::ScopedLock sl(getLock());
    const juce::ScopedValueSetter<bool> during(saving, true);
    stopTimer();

    // Written where the links lead: a link to the file stays a link, and one to a missing file
    // gets that file (and any folder missing on the way). Links that cannot be followed were
    // told of when the file was read.
    const auto target = platform::followLinks(file);
    if (target.error != 0)
    {
        if (edit)
            edit(*this);
        writeProblem = notWrittenProblem(file, linkReason(target.error));
        return false;
    }
    const int failure = writeWith(target.file, edit);
    if (failure == 0)
    {
        onDisk = getAllProperties();
        needsWriting = false;
        writeProblem.clear();
        return true;
    }
    writeProblem = notWrittenProblem(target.file, writeFailureReason(failure));
    // Another Wendloft that keeps the lock too long lets it go in the end; something else in
    // the file's place was told of when the file was read.
    if (failure != notRegular && failure != changedMeanwhile && failure != ETIMEDOUT)
        tellWriteProblem();
    return false;
}

juce::String SettingsFile::writeFailureReason(int failure)
{
    switch (failure)
    {
        case notRegular: return "it is not a regular file";
        case changedMeanwhile: return "another program changed it while it was being read";
        case ETIMEDOUT: return "another Wendloft window kept it locked";
        default: return std::strerror(failure);
    }
}

int SettingsFile::writeWith(const juce::File& target, const std::function<void(juce::PropertySet& values)>& edit)
{
    int failure = makeFolder(target.getParentDirectory());
    const platform::FileLock writeLock(lockFileFor(target), lockWaitMs);
    if (failure == 0)
        failure = writeLock.whyNotLocked();
    if (failure == 0)
        failure = mergeFromFile(target);
    if (edit)
        edit(*this);
    return failure != 0 ? failure : writeSettings(target, getAllProperties());
}

void SettingsFile::tellWriteProblem()
{
    if (writeProblemTold)
        return;
    writeProblemTold = true;
    if (onWriteProblem)
        onWriteProblem(writeProblem);
}

void SettingsFile::takeInOtherWindowsChanges()
{
    const juce::ScopedLock sl(getLock());
    const auto target = platform::followLinks(file);
    if (target.error != 0)
        return;
    const platform::FileLock writeLock(lockFileFor(target.file), lockWaitMs);
    if (writeLock.isLocked())
        mergeFromFile(target.file);
}

int SettingsFile::mergeFromFile(const juce::File& target)
{
    auto reading = readSettings(target);
    if (reading.kind == Reading::Kind::notRegular)
        return notRegular;
    if (reading.kind == Reading::Kind::unreadable)
    {
        // Damaged since it was read: kept aside, and this Wendloft's values take its place.
        // Changed again since this read (by a program that takes no lock): left for the next.
        if (setAside(target, reading.version, readProblem) == SetAside::changed)
            return changedMeanwhile;
        reading.values = onDisk;
    }
    if (reading.kind == Reading::Kind::absent)
    {
        // Gone since it was read (set aside by another window that found it damaged, or
        // removed): nothing in it was removed by another window, so this one's values stay.
        reading.values = onDisk;
    }

    auto& here = getAllProperties();
    auto merged = reading.values;
    for (int i = 0; i < here.size(); ++i)
        if (changedHere(onDisk, here.getAllKeys()[i], here.getAllValues()[i]))
            merged.set(here.getAllKeys()[i], here.getAllValues()[i]);
    for (const auto& key : onDisk.getAllKeys())
        if (! here.containsKey(key))
            merged.remove(juce::StringRef(key));
    here = merged;
    onDisk = reading.values;
    return 0;
}

void SettingsFile::propertyChanged()
{
    needsWriting = true;
    if (millisecondsBeforeSaving > 0 && ! saving)
        startTimer(millisecondsBeforeSaving);
}

void SettingsFile::timerCallback()
{
    saveIfNeeded();
}
} // namespace wendloft
