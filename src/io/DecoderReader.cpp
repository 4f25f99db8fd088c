/*
 * Builds JUCE readers over platform::FfmpegDecoder whose length is either known when they open or
 * measured afterwards. createDecoderReader caps the channel count and opens the decoder measured
 * or unmeasured. DecoderReader forwards the measuring calls to the decoder and re-reads
 * lengthInSamples from it. Reads are refused until the length is measured or readBeforeMeasured
 * has been called. Each read records how many frames it got and whether the decoder hit the data
 * end, for lastShortRead.
 */
#include "io/DecoderReader.h"

#include "io/ReadOnlyAudioFormat.h"

#include <algorithm>
#include <array>

namespace wendloft
{
namespace
{
constexpr int maxDecodedChannels = 64;

// Same labels as in CoreAudioReader.cpp: every "pcm_" codec becomes "CAF", and any unlisted codec
// becomes "AAC".
juce::String codecLabel(const juce::String& codec)
{
    if (codec == "mp3")
        return "MP3";
    if (codec == "alac")
        return "ALAC";
    if (codec.startsWith("pcm_"))
        return "CAF";
    if (codec == "opus")
        return "Opus";
    return "AAC";
}

class DecoderReader : public ReaderMeasuringLater
{
public:
    DecoderReader(juce::InputStream* stream, const juce::String& name, std::unique_ptr<platform::FfmpegDecoder> d)
        : ReaderMeasuringLater(stream, name), decoder(std::move(d))
    {
        sampleRate = decoder->sampleRate();
        numChannels = (unsigned int) decoder->channels();
        lengthInSamples = decoder->lengthInFrames();
        bitsPerSample = 32;
        usesFloatingPointData = true;
        metadataValues.set("codec", codecLabel(decoder->codecName()));
    }

    // When the decoder's measuring fails, lengthInSamples keeps its earlier value and false is
    // returned.
    bool measureLength(const std::function<bool()>& keepGoing) override
    {
        if (! decoder->measureLength(keepGoing))
            return false;
        lengthInSamples = decoder->lengthInFrames();
        return true;
    }

    // Sets the flag that lets readSamples run before the length is known.
    void readBeforeMeasured() override
    {
        decoder->readBeforeMeasured();
        readsBeforeMeasured = true;
    }

    // lengthInSamples is re-read from the decoder, so it reflects what the decoder made of the
    // exact value.
    void takeMeasuredLength(juce::int64 exact) override
    {
        decoder->takeMeasuredLength(exact);
        lengthInSamples = decoder->lengthInFrames();
    }

    bool readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                     juce::int64 startSampleInFile, int numSamples) override
    {
        // Reset first, so a refused read never reports an earlier read's result.
        shortRead = {};
        if (numSamples < 0 || startSampleInFile < 0 || ! (decoder->isLengthMeasured() || readsBeforeMeasured))
            return false;
        // A failed seek zeroes the whole request and notes whether the decoder stands at the data
        // end.
        if (startSampleInFile != decoder->position() && ! decoder->seek(startSampleInFile))
        {
            clearFloatChannels(destChannels, numDestChannels, startOffsetInDestBuffer, numSamples);
            shortRead.atDataEnd = decoder->isAtDataEnd();
            return false;
        }
        std::array<float*, maxDecodedChannels> targets {};
        for (int c = 0; c < std::min(numDestChannels, (int) numChannels); ++c)
            if (destChannels[c] != nullptr)
                targets[(size_t) c] = reinterpret_cast<float*>(destChannels[c]) + startOffsetInDestBuffer;
        // Unfilled frames and channels the file lacks are zeroed, as in CoreAudioReader.
        const int got = decoder->read(targets.data(), numSamples);
        clearFloatChannels(destChannels, numDestChannels, startOffsetInDestBuffer + got, numSamples - got);
        for (int c = (int) numChannels; c < numDestChannels; ++c)
            clearFloatChannels(destChannels + c, 1, startOffsetInDestBuffer, got);
        // Records the frame count and the data-end state, so callers can tell a truncated file
        // from a read that stopped early.
        shortRead = { got, decoder->isAtDataEnd() };
        return got == numSamples;
    }

    ShortRead lastShortRead() const override { return shortRead; }

private:
    std::unique_ptr<platform::FfmpegDecoder> decoder;
    bool readsBeforeMeasured = false;
    ShortRead shortRead;
};
} // namespace

juce::AudioFormatReader* createDecoderReader(juce::InputStream* stream, bool deleteStreamIfOpeningFails,
                                             const juce::String& formatName, platform::FfmpegDecoder::Limits limits,
                                             DecoderLength length)
{
    if (stream == nullptr)
        return nullptr;
    // The caller's limit is kept when smaller, but it never exceeds the target array size in
    // readSamples.
    limits.maxChannels = std::min(limits.maxChannels, maxDecodedChannels);
    auto decoder = length == DecoderLength::measuredNow ? platform::FfmpegDecoder::open(*stream, limits)
                                                        : platform::FfmpegDecoder::openUnmeasured(*stream, limits);
    if (decoder != nullptr)
        return new DecoderReader(stream, formatName, std::move(decoder));
    if (deleteStreamIfOpeningFails)
        delete stream;
    return nullptr;
}
} // namespace wendloft
