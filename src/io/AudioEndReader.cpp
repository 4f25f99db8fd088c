#include "io/AudioEndReader.h"

#include "io/ReadOnlyAudioFormat.h"

#include <algorithm>

namespace wendloft
{
AudioEndReader::AudioEndReader(juce::AudioFormatReader& fileReader, juce::int64 framesToRead)
    : reader(fileReader), length(framesToRead)
{
}

AudioEndReader::Block AudioEndReader::read(float* const* destination, int channels, juce::int64 offset, int n)
{
    const auto block = readBlock(destination, channels, offset, n);
    // Whatever a reader made of a read the disk failed (silence, an early end of its data) is
    // not the file's audio.
    if (readFailureOf(reader).isNotEmpty())
        return { 0, Ending::readFailed };
    return block;
}

AudioEndReader::Block AudioEndReader::readBlock(float* const* destination, int channels, juce::int64 offset, int n)
{
    if (! reader.read(destination, channels, offset, n))
        return readWhatWasDelivered(destination, channels, offset, n);
    // A reader that pads a file claiming more than it holds is stopped at the data's end.
    if (! dataEnd.stillInData(reader, offset + n) && offset + n < length)
        return { n, Ending::cutShort };
    return { n, Ending::notYet };
}

// After a read that failed: the frames it delivered before it stopped, and why it stopped.
// A reader that cannot tell how far a failed read got keeps none of it.
AudioEndReader::Block AudioEndReader::readWhatWasDelivered(float* const* destination, int channels,
                                                           juce::int64 offset, int n)
{
    if (const auto* decoding = dynamic_cast<const ReaderMeasuringLater*>(&reader))
    {
        const auto shortRead = decoding->lastShortRead();
        return { std::clamp(shortRead.framesDelivered, 0, n), shortRead.atDataEnd ? Ending::atDataEnd
                                                                                  : Ending::undecodable };
    }
    // A reader that finds its audio ending sooner than its header said (a FLAC cut off or
    // overwritten) fails that read and shortens its length to where the audio ended: the frames
    // before that point are read again and kept.
    const auto before = (int) std::clamp<juce::int64>(reader.lengthInSamples - offset, 0, n);
    if (before == n)
        return { 0, Ending::undecodable };
    if (before > 0 && ! reader.read(destination, channels, offset, before))
        return { 0, Ending::cutShort };
    return { before, Ending::cutShort };
}
} // namespace wendloft
