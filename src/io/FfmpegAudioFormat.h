#pragma once

#include "io/ReadOnlyAudioFormat.h"

namespace wendloft
{
// FFmpeg's decoders as one read-only format named "System decoder": MPEG-4, ADTS, CAF and Opus
// files (AAC, Apple Lossless, MP3 in MP4, linear PCM, Opus). Each reader carries the name of
// the codec inside as its metadata value "codec": "MP3", "AAC", "ALAC", "CAF" (linear PCM) or
// "Opus"; anything else is called "AAC".
class FfmpegAudioFormat : public ReadOnlyAudioFormat
{
public:
    FfmpegAudioFormat();
    ~FfmpegAudioFormat() override;

    // Null when the file cannot be decoded.
    juce::AudioFormatReader* createReaderFor(juce::InputStream* stream, bool deleteStreamIfOpeningFails) override;
    // Its exact length takes reading every packet of the file: this one reads it later.
    juce::AudioFormatReader* createReaderMeasuringLater(juce::InputStream* stream) override;

    // "*.m4a;*.aac;*.mp4;*.m4b;*.caf;*.opus"
    static juce::String wildcard();

    // Fills a format manager with the program's list of readable formats, in the order they
    // are asked: WAV (the default), AIFF, FLAC, Ogg Vorbis, Opus, MP3, this format, and last
    // the Compressed WAV format.
    static void registerWith(juce::AudioFormatManager& manager);
};
} // namespace wendloft
