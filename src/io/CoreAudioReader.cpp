/*
 * Wraps platform::FfmpegDecoder as a JUCE reader named "System decoder" for MPEG-4, AAC, CAF and
 * Opus files, and builds the program's ordered list of formats. createReaderFor opens the decoder
 * with a channel limit and gives it to a reader that reports 32-bit float data and tags the codec.
 * readSamples seeks only when a request does not follow the decoder's position. It decodes
 * straight into the caller's channels and zero-fills whatever was not produced.
 */
#include "io/CoreAudioReader.h"

#include "io/CompressedWavReader.h"
#include "io/OpusAudioFormat.h"
#include "platform/FfmpegDecoder.h"

#include <algorithm>
#include <array>

namespace wendloft
{
namespace
{
// Only shown: no tape file or setting stores a format's name.
const char* const systemFormatName = "System decoder";
// Caps the decoder's channels and also sizes the target pointer array in readSamples.
constexpr int maxChannels = 64;

// Every "pcm_" codec is labelled "CAF", and any codec not listed here, such as "vorbis", falls
// through to "AAC".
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

class CoreAudioReader : public juce::AudioFormatReader
{
public:
    CoreAudioReader(juce::InputStream* stream, std::unique_ptr<platform::FfmpegDecoder> d)
        : juce::AudioFormatReader(stream, systemFormatName), decoder(std::move(d))
    {
        sampleRate = decoder->sampleRate();
        numChannels = (unsigned int) decoder->channels();
        lengthInSamples = decoder->lengthInFrames();
        bitsPerSample = 32;
        usesFloatingPointData = true;
        metadataValues.set("codec", codecLabel(decoder->codecName()));
    }

    bool readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                     juce::int64 startSampleInFile, int numSamples) override
    {
        if (numSamples < 0 || startSampleInFile < 0)
            return false;
        // A failed seek zeroes all requested samples before returning false.
        if (startSampleInFile != decoder->position() && ! decoder->seek(startSampleInFile))
        {
            clearFloatChannels(destChannels, numDestChannels, startOffsetInDestBuffer, numSamples);
            return false;
        }
        // Entries stay null for destination channels that are null and for file channels the
        // caller has no room for.
        std::array<float*, maxChannels> targets {};
        for (int c = 0; c < std::min(numDestChannels, (int) numChannels); ++c)
            if (destChannels[c] != nullptr)
                targets[(size_t) c] = reinterpret_cast<float*>(destChannels[c]) + startOffsetInDestBuffer;
        const int got = decoder->read(targets.data(), numSamples);
        // Example: asked for 1000 frames and given 600, frames 600–999 of every destination
        // channel are zeroed. Destination channels the file lacks get their first 600 frames
        // zeroed too, so all 1000 frames are defined.
        clearFloatChannels(destChannels, numDestChannels, startOffsetInDestBuffer + got, numSamples - got);
        for (int c = (int) numChannels; c < numDestChannels; ++c)
            clearFloatChannels(destChannels + c, 1, startOffsetInDestBuffer, got);
        return got == numSamples;
    }

private:
    std::unique_ptr<platform::FfmpegDecoder> decoder;
};
} // namespace

MediaFoundationAudioFormat::MediaFoundationAudioFormat()
    : ReadOnlyAudioFormat(systemFormatName, ".m4a .aac .mp4 .m4b .caf .opus")
{
}

MediaFoundationAudioFormat::~MediaFoundationAudioFormat() = default;

juce::AudioFormatReader* MediaFoundationAudioFormat::createReaderFor(juce::InputStream* stream,
                                                                     bool deleteStreamIfOpeningFails)
{
    if (stream == nullptr)
        return nullptr;
    platform::FfmpegDecoder::Limits limits;
    limits.maxChannels = maxChannels;
    if (auto decoder = platform::FfmpegDecoder::open(*stream, limits))
        return new CoreAudioReader(stream, std::move(decoder));
    // On success, the reader owns the stream. On failure, the stream is deleted only when the
    // caller asked for that.
    if (deleteStreamIfOpeningFails)
        delete stream;
    return nullptr;
}

juce::String MediaFoundationAudioFormat::wildcard()
{
    return "*.m4a;*.aac;*.mp4;*.m4b;*.caf;*.opus";
}

void MediaFoundationAudioFormat::registerWith(juce::AudioFormatManager& manager)
{
    // Clearing first means repeated calls never duplicate formats. The registration order is the
    // order the manager holds them in, with WAV as the default (true).
    manager.clearFormats();
    manager.registerFormat(new juce::WavAudioFormat(), true);
    manager.registerFormat(new juce::AiffAudioFormat(), false);
    manager.registerFormat(new juce::FlacAudioFormat(), false);
    manager.registerFormat(new juce::OggVorbisAudioFormat(), false);
    manager.registerFormat(new OpusAudioFormat(), false);
    manager.registerFormat(new juce::MP3AudioFormat(), false);
    manager.registerFormat(new MediaFoundationAudioFormat(), false);
    registerCompressedWav(manager);
}
} // namespace wendloft
