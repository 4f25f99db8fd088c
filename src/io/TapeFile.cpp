// Saving and opening tape files.
#include "io/TapeFile.h"

#include "io/DiskReadText.h"
#include "io/ZipWriter.h"
#include "model/FiniteOr.h"
#include "model/TakeToucher.h"
#include "model/XmlFromOutside.h"
#include "platform/FileReadStream.h"
#include "platform/NewFile.h"
#include "platform/RegularFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdio>
#include <limits>
#include <map>
#include <set>

namespace wendloft
{
namespace
{
constexpr int64_t audioLimitBytes = 4000000000;
constexpr int maxTracks = 16;
constexpr int maxAudioReferences = 256;
constexpr int64_t maxDescriptionBytes = 8 * 1024 * 1024;
constexpr int maxDescriptionDepth = 64;
constexpr int tapeBlockFrames = 65536;
constexpr double maxTakeRate = 768000.0;
constexpr int maxEntryChannels = 64;
constexpr int entryBufferBytes = 1 << 20;
// Each entry is read through a buffer of its own (entryBufferBytes); the archive's streams need
// only enough for its directory and headers.
constexpr int archiveBufferBytes = 65536;
const char* const openingCancelled = "Opening was cancelled.";
// How far ahead of the entry's reading a toucher keeps the take's memory resident.
constexpr int64_t tapeTouchAheadBytes = int64_t { 64 } << 20;

// ---- common ----

// Every distinct take in the tape's order: tracks in order, in each the primary clip and
// then the extra clips; tracks without a primary take hold nothing.
std::vector<std::shared_ptr<Take>> distinctTakes(const TapeState& tape)
{
    std::vector<std::shared_ptr<Take>> takes;
    for (const auto& track : tape.tracks)
    {
        if (track.take == nullptr)
            continue;
        for (int i = 0; i <= static_cast<int>(track.clips.size()); ++i)
        {
            const auto& take = track.clip(i).take;
            if (take != nullptr && std::find(takes.begin(), takes.end(), take) == takes.end())
                takes.push_back(take);
        }
    }
    return takes;
}

bool answers(const TapeFile::Progress& progress, double value)
{
    return ! progress || progress(value);
}

// ---- saving ----

int64_t storedBytes(const std::vector<std::shared_ptr<Take>>& takes)
{
    int64_t sum = 0;
    for (const auto& take : takes)
        sum += take->getLength() * take->channels * 4 + 1024;
    return sum;
}

// Writes one take as a 32-bit float WAV file into the stream, which the WAV writer deletes.
// Empty on success, else the sentence.
juce::String writeTakeWav(const Take& take, std::unique_ptr<juce::OutputStream> stream, const std::function<bool(double)>& share)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), take.sampleRate, static_cast<unsigned int>(take.channels), 32, {}, 0));
    if (writer == nullptr)
        return "The audio could not be written.";
    stream.release(); // the writer owns the stream now

    juce::AudioBuffer<float> buffer(2, tapeBlockFrames);
    buffer.clear();
    const int64_t length = take.getLength();
    for (int64_t offset = 0; offset < length; offset += tapeBlockFrames)
    {
        const int count = static_cast<int>(std::min<int64_t>(length - offset, tapeBlockFrames));
        take.read(offset, count, buffer.getArrayOfWritePointers());
        if (! writer->writeFromFloatArrays(buffer.getArrayOfReadPointers(), take.channels, count))
            return "Writing the tape failed - is the disk full?";
        if (! share(static_cast<double>(offset + count) / static_cast<double>(length)))
            return "Saving was cancelled.";
    }
    if (! writer->flush())
        return "Writing the tape failed - is the disk full?";
    return {};
}

juce::File partFileFor(const juce::File& target)
{
    return target.getSiblingFile(target.getFileNameWithoutExtension() + ".wendloft-part");
}

juce::MemoryBlock describe(const TapeState& tape, const std::map<const Take*, juce::String>& names)
{
    const auto tree = TapeFile::toTree(tape, [&](const Clip& clip) { return names.at(clip.take.get()); });
    const auto text = tree.toXmlString();
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

// Writes the archive into the part file, each take streamed into its stored entry, and
// brings it to the disk. Empty on success, else the sentence.
juce::String writeArchive(const juce::File& part, const TapeState& tape, const std::vector<std::shared_ptr<Take>>& takes,
                          const TapeFile::Progress& progress)
{
    std::map<const Take*, juce::String> names;
    {
        juce::FileOutputStream out(part, 1 << 20);
        if (! out.openedOk())
            return "The tape could not be saved there: " + part.getParentDirectory().getFullPathName();

        ZipWriter zip(out);
        const double clips = std::max(tape.clipCount(), 1);
        for (size_t k = 0; k < takes.size(); ++k)
        {
            const auto name = "audio/" + juce::String(k + 1) + ".wav";
            auto share = [&](double done) { return answers(progress, (static_cast<double>(k) + done) / clips * 0.99); };
            juce::String message;
            const bool added = zip.addStored(name, juce::Time::getCurrentTime(), [&](std::unique_ptr<juce::OutputStream> stream) {
                message = writeTakeWav(*takes[k], std::move(stream), share);
                return message.isEmpty();
            });
            if (message.isNotEmpty())
                return message;
            if (! added)
                return "Writing the tape failed - is the disk full?";
            names[takes[k].get()] = name;
        }
        if (! zip.addDeflated(describe(tape, names), "tape.xml", juce::Time::getCurrentTime(), 9) || ! zip.finish())
            return "Writing the tape failed - is the disk full?";
        if (out.getStatus().failed())
            return "Writing the tape failed: " + out.getStatus().getErrorMessage();
    }
    if (platform::syncFile(part) != 0)
        return "Writing the tape failed - is the disk full?";
    return {};
}

// ---- opening ----

juce::String readDescription(juce::ZipFile& zip, int index)
{
    std::unique_ptr<juce::InputStream> in(zip.createStreamForEntry(index));
    if (in == nullptr)
        return {};
    juce::MemoryBlock bytes;
    if (in->readIntoMemoryBlock(bytes, maxDescriptionBytes + 1) > static_cast<size_t>(maxDescriptionBytes))
        return {};
    return juce::String::fromUTF8(static_cast<const char*>(bytes.getData()), static_cast<int>(bytes.getSize()));
}

bool isTapeRoot(const juce::ValueTree& root)
{
    for (auto name : { "WendloftTape", "WendloftTape2", "WendloftTape3", "WendloftTape4", "WendloftTape5" })
        if (root.hasType(name))
            return true;
    return false;
}

// Numbers the rest of the program divides by or sums into audio must be finite and sane;
// a tape file may hold anything. Values out of reason take their defaults.
void makeNumbersSafe(TapeState& tape)
{
    if (! std::isfinite(tape.rate) || tape.rate <= 0.0)
        tape.rate = 48000.0;
    tape.rate = std::clamp(tape.rate, 1000.0, maxTakeRate);
    tape.master.volume = finiteOr(tape.master.volume, 0.0f);
    tape.master.tape = std::clamp(finiteOr(tape.master.tape, 0.0f), 0.0f, 1.0f);

    constexpr int64_t offsetLimit = int64_t { 1 } << 40;
    for (auto& track : tape.tracks)
    {
        auto& mix = track.mix;
        mix.volume = finiteOr(mix.volume, 0.0f);
        mix.pan = std::clamp(finiteOr(mix.pan, 0.0f), -1.0f, 1.0f);
        mix.speed = std::isfinite(mix.speed) && mix.speed > 0.0f ? std::clamp(mix.speed, 0.05f, 20.0f) : 1.0f;
        for (int i = 0; i <= static_cast<int>(track.clips.size()); ++i)
        {
            auto& clip = track.clip(i);
            clip.offset = std::clamp(clip.offset, -offsetLimit, offsetLimit);
            for (auto& gain : clip.edit.gains)
                gain.db = finiteOr(gain.db, 0.0f);
        }
    }
}

// Keeps only segments that lie within the take, then tidies the edit to fit it.
void fitEditToTake(EditState& edit, int64_t takeLength)
{
    std::erase_if(edit.segments, [takeLength](const Segment& s) {
        return s.start < 0 || s.end > takeLength || s.start >= s.end;
    });
    edit.tidy();
}

// Passes reads on and notes, once watching, a read that came back short: the WAV reader fills
// what an entry lacks with silence and still reports success, so a cut-off entry shows here.
class ShortReadWatch final : public juce::InputStream
{
public:
    explicit ShortReadWatch(std::unique_ptr<juce::InputStream> source) : in(std::move(source)) {}

    bool watching = false;
    bool cameShort = false;

    juce::int64 getTotalLength() override { return in->getTotalLength(); }
    bool isExhausted() override { return in->isExhausted(); }
    juce::int64 getPosition() override { return in->getPosition(); }
    bool setPosition(juce::int64 position) override { return in->setPosition(position); }

    int read(void* destination, int bytes) override
    {
        const int got = in->read(destination, bytes);
        if (watching && got < bytes)
            cameShort = true;
        return got;
    }

private:
    std::unique_ptr<juce::InputStream> in;
};

bool isSaneEntry(const juce::AudioFormatReader& reader)
{
    return std::isfinite(reader.sampleRate) && reader.sampleRate > 0.0 && reader.sampleRate <= maxTakeRate
           && reader.numChannels >= 1 && reader.numChannels <= maxEntryChannels && reader.lengthInSamples >= 0;
}

// The memory a take holding all of an entry's frames needs: its samples as 4-byte floats, of
// at most two channels.
int64_t takeBytesFor(const juce::AudioFormatReader& reader)
{
    const int64_t frameBytes = std::min<int64_t>(reader.numChannels, 2) * 4;
    const int64_t mostFrames = std::numeric_limits<int64_t>::max() / frameBytes;
    return reader.lengthInSamples > mostFrames ? std::numeric_limits<int64_t>::max() : reader.lengthInSamples * frameBytes;
}

struct AudioResolver
{
    AudioResolver(juce::ZipFile& archive, const TapeFile::Progress& progressFunction) : zip(archive), progress(progressFunction) {}

    juce::ZipFile& zip;
    const TapeFile::Progress& progress;
    // Makes each take's next memory resident while its entry is read.
    TakeToucher toucher;
    int references = 0;
    int64_t bytesLeft = audioLimitBytes;
    std::map<juce::String, std::shared_ptr<Take>> cache;
    // Progress counts the bytes of the distinct entries to read, and one more for each track.
    int64_t workTotal = 1;
    int64_t workDone = 0;

    static bool isValidName(const juce::String& name)
    {
        return name.startsWith("audio/") && ! name.contains("..") && ! name.containsChar('\\') && ! name.containsChar(':');
    }

    // The entry a valid "audio" value names, or -1.
    int entryIndexFor(const juce::String& name) const
    {
        const int index = isValidName(name) ? zip.getIndexOfFileName(name, false) : -1;
        return index >= 0 && ! zip.getEntry(index)->isSymbolicLink ? index : -1;
    }

    // Sizes the work before reading: the bytes of every distinct entry the tape names, plus one
    // per track.
    void planWork(const juce::ValueTree& root, size_t tracks)
    {
        std::set<juce::String> names;
        workTotal = static_cast<int64_t>(tracks);
        const auto plan = [&](const juce::ValueTree& element) {
            const auto name = element.getProperty("audio").toString();
            const int index = entryIndexFor(name);
            if (index >= 0 && names.insert(name).second)
                workTotal += std::max<int64_t>(0, zip.getEntry(index)->uncompressedSize);
        };
        for (const auto& track : root)
            if (track.hasType("Track"))
            {
                plan(track);
                for (const auto& clip : track)
                    if (clip.hasType("Clip"))
                        plan(clip);
            }
        workTotal = std::max<int64_t>(workTotal, 1);
    }

    bool report(int64_t done)
    {
        workDone = std::min(done, workTotal);
        return answers(progress, static_cast<double>(workDone) / static_cast<double>(workTotal));
    }

    // Reads all of an entry's frames into the take, or says why not: a block the entry could not
    // fill, or one the take could not hold (full, or no memory), leaves the tape unopened.
    juce::String readFrames(juce::AudioFormatReader& reader, const ShortReadWatch& watch, Take& take, const juce::String& cannotRead)
    {
        const int channels = static_cast<int>(reader.numChannels);
        const int64_t frameBytes = std::max<int64_t>(1, channels * static_cast<int64_t>(reader.bitsPerSample / 8));
        const int64_t workAtStart = workDone;
        const int64_t length = reader.lengthInSamples;
        juce::AudioBuffer<float> buffer(std::max(channels, 2), tapeBlockFrames);
        for (int64_t offset = 0; offset < length; offset += tapeBlockFrames)
        {
            const int n = static_cast<int>(std::min<int64_t>(length - offset, tapeBlockFrames));
            if (! reader.read(&buffer, 0, n, offset, true, true) || watch.cameShort)
                return cannotRead;
            if (take.append(buffer.getArrayOfReadPointers(), n) != n)
                return cannotRead;
            if (! report(workAtStart + (offset + n) * frameBytes))
                return openingCancelled;
        }
        return {};
    }

    // Reads an entry straight out of the archive into a take, within the byte budget, asking
    // the progress function between blocks. Empty on success, else the sentence.
    juce::String read(int index, const juce::String& trackName, std::shared_ptr<Take>& take)
    {
        std::unique_ptr<juce::InputStream> in(zip.createStreamForEntry(index));
        if (in == nullptr)
            return "Audio is missing from " + trackName + ".";
        const auto cannotRead = "The audio of " + trackName + " could not be read.";
        const int64_t workAtStart = workDone;

        // The WAV reader reads a few kilobytes at a time: one read of the archive per megabyte.
        auto* watch = new ShortReadWatch(std::make_unique<juce::BufferedInputStream>(in.release(), entryBufferBytes, true));
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(watch, true)); // owns the watch
        if (reader == nullptr || ! isSaneEntry(*reader))
            return cannotRead;
        watch->watching = true;

        const int64_t bytes = takeBytesFor(*reader);
        if (bytes > bytesLeft)
            return cannotRead;
        bytesLeft -= bytes;

        auto made = std::make_shared<Take>(reader->sampleRate, static_cast<int>(reader->numChannels), 86400.0);
        toucher.follow(made, tapeTouchAheadBytes, reader->lengthInSamples);
        const auto message = readFrames(*reader, *watch, *made, cannotRead);
        toucher.stop();
        if (message.isNotEmpty())
            return message;
        report(workAtStart + zip.getEntry(index)->uncompressedSize);
        take = std::move(made);
        return {};
    }

    juce::String resolve(const juce::ValueTree& element, Clip& clip, const juce::String& trackName)
    {
        const auto name = element.getProperty("audio").toString();
        if (name.isEmpty())
            return {};
        if (references++ >= maxAudioReferences)
            return "This tape has too many clips.";
        if (! isValidName(name))
            return "The tape contains an invalid audio path.";

        if (auto cached = cache.find(name); cached != cache.end())
            clip.take = cached->second;
        else
        {
            const int index = zip.getIndexOfFileName(name, false);
            if (index < 0)
                return "Audio is missing from " + trackName + ".";
            if (zip.getEntry(index)->isSymbolicLink)
                return "The tape contains an invalid audio path.";
            std::shared_ptr<Take> take;
            if (auto message = read(index, trackName, take); message.isNotEmpty())
                return message;
            cache[name] = take;
            clip.take = take;
        }
        fitEditToTake(clip.edit, clip.take->getLength());
        return {};
    }

    juce::String resolveTrack(const juce::ValueTree& element, Track& track)
    {
        if (auto message = resolve(element, track, track.name); message.isNotEmpty())
            return message;
        size_t k = 0;
        for (const auto& child : element)
            if (child.hasType("Clip") && k < track.clips.size())
                if (auto message = resolve(child, track.clips[k++], track.name); message.isNotEmpty())
                    return message;
        if (track.take == nullptr && ! track.clips.empty())
            return "The tape has a clip without its primary audio.";
        for (const auto& clip : track.clips)
            if (clip.take == nullptr)
                return "A clip is missing its audio.";
        return {};
    }
};
// Reads the tape's description and audio out of the archive; empty on success, else the
// sentence.
juce::String readTape(juce::ZipFile& zip, const juce::File& file, TapeState& tape, const TapeFile::Progress& progress)
{
    const int descriptionIndex = zip.getIndexOfFileName("tape.xml", false);
    if (descriptionIndex < 0)
        return file.getFileName() + " is not a Wendloft tape.";

    const auto xml = parseXmlFromOutside(readDescription(zip, descriptionIndex), maxDescriptionDepth);
    const auto root = xml != nullptr ? juce::ValueTree::fromXml(*xml) : juce::ValueTree();
    if (! isTapeRoot(root))
        return file.getFileName() + " could not be read.";

    TapeFile::fromTree(root, tape);
    makeNumbersSafe(tape);

    if (tape.tracks.size() > static_cast<size_t>(maxTracks))
        return "This tape has too many tracks.";

    AudioResolver resolver { zip, progress };
    resolver.planWork(root, tape.tracks.size());
    size_t i = 0;
    for (const auto& element : root)
    {
        if (! element.hasType("Track"))
            continue;
        if (auto message = resolver.resolveTrack(element, tape.tracks[i++]); message.isNotEmpty())
            return message;
        if (! resolver.report(resolver.workDone + 1))
            return openingCancelled;
    }
    return {};
}
} // namespace

juce::File scratchFolder(const juce::String& kind)
{
    const auto number = juce::String::toHexString(juce::Random::getSystemRandom().nextInt64());
    return juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("Wendloft " + kind + " " + number);
}

namespace TapeFile
{
juce::String save(const TapeState& tape, const juce::File& target, const Progress& progress)
{
    const auto takes = distinctTakes(tape);
    if (const auto sum = storedBytes(takes); sum > audioLimitBytes)
        return "The tape is too big for one file (its takes come to " + juce::File::descriptionOfSizeInBytes(sum)
               + "; a tape file holds 4 GB). Save the tracks as stems instead.";

    const auto parent = target.getParentDirectory();
    if (! parent.createDirectory())
        return "The folder could not be made: " + parent.getFullPathName();

    const auto part = partFileFor(target);
    part.deleteFile();
    if (auto message = writeArchive(part, tape, takes, progress); message.isNotEmpty())
    {
        part.deleteFile();
        return message;
    }

    answers(progress, 1.0);
    // rename(2) replaces the target in one step: the old tape or the new one always exists.
    if (std::rename(part.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        part.deleteFile();
        return "The tape could not be put in place - is it open in another program? " + target.getFullPathName();
    }
    return {};
}

juce::String load(const juce::File& file, TapeState& tape, const Progress& progress)
{
    // A pipe or a device is no tape, and opening one to read it could block for ever.
    if (! platform::isRegularFile(file))
        return file.getFileName() + " is not a Wendloft tape.";
    auto* source = new platform::FileReadSource(file, archiveBufferBytes);
    juce::ZipFile zip(source); // owns the source
    const auto message = readTape(zip, file, tape, progress);
    // A tape the disk failed to deliver is not blamed for what is missing from it.
    if (message.isNotEmpty() && message != openingCancelled && source->failure().isNotEmpty())
        return diskReadText(file.getFileName(), source->failure());
    return message;
}
} // namespace TapeFile
} // namespace wendloft
