#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace wendloft
{
// The system decoders as one read-only format named "macOS audio": MPEG-4 and Core Audio
// containers (AAC, Apple Lossless, MP3 in MP4, CAF, Opus). Each reader carries the name of the
// codec inside as its metadata value "codec": "MP3", "AAC", "ALAC", "CAF" (linear PCM) or
// "Opus"; anything else is called "AAC".
class MediaFoundationAudioFormat : public juce::AudioFormat
{
public:
    MediaFoundationAudioFormat();
    ~MediaFoundationAudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    // Null when the file cannot be decoded.
    juce::AudioFormatReader* createReaderFor(juce::InputStream* stream, bool deleteStreamIfOpeningFails) override;
    juce::AudioFormatWriter* createWriterFor(juce::OutputStream*, double, unsigned int, int,
                                             const juce::StringPairArray&, int) override;
    using juce::AudioFormat::createWriterFor;

    // "*.m4a;*.aac;*.mp4;*.m4b;*.caf;*.opus"
    static juce::String wildcard();

    // Fills a format manager with the program's list of readable formats, in the order they
    // are asked: WAV (the default), AIFF, FLAC, Ogg Vorbis, Opus, MP3, this format, and last
    // the Compressed WAV format.
    static void registerWith(juce::AudioFormatManager& manager);
};
} // namespace wendloft
