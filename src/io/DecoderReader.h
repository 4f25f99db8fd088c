#pragma once

#include "io/ReadOnlyAudioFormat.h"
#include "platform/FfmpegDecoder.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace wendloft
{
// Whether a decoder reader knows its exact length as it opens, or leaves it for its
// ReaderMeasuringLater::measureLength.
enum class DecoderLength
{
    measuredNow,
    measuredLater,
};

// A reader of 32-bit float samples over FFmpeg's decoder, named `formatName`, whose metadata
// value "codec" names the codec inside: "MP3", "AAC", "ALAC", "CAF" (linear PCM) or "Opus";
// anything else is called "AAC". Null when the stream cannot be decoded within the limits;
// the stream is then deleted when asked.
juce::AudioFormatReader* createDecoderReader(juce::InputStream* stream, bool deleteStreamIfOpeningFails,
                                             const juce::String& formatName, platform::FfmpegDecoder::Limits limits,
                                             DecoderLength length = DecoderLength::measuredNow);
} // namespace wendloft
