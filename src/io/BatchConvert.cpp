/*
 * Converts one audio file into a new file of the chosen format. frameSourceFor hands encodeFrames
 * the source's frames: mono and stereo sources as they are, wider sources folded to stereo with a
 * Downmix. The encoder writes into a hidden temporary file in the destination folder. File-level
 * tags are then written into that file, readBack opens it and checks it, and giveName renames it
 * to a free name without replacing anything. SourceEnd is filled while reading and is used
 * afterwards to explain a failure and to set how many frames the check expects.
 */
#include "io/BatchConvert.h"

#include "io/AudioEndReader.h"
#include "io/BatchChannelOrder.h"
#include "io/BatchFileSystem.h"
#include "io/BatchSources.h"
#include "io/DiskReadText.h"
#include "io/SoundFileOpening.h"
#include "io/TagsRead.h"

#include <cmath>
#include <memory>
#include <optional>

namespace wendloft::batch
{
namespace
{
// Starting size of the mix buffer in frames; a larger read request grows it.
constexpr int mixBufferFrames = 16384;
// How many times a rename may find its chosen name already taken before the conversion gives up.
constexpr int renameAttempts = 1000;

// MP3, AAC and both FLAC formats can carry a cover picture; WAV and Ogg outputs cannot.
bool holdsPictures(SaveFormat format)
{
    return format == SaveFormat::mp3 || format == SaveFormat::aac || format == SaveFormat::flac16
           || format == SaveFormat::flac24;
}

// Lossy outputs skip the frame-count check in readBack.
bool isLossyOutput(SaveFormat format)
{
    return format == SaveFormat::mp3 || format == SaveFormat::ogg || format == SaveFormat::aac;
}

// Every format that is neither picture-holding nor Ogg is treated as WAV.
bool isWavOutput(SaveFormat format)
{
    return ! holdsPictures(format) && format != SaveFormat::ogg;
}

// Where reading a source stopped before its length: where its audio ended (the converted file
// ends there too), that its data ends sooner than its header says, or that the disk failed a
// read of it (the system's reason).
struct SourceEnd
{
    // Set only when the reader reports the data ending before the measured length; it then becomes
    // the frame count readBack expects.
    std::optional<juce::int64> audioEndsAt;
    // Overwritten on each read, so only the last read's ending counts.
    bool cutShort = false;
    juce::String readFailure;

    // Why a conversion whose encoding failed did, when its reading did not end as the encoder
    // thinks: "Part of the source could not be read" is said only of damaged data.
    juce::String errorFor(const juce::String& encodeError) const
    {
        // A disk failure takes precedence over a short file, and both take precedence over the
        // encoder's own message.
        if (readFailure.isNotEmpty())
            return diskReadText("It", readFailure);
        return cutShort ? shorterThanHeaderError() : encodeError;
    }
};

// A source of one or two channels goes straight from the reader into the encoder's
// buffers; more channels are read into one mix buffer and folded into stereo. Reading goes as
// far as the file's audio really goes, as when it is loaded, whatever its header or measured
// length claims: `end` tells where and why it stopped short.
FrameSource frameSourceFor(juce::AudioFormatReader& reader, const SourceInfo& info, const Downmix& mixDown,
                           SourceEnd& end)
{
    FrameSource source;
    source.sampleRate = info.sampleRate;
    source.channels = info.multichannel ? 2 : info.channels;
    source.frames = info.length;
    // Captures `end` by reference, so `end` must outlive the returned source; convertFile keeps
    // both in one scope.
    source.endedAt = [&end] { return end.audioEndsAt; };
    // The AudioEndReader is shared, so every copy of this lambda advances the same reading state.
    // The lambda also keeps references to the reader and `end`, so the source must not be read
    // after the reader is released.
    const auto readUpToEnd = [&end, &reader, blocks = std::make_shared<AudioEndReader>(reader, info.length)](
                                 float* const* destination, int channels, juce::int64 start, int count) {
        const auto got = blocks->read(destination, channels, start, count);
        // Frames read up to the data's end are counted. For example, a read starting at 1000 that
        // gets 300 frames before the end records 1300.
        if (got.ending == AudioEndReader::Ending::atDataEnd)
            end.audioEndsAt = start + got.frames;
        end.cutShort = got.ending == AudioEndReader::Ending::cutShort;
        if (got.ending == AudioEndReader::Ending::readFailed)
            end.readFailure = readFailureOf(reader);
        return got;
    };
    if (! info.multichannel)
    {
        source.read = [readUpToEnd, channels = info.channels](juce::int64 start, int count, float* const* destination) {
            // Returning true asks the encoder for more; any ending, including a normal one at the
            // data's end, stops it.
            return readUpToEnd(destination, channels, start, count).ending == AudioEndReader::Ending::notYet;
        };
        return source;
    }
    // One buffer of the source's full channel count receives every block before it is mixed into
    // the encoder's two outputs.
    auto mix = std::make_shared<juce::AudioBuffer<float>>(info.channels, mixBufferFrames);
    auto downmix = std::make_shared<Downmix>(mixDown);
    source.read = [readUpToEnd, mix, downmix, channels = info.channels](juce::int64 start, int count,
                                                                        float* const* destination) {
        // The buffer only grows, so a larger request reallocates it once and later smaller ones
        // reuse it.
        if (count > mix->getNumSamples())
            mix->setSize(channels, count);
        const auto got = readUpToEnd(mix->getArrayOfWritePointers(), channels, start, count);
        // Only frames actually read are mixed, so a short last block leaves the rest of the
        // destination untouched.
        if (got.frames > 0)
            downmix->apply(mix->getArrayOfReadPointers(), channels, got.frames, destination[0], destination[1]);
        return got.ending == AudioEndReader::Ending::notYet;
    };
    return source;
}

// The ".wendloft-part-" marker is what Converter's folder scan uses to pass over these files. A
// new random tag is drawn until no file with that name exists.
juce::File temporaryFileFor(const juce::File& folder, const juce::String& base, const juce::String& extension)
{
    juce::File temporary;
    do
        temporary = folder.getChildFile(base + ".wendloft-part-" + randomTag() + extension);
    while (temporary.exists());
    return temporary;
}

juce::String destinationError(const juce::File& folder)
{
    if (folder.existsAsFile())
        return "The destination is a file, not a folder: " + folder.getFullPathName();
    // A missing destination folder is created; an error is returned only when it is a file or
    // cannot be made.
    if (! folder.isDirectory() && ! folder.createDirectory())
        return "The destination folder could not be made: " + folder.getFullPathName();
    return {};
}

// Writes the file-level tags (WAV and Ogg got theirs from the encoder); its error text.
juce::String writeTags(const juce::File& file, SaveFormat format, const SongTags& tags)
{
    // Ogg and WAV fall to the default, because their encoder already wrote the tags.
    switch (format)
    {
        case SaveFormat::flac16:
        case SaveFormat::flac24: return writeFlacTags(file, tags);
        case SaveFormat::aac: return writeMp4Tags(file, tags);
        case SaveFormat::mp3: return writeId3(file, tags);
        default: return {};
    }
}

struct ReadBack
{
    juce::String error;
    SongTags tags;  // what the converted file's own tag holds
};

// Checks the converted file against the frames that were converted into it: as many as the
// source's audio holds, which can be fewer than its measured length.
ReadBack readBack(juce::AudioFormatManager& formats, const juce::File& file, const FrameSource& source,
                  juce::int64 converted, SaveFormat format)
{
    // The checks run in order and the first one that fails gives the error; tags are read only
    // when all of them pass.
    ReadBack result;
    const auto opened = openSoundFile(formats, file);
    const auto* reader = opened.reader.get();
    if (opened.readFailure.isNotEmpty())
        result.error = diskReadText("The converted file", opened.readFailure);
    else if (reader == nullptr)
        result.error = "The converted file could not be read back.";
    else if (static_cast<int>(reader->numChannels) != source.channels)
        result.error = "The converted file has the wrong number of channels.";
    else if (std::lround(reader->sampleRate) != outputRate(source.sampleRate, format))
        result.error = "The converted file has the wrong sample rate.";
    else if (! isLossyOutput(format) && reader->lengthInSamples != converted)
        result.error = "The converted file is not as long as the original.";
    else
    {
        juce::String tagReadFailure;
        result.tags = readSourceTags(file, reader->metadataValues, &tagReadFailure);
        if (tagReadFailure.isNotEmpty())
            result.error = diskReadText("The converted file", tagReadFailure);
    }
    return result;
}

// The tag notes. A tag counts as kept only when one was written: WAV and Ogg files get the
// values their encoder takes, the other formats the tag read back from the converted file.
void addTagNotes(juce::StringArray& notes, SaveFormat format, const SongTags& tags, const juce::String& tagError,
                 const SongTags& written)
{
    // No notes at all when the source had no tags.
    if (tags.isEmpty())
        return;
    if (tagError.isNotEmpty())
    {
        notes.add("Tags not kept: " + tagError);
        return;
    }
    // For WAV and Ogg, "kept" means the encoder had at least one field to write; the other formats
    // count only what was actually read back.
    bool kept = false;
    if (isWavOutput(format))
        kept = ! riffInfoFor(tags).empty();
    else if (format == SaveFormat::ogg)
        kept = ! vorbisCommentsFor(tags).empty();
    else
        kept = ! written.isEmpty();
    const bool coverKept = holdsPictures(format) && ! written.cover.isEmpty();
    if (kept)
        notes.add(coverKept ? "Tags and cover kept" : "Tags kept");
    // The cover and album-artist notes depend only on the format, so they can appear even when no
    // "kept" note does.
    if (! tags.cover.isEmpty() && ! holdsPictures(format))
        notes.add("the cover is not kept (Wendloft's " + shortName(format) + " files hold no picture)");
    if (tags.albumArtist.isNotEmpty() && ! holdsPictures(format))
        notes.add("album artist not kept");
}

Outcome failure(const juce::String& error, bool cancelled = false)
{
    Outcome outcome;
    outcome.error = error;
    outcome.cancelled = cancelled;
    return outcome;
}

Outcome giveName(const juce::File& temporary, const juce::File& folder, const juce::String& base,
                 const juce::String& extension, const NameTaken& taken, const juce::StringArray& notes)
{
    // freeName is asked again after each lost race, so the `taken` check and the folder are
    // consulted every time.
    auto output = freeName(folder, base, extension, taken);
    for (int attempt = 0; attempt < renameAttempts; ++attempt)
    {
        const auto answer = renameWithoutReplacing(temporary, output);
        if (answer.isEmpty())
        {
            Outcome outcome;
            outcome.output = output;
            outcome.notes = notes.joinIntoString("; ");
            return outcome;
        }
        // Any answer other than "exists" is a real failure; the temporary file is deleted so
        // nothing is left behind.
        if (answer != "exists")
        {
            temporary.deleteFile();
            return failure(answer);
        }
        output = freeName(folder, base, extension, taken);
    }
    temporary.deleteFile();
    return failure("No free name could be found for the converted file.");
}
} // namespace

int outputRate(double sourceRate, SaveFormat format)
{
    // Formats that keep any rate use the source rate rounded to whole hertz.
    return keepsAnySampleRate(format) ? static_cast<int>(std::lround(sourceRate)) : mp3RateFor(sourceRate, format);
}

juce::String rateNote(double sourceRate, SaveFormat format)
{
    if (format != SaveFormat::mp3 && format != SaveFormat::aac)
        return {};
    const int rate = mp3RateFor(sourceRate, format);
    // No note when resampling leaves the rounded rate unchanged.
    if (rate == std::lround(sourceRate))
        return {};
    return "Resampled " + kilohertzText(sourceRate) + " to " + kilohertzText(rate) + " ("
           + (format == SaveFormat::aac ? "AAC takes 44.1 or 48 kHz" : "MP3 takes 32, 44.1 or 48 kHz") + ")";
}

juce::String shortName(SaveFormat format)
{
    switch (format)
    {
        case SaveFormat::mp3: return "MP3";
        case SaveFormat::ogg: return "OGG";
        case SaveFormat::aac: return "M4A";
        case SaveFormat::flac16:
        case SaveFormat::flac24: return "FLAC";
        default: return "WAV";
    }
}

Outcome convertFile(const juce::File& source, const Settings& settings, const NameTaken& taken,
                    const std::function<bool(double)>& progress)
{
    // Each call registers its own format manager, so conversions share no reader state.
    juce::AudioFormatManager formats;
    registerFormats(formats);
    auto opened = openSource(formats, source);
    const auto& info = opened.info;
    if (! info.ok)
        return failure(info.error);
    // A multichannel source is refused before anything is written when mixing down is off.
    if (info.multichannel && ! settings.mixDownToStereo)
        return failure("It has " + juce::String(info.channels)
                       + " channels. Turn on MIX DOWN TO STEREO to mix it to stereo; otherwise it is left out.");
    if (auto error = destinationError(settings.folder); error.isNotEmpty())
        return failure(error);

    const auto format = settings.format;
    const auto extension = extensionFor(format);
    const auto base = safeFileName(source.getFileNameWithoutExtension(), "Converted", extension);
    // The temporary file sits in the destination folder so the final rename stays within one
    // folder.
    const auto temporary = temporaryFileFor(settings.folder, base, extension);

    SaveOptions options;
    options.format = format;
    options.kbps = settings.kbps;
    juce::String tagReadFailure;
    // A tag-read failure fails the whole conversion rather than producing an untagged file.
    options.tags = readSourceTags(source, opened.reader->metadataValues, &tagReadFailure);
    if (tagReadFailure.isNotEmpty())
        return failure(diskReadText("It", tagReadFailure));
    // Dithering is skipped only for integer, lossless sources of at most 16 bits that are not
    // being mixed down; every other source is dithered.
    options.dither = ! (! info.isFloat && ! info.lossy && info.bits <= 16 && ! info.multichannel);

    const auto downmix = info.multichannel ? downmixFor(*opened.reader, source, info) : Downmix {};
    SourceEnd end;
    const auto frames = frameSourceFor(*opened.reader, info, downmix, end);
    const auto encodeError = encodeFrames(frames, temporary, options, progress);
    // The source is closed before tags are written and the result is checked. From here on
    // `frames` is used only for its plain fields, never its read function, which refers to this
    // reader.
    opened.reader.reset();
    if (encodeError.isNotEmpty())
    {
        temporary.deleteFile();
        // A cancel is reported as such, not as a failure with a read or encode reason.
        const bool cancelled = encodeError == cancelledError();
        if (cancelled)
            return failure("Cancelled.", true);
        return failure(end.errorFor(encodeError));
    }

    juce::StringArray notes;
    if (info.multichannel)
        notes.add(juce::String(info.channels) + " channels (" + downmix.label + ") mixed down to stereo");
    if (auto note = rateNote(info.sampleRate, format); note.isNotEmpty())
        notes.add(note);
    // Tags go into the temporary file before readBack, so the check sees them.
    const auto tagError = options.tags.isEmpty() ? juce::String() : writeTags(temporary, format, options.tags);

    // Expects the data's end when reading stopped there, else the measured length.
    const auto checked = readBack(formats, temporary, frames, end.audioEndsAt.value_or(frames.frames), format);
    if (checked.error.isNotEmpty())
    {
        temporary.deleteFile();
        return failure(checked.error);
    }
    // Tag notes come from what was read back, so they describe the file as written.
    addTagNotes(notes, format, options.tags, tagError, checked.tags);
    return giveName(temporary, settings.folder, base, extension, taken, notes);
}
} // namespace wendloft::batch
