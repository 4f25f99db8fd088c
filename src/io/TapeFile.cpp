// Saving and opening tape files.
#include "io/TapeFile.h"

#include "io/ZipWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdio>
#include <map>

namespace wendloft
{
namespace
{
constexpr int64_t audioLimitBytes = 4000000000;
constexpr int maxTracks = 16;
constexpr int maxAudioReferences = 256;
constexpr int64_t maxDescriptionBytes = 8 * 1024 * 1024;
constexpr int maxDescriptionDepth = 64;
constexpr int blockFrames = 65536;
constexpr double maxTakeRate = 768000.0;
constexpr int maxEntryChannels = 64;

// ---- common ----

// Deletes a folder and everything in it when it goes out of scope.
struct ScratchGuard
{
    explicit ScratchGuard(juce::File f) : folder(std::move(f)) {}
    ~ScratchGuard() { folder.deleteRecursively(); }
    ScratchGuard(const ScratchGuard&) = delete;
    ScratchGuard& operator=(const ScratchGuard&) = delete;
    juce::File folder;
};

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

// Writes one take as a 32-bit float WAV file. Empty on success, else the sentence.
juce::String writeTakeFile(const Take& take, const juce::File& file, const std::function<bool(double)>& share)
{
    auto stream = std::make_unique<juce::FileOutputStream>(file, 16384);
    if (! stream->openedOk())
        return "A temporary file could not be written: " + file.getFullPathName();

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), take.sampleRate, static_cast<unsigned int>(take.channels), 32, {}, 0));
    if (writer == nullptr)
        return "The audio could not be written.";
    stream.release(); // the writer owns the stream now

    juce::AudioBuffer<float> buffer(2, blockFrames);
    buffer.clear();
    const int64_t length = take.getLength();
    for (int64_t offset = 0; offset < length; offset += blockFrames)
    {
        const int count = static_cast<int>(std::min<int64_t>(length - offset, blockFrames));
        take.read(offset, count, buffer.getArrayOfWritePointers());
        if (! writer->writeFromFloatArrays(buffer.getArrayOfReadPointers(), take.channels, count))
            return "Writing failed - is the disk full?";
        if (! share(static_cast<double>(offset + count) / static_cast<double>(length)))
            return "Saving was cancelled.";
    }
    if (! writer->flush())
        return "Writing failed - is the disk full?";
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

// Writes the archive into the part file. Empty on success, else the sentence.
juce::String writeArchive(const juce::File& part, const juce::File& scratch, const std::vector<std::shared_ptr<Take>>& takes,
                          const juce::MemoryBlock& description, const TapeFile::Progress& progress)
{
    juce::FileOutputStream out(part, 16384);
    if (! out.openedOk())
        return "The tape could not be saved there: " + part.getParentDirectory().getFullPathName();

    ZipWriter zip(out);
    int64_t total = 0, copied = 0;
    for (size_t n = 1; n <= takes.size(); ++n)
        total += scratch.getChildFile(juce::String(n) + ".wav").getSize();

    for (size_t n = 1; n <= takes.size(); ++n)
    {
        const auto file = scratch.getChildFile(juce::String(n) + ".wav");
        const int64_t before = copied;
        const bool added = zip.addStoredFile(file, "audio/" + juce::String(n) + ".wav", file.getLastModificationTime(),
                                             [&](int64_t bytes) {
                                                 copied = before + bytes;
                                                 return answers(progress, 0.5 + 0.49 * static_cast<double>(copied) / static_cast<double>(total));
                                             });
        if (zip.wasStopped())
            return "Saving was cancelled.";
        if (! added)
            return "Writing the tape failed - is the disk full?";
    }
    if (! zip.addDeflated(description, "tape.xml", juce::Time::getCurrentTime(), 9) || ! zip.finish())
        return "Writing the tape failed - is the disk full?";
    if (out.getStatus().failed())
        return "Writing the tape failed: " + out.getStatus().getErrorMessage();
    return {};
}

// ---- opening ----

// A description worth parsing: not too large, nothing but elements after the XML declaration,
// and not nested deeper than any tape is.
bool looksSafeToParse(const juce::String& text)
{
    // Our files hold no declarations, comments or processing instructions besides the one XML
    // declaration at the start; the parser's search for their ends is slow enough on a crafted
    // file to hang opening, and a document type would have its entities expanded.
    if (text.contains("<!"))
        return false;
    const int instruction = text.indexOf("<?");
    if (instruction >= 0 && (text.substring(0, instruction).trim().isNotEmpty() || text.indexOf(instruction + 2, "<?") >= 0))
        return false;
    int depth = 0;
    auto p = text.getCharPointer();
    for (juce::juce_wchar previous = 0, c = p.getAndAdvance(); c != 0; previous = c, c = p.getAndAdvance())
    {
        if (previous == '<' && c != '/' && c != '?' && c != '!')
            ++depth;
        else if ((previous == '<' && c == '/') || (previous == '/' && c == '>'))
            --depth;
        if (depth > maxDescriptionDepth)
            return false;
    }
    return true;
}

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

float finiteOr(float value, float fallback)
{
    return std::isfinite(value) ? value : fallback;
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

std::shared_ptr<Take> readWav(juce::AudioFormatReader& reader, int64_t fileBytes)
{
    const int channels = static_cast<int>(reader.numChannels);
    auto take = std::make_shared<Take>(reader.sampleRate, std::min(channels, 2), 86400.0);
    const int64_t bytesPerFrame = std::max<int64_t>(1, channels * static_cast<int64_t>(reader.bitsPerSample / 8));
    const int64_t length = std::min<int64_t>({ reader.lengthInSamples, take->capacity, fileBytes / bytesPerFrame });

    juce::AudioBuffer<float> buffer(std::max(channels, 2), blockFrames);
    for (int64_t offset = 0; offset < length; offset += blockFrames)
    {
        const int n = static_cast<int>(std::min<int64_t>(length - offset, blockFrames));
        reader.read(&buffer, 0, n, offset, true, true);
        take->append(buffer.getArrayOfReadPointers(), n);
    }
    return take;
}

struct AudioResolver
{
    juce::ZipFile& zip;
    juce::File scratch;
    const TapeFile::Progress& progress;
    double progressValue = 0.0;
    int references = 0;
    int64_t bytesLeft = audioLimitBytes;
    std::map<juce::String, std::shared_ptr<Take>> cache;

    static bool isValidName(const juce::String& name)
    {
        return name.startsWith("audio/") && ! name.contains("..") && ! name.containsChar('\\') && ! name.containsChar(':');
    }

    // Copies an entry into a scratch file under a name of our own, within the byte budget,
    // asking the progress function between pieces. Empty on success, else the sentence.
    juce::String extract(int index, const juce::File& file, const juce::String& trackName)
    {
        std::unique_ptr<juce::InputStream> in(zip.createStreamForEntry(index));
        juce::FileOutputStream out(file, 65536);
        if (in == nullptr || ! out.openedOk())
            return "Audio is missing from " + trackName + ".";
        std::vector<char> buffer(1 << 16);
        for (;;)
        {
            const int got = in->read(buffer.data(), static_cast<int>(buffer.size()));
            if (got <= 0)
                break;
            bytesLeft -= got;
            if (bytesLeft < 0)
                return "The audio of " + trackName + " could not be read.";
            if (! out.write(buffer.data(), static_cast<size_t>(got)))
                return "Audio is missing from " + trackName + ".";
            if (! answers(progress, progressValue))
                return "Opening was cancelled.";
        }
        out.flush();
        return out.getStatus().wasOk() ? juce::String() : "Audio is missing from " + trackName + ".";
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
            const auto file = scratch.getChildFile(juce::String(cache.size() + 1) + ".wav");
            if (auto message = extract(index, file, trackName); message.isNotEmpty())
                return message;
            auto take = readTake(file);
            file.deleteFile();
            if (take == nullptr)
                return "The audio of " + trackName + " could not be read.";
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
} // namespace

juce::File scratchFolder(const juce::String& kind)
{
    const auto number = juce::String::toHexString(juce::Random::getSystemRandom().nextInt64());
    return juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("Wendloft " + kind + " " + number);
}

std::shared_ptr<Take> readTake(const juce::File& file)
{
    juce::WavAudioFormat wav;
    auto* stream = new juce::FileInputStream(file);
    if (! stream->openedOk())
    {
        delete stream;
        return {};
    }
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(stream, true));
    if (reader == nullptr)
        return {};
    const bool sane = std::isfinite(reader->sampleRate) && reader->sampleRate > 0.0 && reader->sampleRate <= maxTakeRate
                      && reader->numChannels >= 1 && reader->numChannels <= maxEntryChannels && reader->lengthInSamples >= 0;
    if (! sane)
        return {};
    return readWav(*reader, file.getSize());
}

namespace TapeFile
{
juce::String save(const TapeState& tape, const juce::File& target, const Progress& progress)
{
    const auto folder = scratchFolder("save");
    if (! folder.createDirectory())
        return "A temporary folder could not be made.";
    ScratchGuard guard(folder);

    const auto takes = distinctTakes(tape);
    if (const auto sum = storedBytes(takes); sum > audioLimitBytes)
        return "The tape is too big for one file (its takes come to " + juce::File::descriptionOfSizeInBytes(sum)
               + "; a tape file holds 4 GB). Save the tracks as stems instead.";

    const double clips = std::max(tape.clipCount(), 1);
    std::map<const Take*, juce::String> names;
    for (size_t k = 0; k < takes.size(); ++k)
    {
        const auto n = juce::String(k + 1);
        auto share = [&](double done) { return answers(progress, (static_cast<double>(k) + done) / clips * 0.5); };
        if (auto message = writeTakeFile(*takes[k], folder.getChildFile(n + ".wav"), share); message.isNotEmpty())
            return message;
        names[takes[k].get()] = "audio/" + n + ".wav";
    }

    const auto parent = target.getParentDirectory();
    if (! parent.createDirectory())
        return "The folder could not be made: " + parent.getFullPathName();

    const auto part = partFileFor(target);
    part.deleteFile();
    if (auto message = writeArchive(part, folder, takes, describe(tape, names), progress); message.isNotEmpty())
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
    juce::ZipFile zip(file);
    const int descriptionIndex = zip.getIndexOfFileName("tape.xml", false);
    if (descriptionIndex < 0)
        return file.getFileName() + " is not a Wendloft tape.";

    const auto text = readDescription(zip, descriptionIndex);
    if (text.isEmpty() || ! looksSafeToParse(text))
        return file.getFileName() + " could not be read.";
    const auto xml = juce::parseXML(text);
    const auto root = xml != nullptr ? juce::ValueTree::fromXml(*xml) : juce::ValueTree();
    if (! isTapeRoot(root))
        return file.getFileName() + " could not be read.";

    fromTree(root, tape);
    makeNumbersSafe(tape);

    const auto folder = scratchFolder("open");
    if (! folder.createDirectory())
        return "A temporary folder could not be made.";
    ScratchGuard guard(folder);

    if (tape.tracks.size() > static_cast<size_t>(maxTracks))
        return "This tape has too many tracks.";

    AudioResolver resolver { zip, folder, progress, 0.0, 0, audioLimitBytes, {} };
    size_t i = 0;
    for (const auto& element : root)
    {
        if (! element.hasType("Track"))
            continue;
        auto& track = tape.tracks[i++];
        resolver.progressValue = static_cast<double>(i - 1) / static_cast<double>(tape.tracks.size());
        if (auto message = resolver.resolveTrack(element, track); message.isNotEmpty())
            return message;
        if (! answers(progress, static_cast<double>(i) / static_cast<double>(tape.tracks.size())))
            return "Opening was cancelled.";
    }
    return {};
}
} // namespace TapeFile
} // namespace wendloft
