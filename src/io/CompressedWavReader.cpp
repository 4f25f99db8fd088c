/*
 * Adds a read-only JUCE format for ADPCM WAV files, decoded through platform::SndfileDecoder into
 * 32-bit float samples. The reader's constructor opens the decoder and marks itself usable only
 * for a WAV with a recognised encoding, one or two channels, and a valid rate and length.
 * createReaderFor hands out usable readers only. readSamples keeps its own frame position, so
 * reads that continue the last one skip seeking, and it decodes in fixed chunks through a stack
 * buffer.
 */
#include "io/CompressedWavReader.h"

#include "io/RiffInfo.h"
#include "platform/SndfileDecoder.h"

#include <algorithm>
#include <array>

namespace wendloft
{
namespace
{
const char* const compressedWavName = "Compressed WAV";
constexpr int chunkFrames = 4096;
// Sizes the interleaved buffer in readSamples, so isUsable must refuse any file with more channels
// than this.
constexpr int maxCompressedChannels = 2;
constexpr double maxSampleRate = 768000.0;

using platform::SndfileDecoder;

class CompressedWavReader : public juce::AudioFormatReader
{
public:
    explicit CompressedWavReader(juce::InputStream* stream) : juce::AudioFormatReader(stream, compressedWavName)
    {
        // On failure, the base-class defaults stay in place and usable stays false.
        decoder = SndfileDecoder::open(*stream);
        if (decoder == nullptr || ! isUsable(*decoder))
            return;
        usable = true;
        sampleRate = decoder->sampleRate();
        numChannels = (unsigned int) decoder->channels();
        lengthInSamples = decoder->totalFrames();
        bitsPerSample = 32;
        usesFloatingPointData = true;
        // The tags, as JUCE's WAV reader hands over those of an uncompressed file.
        metadataValues = riffInfoMetadata(*stream);
        // BatchSources shows this "codec" value in preference to the format name.
        metadataValues.set("codec", decoder->encoding() == SndfileDecoder::Encoding::imaAdpcm
                                        ? "IMA ADPCM" : "Microsoft ADPCM");
    }

    bool isUsable() const noexcept { return usable; }

    bool readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                     juce::int64 startSampleInFile, int numSamples) override
    {
        // Refuses reads on a reader that failed to open, whose decoder may be null.
        if (numSamples < 0 || startSampleInFile < 0 || ! usable)
            return false;
        // position follows the decoder after every chunk, so a read that continues the previous
        // one needs no seek.
        if (startSampleInFile != position)
        {
            if (! decoder->seekToFrame(startSampleInFile))
                return false;
            position = startSampleInFile;
        }
        // Holds 4096 × 2 floats on the stack, enough for one chunk at the channel limit.
        std::array<float, chunkFrames * maxCompressedChannels> interleaved {};
        for (int done = 0; done < numSamples;)
        {
            const int wanted = std::min(chunkFrames, numSamples - done);
            // Example: 10000 frames are decoded as chunks of 4096, 4096 and 1808.
            const int decoded = (int) decoder->readFrames(interleaved.data(), wanted);
            position += decoded;
            scatter(interleaved.data(), decoded, wanted, destChannels, numDestChannels, startOffsetInDestBuffer + done);
            // A short chunk means the data ended. scatter has already zero-filled the rest of that
            // chunk, but later chunks of the request stay unwritten.
            if (decoded < wanted)
                return false;
            done += wanted;
        }
        return true;
    }

private:
    static bool isUsable(const SndfileDecoder& d)
    {
        return d.isWav() && d.encoding() != SndfileDecoder::Encoding::other && d.channels() >= 1
               && d.channels() <= maxCompressedChannels && d.sampleRate() > 0 && d.sampleRate() <= maxSampleRate
               && d.totalFrames() > 0;
    }

    // Writes `wanted` frames to every destination channel: decoded samples where there are
    // some, zeros after them and in channels the file does not have.
    void scatter(const float* interleaved, int decoded, int wanted, int* const* destChannels,
                 int numDestChannels, int offset) const
    {
        const int fileChannels = (int) numChannels;
        for (int c = 0; c < numDestChannels; ++c)
        {
            if (destChannels[c] == nullptr)
                continue;
            // Destination buffers hold floats because usesFloatingPointData is set.
            auto* out = reinterpret_cast<float*>(destChannels[c]) + offset;
            for (int j = 0; j < wanted; ++j)
                out[j] = (j < decoded && c < fileChannels) ? interleaved[j * fileChannels + c] : 0.0f;
        }
    }

    std::unique_ptr<SndfileDecoder> decoder;
    bool usable = false;
    juce::int64 position = 0;
};
} // namespace

CompressedWavFormat::CompressedWavFormat() : ReadOnlyAudioFormat(compressedWavName, ".wav .wave .bwf") {}
CompressedWavFormat::~CompressedWavFormat() = default;

juce::AudioFormatReader* CompressedWavFormat::createReaderFor(juce::InputStream* stream,
                                                              bool deleteStreamIfOpeningFails)
{
    auto reader = std::make_unique<CompressedWavReader>(stream);
    if (reader->isUsable())
        return reader.release();
    // Clearing input keeps the reader's destructor from deleting a stream the caller still owns.
    if (! deleteStreamIfOpeningFails)
        reader->input = nullptr;
    return nullptr;
}

void registerCompressedWav(juce::AudioFormatManager& manager)
{
    manager.registerFormat(new CompressedWavFormat(), false);
}
} // namespace wendloft
