#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <functional>

namespace wendloft
{
// A reader opened before its file's exact length is known, so that opening costs only the
// file's headers: lengthInSamples holds the container's estimate (0 when it gives none) until
// measureLength has read the file through. Nothing may be read before that, unless reading
// before the measurement was asked for.
class ReaderMeasuringLater : public juce::AudioFormatReader
{
public:
    using juce::AudioFormatReader::AudioFormatReader;

    // Sets lengthInSamples to the exact length, reading the file through the first time (at the
    // speed of reading the file, not of decoding it); false when the file cannot be read after
    // all, or when `keepGoing`, asked as it reads, answered false.
    virtual bool measureLength(const std::function<bool()>& keepGoing) = 0;
    // Lets reads begin from frame 0 before the length is measured (on another reader of the same
    // file): they deliver what the file holds and fail past the data's end.
    virtual void readBeforeMeasured() = 0;
    // Sets lengthInSamples to the exact length another reader of the same file measured.
    virtual void takeMeasuredLength(juce::int64 exact) = 0;

    // How the last read that failed ended: the frames it delivered before it stopped (the rest
    // of the destination is silence), and whether it stopped because the file's audio ends
    // there, every packet before decoded, rather than at data that would not decode.
    struct ShortRead
    {
        int framesDelivered = 0;
        bool atDataEnd = false;
    };
    virtual ShortRead lastShortRead() const = 0;
};

// A format Wendloft decodes itself and never writes: any rate, mono, stereo and more, compressed
// data. Its readers deliver 32-bit float samples.
class ReadOnlyAudioFormat : public juce::AudioFormat
{
public:
    using juce::AudioFormat::AudioFormat;

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    // A reader that may leave the exact length for later (a ReaderMeasuringLater) where
    // working it out means reading the whole file; the ordinary reader otherwise. Null when the
    // stream cannot be read; the stream is deleted then.
    virtual juce::AudioFormatReader* createReaderMeasuringLater(juce::InputStream* stream)
    {
        return createReaderFor(stream, true);
    }

    // The format only reads.
    juce::AudioFormatWriter* createWriterFor(juce::OutputStream*, double, unsigned int, int,
                                             const juce::StringPairArray&, int) override
    {
        return nullptr;
    }
    using juce::AudioFormat::createWriterFor;
};

// For the readers of these formats: silences `frames` float samples from `offset` on in each
// destination channel there is.
inline void clearFloatChannels(int* const* destChannels, int numDestChannels, int offset, int frames)
{
    if (frames <= 0)
        return;
    for (int c = 0; c < numDestChannels; ++c)
        if (destChannels[c] != nullptr)
            std::fill_n(reinterpret_cast<float*>(destChannels[c]) + offset, frames, 0.0f);
}
} // namespace wendloft
