/*
 * Defines the MP3 read-only format: both factories pass the stream to createDecoderReader with
 * limits that allow only the mp3 container.
 */
#include "io/Mp3AudioFormat.h"

#include "io/DecoderReader.h"

namespace wendloft
{
namespace
{
const char* const mp3FormatName = "MP3 file";

platform::FfmpegDecoder::Limits mp3Only()
{
    platform::FfmpegDecoder::Limits limits;
    limits.containers = "mp3";
    return limits;
}
} // namespace

Mp3AudioFormat::Mp3AudioFormat() : ReadOnlyAudioFormat(mp3FormatName, ".mp3") {}

Mp3AudioFormat::~Mp3AudioFormat() = default;

juce::AudioFormatReader* Mp3AudioFormat::createReaderFor(juce::InputStream* stream, bool deleteStreamIfOpeningFails)
{
    return createDecoderReader(stream, deleteStreamIfOpeningFails, mp3FormatName, mp3Only());
}

juce::AudioFormatReader* Mp3AudioFormat::createReaderMeasuringLater(juce::InputStream* stream)
{
    // The stream is always deleted if opening fails, and the length is measured later.
    return createDecoderReader(stream, true, mp3FormatName, mp3Only(), DecoderLength::measuredLater);
}
} // namespace wendloft
