/*
 * Defines the read-only format for MPEG-4, ADTS, CAF and Opus files and fills a format manager
 * with the program's readable formats. Both reader factories hand the stream to
 * createDecoderReader under the format's name.
 */
#include "io/FfmpegAudioFormat.h"

#include "io/CompressedWavReader.h"
#include "io/DecoderReader.h"
#include "io/Mp3AudioFormat.h"
#include "io/OpusAudioFormat.h"

namespace wendloft
{
namespace
{
// Only shown: no tape file or setting stores a format's name.
const char* const systemFormatName = "System decoder";
} // namespace

FfmpegAudioFormat::FfmpegAudioFormat()
    : ReadOnlyAudioFormat(systemFormatName, ".m4a .aac .mp4 .m4b .caf .opus")
{
}

FfmpegAudioFormat::~FfmpegAudioFormat() = default;

juce::AudioFormatReader* FfmpegAudioFormat::createReaderFor(juce::InputStream* stream,
                                                            bool deleteStreamIfOpeningFails)
{
    // Empty Limits here, where Mp3AudioFormat restricts the container to mp3.
    return createDecoderReader(stream, deleteStreamIfOpeningFails, systemFormatName, {});
}

juce::AudioFormatReader* FfmpegAudioFormat::createReaderMeasuringLater(juce::InputStream* stream)
{
    // The stream is always deleted if opening fails, and the length is measured later.
    return createDecoderReader(stream, true, systemFormatName, {}, DecoderLength::measuredLater);
}

juce::String FfmpegAudioFormat::wildcard()
{
    return "*.m4a;*.aac;*.mp4;*.m4b;*.caf;*.opus";
}

void FfmpegAudioFormat::registerWith(juce::AudioFormatManager& manager)
{
    // Clearing first means a second call rebuilds the list instead of adding duplicates; only WAV
    // is registered as the default.
    manager.clearFormats();
    manager.registerFormat(new juce::WavAudioFormat(), true);
    manager.registerFormat(new juce::AiffAudioFormat(), false);
    manager.registerFormat(new juce::FlacAudioFormat(), false);
    manager.registerFormat(new juce::OggVorbisAudioFormat(), false);
    manager.registerFormat(new OpusAudioFormat(), false);
    manager.registerFormat(new Mp3AudioFormat(), false);
    manager.registerFormat(new FfmpegAudioFormat(), false);
    registerCompressedWav(manager);
}
} // namespace wendloft
