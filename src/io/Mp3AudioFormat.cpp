#include "io/Mp3AudioFormat.h"

#include "io/DecoderReader.h"

namespace wendloft
{
namespace
{
const char* const mp3FormatName = "MP3 file";
} // namespace

Mp3AudioFormat::Mp3AudioFormat() : ReadOnlyAudioFormat(mp3FormatName, ".mp3") {}

Mp3AudioFormat::~Mp3AudioFormat() = default;

juce::AudioFormatReader* Mp3AudioFormat::createReaderFor(juce::InputStream* stream, bool deleteStreamIfOpeningFails)
{
    platform::FfmpegDecoder::Limits limits;
    limits.containers = "mp3";
    return createDecoderReader(stream, deleteStreamIfOpeningFails, mp3FormatName, limits);
}
} // namespace wendloft
