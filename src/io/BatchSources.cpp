/*
 * Decides whether a file handed to the batch converter can be converted, and describes it.
 * openSource first checks that the path is a regular file, then opens it through openSoundFile and
 * passes the reader to describeWithReader. describeWithReader fills SourceInfo from the reader and
 * runs errorOf's checks. Any error leaves ok false and drops the reader. When no reader opens, a
 * second reader from the format manager is used only to judge the header, so a damaged header is
 * reported in place of a generic message. The extension lists feed the dialog wildcard and
 * looksLikeSound.
 */
#include "io/BatchSources.h"

#include "io/DiskReadText.h"
#include "io/FfmpegAudioFormat.h"
#include "io/SoundFileOpening.h"
#include "model/TimeText.h"
#include "platform/RegularFile.h"

#include <array>

namespace wendloft::batch
{
namespace
{
// Stored lower-case with the leading dot, matching getFileExtension().toLowerCase() in the
// callers.
const std::array<const char*, 16> readableExtensions { ".wav", ".wave", ".aif", ".aiff", ".aifc", ".flac",
                                                       ".ogg", ".oga",  ".mp3", ".m4a",  ".aac",  ".mp4",
                                                       ".m4b", ".wma",  ".opus", ".caf" };
// Known sound types without a decoder; errorWithoutReader names them in its message, so ".ape"
// gives "APE files can't be read by Wendloft."
const std::array<const char*, 9> knownUnreadableExtensions { ".ape", ".wv",  ".mka", ".ac3", ".caf",
                                                             ".amr", ".tta", ".mpc", ".dts" };

const char* const goneError = "The file is not there any more.";

// The comparison is exact and case-sensitive, so the extension must already be lower case; an
// empty extension matches no entry.
template <size_t n>
bool contains(const std::array<const char*, n>& list, const juce::String& extension)
{
    for (const auto* entry : list)
        if (extension == entry)
            return true;
    return false;
}

// A "codec" value set by the decoder readers wins. Otherwise JUCE's format name is mapped by
// substring, with "wav" tested first. An unmatched name is cut at its first space, so a name like
// "Foo Audio" gives "Foo".
juce::String formatOf(const juce::AudioFormatReader& reader)
{
    if (reader.metadataValues.containsKey("codec"))
        return reader.metadataValues["codec"];
    const auto name = reader.getFormatName();
    if (name.containsIgnoreCase("wav"))
        return "WAV";
    if (name.containsIgnoreCase("aiff"))
        return "AIFF";
    if (name.containsIgnoreCase("flac"))
        return "FLAC";
    if (name.containsIgnoreCase("ogg"))
        return "OGG";
    if (name.containsIgnoreCase("mp3"))
        return "MP3";
    return name.upToFirstOccurrenceOf(" ", false, false);
}

// Only these labels count as lossy; "FLAC", "ALAC", "CAF" and any other label count as lossless.
// Lossy formats skip the bit depth in describe and the size check in errorOf.
bool isLossyFormat(const juce::String& format)
{
    return format == "MP3" || format == "OGG" || format == "AAC" || format == "WMA" || format == "Opus";
}

// Picks a message from the extension alone when no format opened the file. Opus, WMA and the
// system-decoder containers get their own hints, known unreadable types get a named message, and
// anything else gets the general list of readable types.
juce::String errorWithoutReader(const juce::File& file)
{
    const auto extension = file.getFileExtension().toLowerCase();
    if (extension == ".opus")
        return "This computer could not decode this Opus file. Convert it to WAV, FLAC or Ogg Vorbis first.";
    if (extension == ".wma")
        return "WMA files can't be read on this computer. Convert this file to WAV or FLAC first.";
    if (extension == ".m4a" || extension == ".m4b" || extension == ".aac" || extension == ".mp4" || extension == ".caf")
        return "The system decoder could not decode this file - it may be damaged, or use an unsupported codec.";
    if (contains(knownUnreadableExtensions, extension))
        return extension.substring(1).toUpperCase() + " files can't be read by Wendloft.";
    return "Wendloft can't read this file, or it is damaged. Try WAV, AIFF, FLAC, Ogg Vorbis, MP3 or M4A / AAC / ALAC.";
}

// Empty means convertible. The checks run in order: the header's numbers, then an empty file, then
// whether a lossless WAV or AIFF is big enough for the frames it claims.
juce::String errorOf(const SourceInfo& info, const juce::File& file)
{
    // Channel counts and sample sizes beyond what any reader is asked for count as damage too.
    if (info.channels < 1 || ! (info.sampleRate > 0) || info.sampleRate > 768000
        || info.channels > SoundFileLimits::maxChannels || info.bits > SoundFileLimits::maxBitsPerSample)
        return "The file's header doesn't make sense - it may be damaged.";
    // A zero-length file larger than 4096 bytes is called cut off rather than empty.
    if (info.length < 1)
        return file.getSize() > 4096 ? "It has no audio Wendloft can read - it may be cut off or damaged."
                                     : "It holds no audio.";
    // Example: stereo 16-bit with 1,000,000 frames claims 2 × 1,000,000 × 2 = 4,000,000 bytes. A
    // 3,999,950-byte file passes, because up to 64 bytes short is allowed; a 3,000,000-byte file
    // fails. A 24-bit file counts 3 bytes per sample, since bits / 8 is integer division.
    if (! info.lossy && info.bits > 0 && (info.format == "WAV" || info.format == "AIFF"))
    {
        // Whole bytes per sample; wide products are held in double so no size can wrap.
        const double claimed = double(info.channels) * double(info.length) * double(info.bits / 8);
        if (double(file.getSize()) + 64.0 < claimed)
            return shorterThanHeaderError();
    }
    return {};
}
} // namespace

void registerFormats(juce::AudioFormatManager& formats)
{
    FfmpegAudioFormat::registerWith(formats);
}

// With a null reader, only error and ok are set. Otherwise every field comes from the reader
// before errorOf judges the whole.
SourceInfo describeWithReader(const juce::AudioFormatReader* reader, const juce::File& file)
{
    SourceInfo info;
    if (reader == nullptr)
        info.error = errorWithoutReader(file);
    else
    {
        info.format = formatOf(*reader);
        info.sampleRate = reader->sampleRate;
        info.channels = static_cast<int>(reader->numChannels);
        info.length = reader->lengthInSamples;
        info.bits = static_cast<int>(reader->bitsPerSample);
        info.isFloat = reader->usesFloatingPointData;
        info.lossy = isLossyFormat(info.format);
        info.multichannel = info.channels > 2;
        // A missing or non-numeric ChannelMask parses as 0.
        info.channelMask = static_cast<uint32_t>(reader->metadataValues.getValue("ChannelMask", "0").getLargeIntValue());
        info.error = errorOf(info, file);
    }
    // ok is derived here from error, so every path through this function sets it consistently.
    info.ok = info.error.isEmpty();
    return info;
}

OpenedSource openSource(juce::AudioFormatManager& formats, const juce::File& file)
{
    OpenedSource source;
    // Only a regular file is opened: a pipe or a device in its place would block the reader or
    // feed it without end.
    if (! platform::isRegularFile(file))
    {
        source.info.error = goneError;
        return source;
    }
    auto opened = openSoundFile(formats, file);
    // A failed disk read is reported as a disk problem, and the file's format is never examined.
    if (opened.readFailure.isNotEmpty())
    {
        source.info.error = diskReadText("It", opened.readFailure);
        return source;
    }
    source.reader = std::move(opened.reader);
    if (source.reader != nullptr)
        source.info = describeWithReader(source.reader.get(), file);
    else
    {
        // A header beyond the limits is refused above; a reader of its own says what is wrong
        // with it. Only the header is looked at.
        std::unique_ptr<juce::AudioFormatReader> header(formats.createReaderFor(file));
        source.info = describeWithReader(header.get(), file);
        // When even the header looks sound, the extension-based message from errorWithoutReader
        // replaces it, so ok always ends false on this path.
        if (source.info.ok)
            source.info = describeWithReader(nullptr, file);
    }
    // A rejected file never comes back with a reader, so callers may rely on either reader or
    // info.ok.
    if (! source.info.ok)
        source.reader.reset();
    return source;
}

SourceInfo inspect(const juce::File& file)
{
    // A vanished file is answered before any format manager is built.
    if (! platform::isRegularFile(file))
    {
        SourceInfo gone;
        gone.error = goneError;
        return gone;
    }
    juce::AudioFormatManager formats;
    registerFormats(formats);
    return openSource(formats, file).info;
}

// Two decimals are formatted, then trailing zeros and a bare point are trimmed: 88200 gives
// "88.20" and then "88.2", and 96000 gives "96.00", "96." and then "96".
juce::String kilohertzText(double sampleRate)
{
    auto text = juce::String(sampleRate / 1000.0, 2);
    if (text.containsChar('.'))
        text = text.trimCharactersAtEnd("0").trimCharactersAtEnd(".");
    return text + " kHz";
}

// The bit depth appears only for lossless formats with a known depth. The duration is left out
// when the rate is not positive, so there is no division by zero.
juce::String SourceInfo::describe() const
{
    auto text = format;
    if (! lossy && bits > 0)
        text << " " << bits << (isFloat ? "-bit float" : "-bit");
    text << ", " << kilohertzText(sampleRate) << ", ";
    text << (channels == 1 ? juce::String("mono") : channels == 2 ? juce::String("stereo")
                                                                 : juce::String(channels) + " channels");
    if (sampleRate > 0)
        text << ", " << formatTime(static_cast<double>(length) / sampleRate, false);
    return text;
}

juce::String shorterThanHeaderError()
{
    return "It is shorter than its header says - it has been cut off or damaged.";
}

juce::String readableWildcard()
{
    juce::StringArray patterns;
    for (const auto* extension : readableExtensions)
        patterns.add(juce::String("*") + extension);
    return patterns.joinIntoString(";");
}

// Judged by the name only; the file is never opened. Known unreadable types also count.
bool looksLikeSound(const juce::File& file)
{
    const auto extension = file.getFileExtension().toLowerCase();
    return contains(readableExtensions, extension) || contains(knownUnreadableExtensions, extension);
}

bool needsOpusCodec(const juce::String&)
{
    return false;
}

juce::String opusCodecStoreUrl()
{
    return {};
}
} // namespace wendloft::batch
