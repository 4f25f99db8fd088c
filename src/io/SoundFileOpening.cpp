#include "io/SoundFileOpening.h"

#include "io/ReadOnlyAudioFormat.h"
#include "platform/FileReadStream.h"
#include "platform/RegularFile.h"

#include <cmath>

namespace wendloft
{
namespace
{
// Readers ask for a few kilobytes at a time (libFLAC, JUCE's WAV reader); the stream's buffer
// turns that into one read system call per megabyte. Every try of a format notes a failed read
// of the file in `failure`.
std::unique_ptr<juce::AudioFormatReader> readerFrom(juce::AudioFormat& format, const juce::File& file, LengthOnOpening length,
                                                    const std::shared_ptr<platform::FileReadStream::Failure>& failure)
{
    auto stream = std::make_unique<platform::FileReadStream>(file, platform::FileReadStream::defaultBufferBytes, failure);
    if (! stream->openedOk())
        return nullptr;
    auto* ownFormat = dynamic_cast<ReadOnlyAudioFormat*>(&format);
    if (length == LengthOnOpening::measuredLater && ownFormat != nullptr)
        return std::unique_ptr<juce::AudioFormatReader>(ownFormat->createReaderMeasuringLater(stream.release()));
    return std::unique_ptr<juce::AudioFormatReader>(format.createReaderFor(stream.release(), true));
}

bool isWaveExtension(const juce::File& file)
{
    return file.getFileExtension().trimCharactersAtStart(".").equalsIgnoreCase("wave");
}

// Extensions no format of the list claims although their files are of a kind one of them
// reads: AIFF-C (uncompressed, JUCE's AIFF reader takes it) and Ogg audio that may hold
// Vorbis, Opus or FLAC. Each is tried with the formats of the extensions it stands for.
juce::StringArray standInExtensions(const juce::File& file)
{
    const auto extension = file.getFileExtension().toLowerCase();
    if (extension == ".aifc")
        return { ".aiff" };
    if (extension == ".oga")
        return { ".ogg", ".opus" };
    return {};
}

bool isWithinLimits(const juce::AudioFormatReader& reader)
{
    return std::isfinite(reader.sampleRate) && reader.sampleRate >= 0
           && reader.sampleRate <= SoundFileLimits::maxSampleRate && reader.numChannels >= 1
           && reader.numChannels <= (unsigned int) SoundFileLimits::maxChannels
           && reader.bitsPerSample <= (unsigned int) SoundFileLimits::maxBitsPerSample;
}

// Where an uncompressed file's frames lie: the layout JUCE's mapped readers keep to themselves
// (where the audio data starts, the bytes of a frame), read without mapping the file, which a
// filesystem may refuse (a network share, a FUSE mount that reads past the page cache).
struct UncompressedLayout : juce::MemoryMappedAudioFormatReader
{
    static juce::int64 framesWithin(const juce::MemoryMappedAudioFormatReader& reader, juce::int64 fileBytes)
    {
        const juce::int64 dataStart = reader.*(&UncompressedLayout::dataChunkStart);
        const int frameBytes = reader.*(&UncompressedLayout::bytesPerFrame);
        return frameBytes > 0 ? (fileBytes - dataStart) / frameBytes : 0;
    }
};

// JUCE's WAV and AIFF readers fill what lies beyond the end of a cut-off file with zeros and
// report success. The file's size shows how many frames it really holds.
juce::int64 framesInUncompressedFile(juce::AudioFormat& format, const juce::File& file, juce::int64 claimed)
{
    std::unique_ptr<juce::MemoryMappedAudioFormatReader> layout(format.createMemoryMappedReader(file));
    if (layout == nullptr || layout->lengthInSamples != claimed)
        return claimed;
    return std::clamp<juce::int64>(UncompressedLayout::framesWithin(*layout, file.getSize()), 0, claimed);
}

bool streamIsAtEnd(juce::InputStream* stream)
{
    if (stream == nullptr)
        return false;
    const auto total = stream->getTotalLength();
    return total >= 0 && stream->getPosition() >= total;
}

// JUCE's FLAC reader, as this build mends it, shortens its length to where its decodable audio
// ends. The end of its file tells nothing more: its decoder may hold minutes of a file's last
// bytes (silence takes a few bytes a frame).
bool findsItsOwnDataEnd(const juce::AudioFormatReader& reader)
{
    static const juce::String flac = juce::FlacAudioFormat().getFormatName();
    return reader.getFormatName() == flac;
}

bool isUncompressedJuceFormat(const juce::AudioFormat& format)
{
    return dynamic_cast<const juce::WavAudioFormat*>(&format) != nullptr
           || dynamic_cast<const juce::AiffAudioFormat*>(&format) != nullptr;
}

// JUCE's WAV and AIFF readers step through their data a whole number of bytes a frame. A header
// whose sample size and channel count make a frame of no whole byte (an AIFF of 0 or 4 bits in
// one channel) would have them divide by zero as they map or read it.
bool framesTakeWholeBytes(const juce::AudioFormat& format, const juce::AudioFormatReader& reader)
{
    return ! isUncompressedJuceFormat(format) || reader.numChannels * reader.bitsPerSample >= 8;
}
} // namespace

OpenedSoundFile openSoundFile(juce::AudioFormatManager& formats, const juce::File& file, LengthOnOpening length)
{
    OpenedSoundFile opened;
    if (! platform::isRegularFile(file))
        return opened;
    const auto failure = std::make_shared<platform::FileReadStream::Failure>();
    const auto tryFormat = [&](juce::AudioFormat& format) {
        if (opened.reader == nullptr && failure->reason().isEmpty())
            opened.reader = readerFrom(format, file, length, failure);
        return opened.reader != nullptr;
    };
    juce::AudioFormat* usedFormat = nullptr;
    for (auto* format : formats)
        if (usedFormat == nullptr && format->canHandleFile(file) && tryFormat(*format))
            usedFormat = format;

    for (const auto& standIn : standInExtensions(file))
        for (auto* format : formats)
            if (usedFormat == nullptr && format->canHandleFile(file.withFileExtension(standIn)) && tryFormat(*format))
                usedFormat = format;

    juce::WavAudioFormat plainWav;
    if (usedFormat == nullptr && isWaveExtension(file) && tryFormat(plainWav))
        usedFormat = &plainWav;

    if (auto reason = failure->reason(); reason.isNotEmpty())
    {
        OpenedSoundFile unread;
        unread.readFailure = reason;
        return unread;
    }
    if (opened.reader == nullptr || ! isWithinLimits(*opened.reader)
        || ! framesTakeWholeBytes(*usedFormat, *opened.reader))
        return {};

    const juce::int64 claimed = std::max<juce::int64>(opened.reader->lengthInSamples, 0);
    opened.framesHeld = isUncompressedJuceFormat(*usedFormat) ? framesInUncompressedFile(*usedFormat, file, claimed)
                                                              : claimed;
    opened.cutShort = opened.framesHeld < claimed;
    return opened;
}

juce::String readFailureOf(const juce::AudioFormatReader& reader)
{
    return platform::FileReadStream::failureOf(reader.input);
}

bool DataEndWatch::stillInData(const juce::AudioFormatReader& reader, juce::int64 readUpTo)
{
    if (readUpTo > reader.lengthInSamples)
        return false;
    if (findsItsOwnDataEnd(reader))
        return true;
    if (endSeenAt < 0 && streamIsAtEnd(reader.input))
        endSeenAt = readUpTo;
    return endSeenAt < 0 || readUpTo - endSeenAt <= framesAllowedAfterEnd;
}
} // namespace wendloft
