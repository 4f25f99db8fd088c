#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace wendloft
{
// Reads Ogg Opus files (always 48 kHz) through libopusfile. Read-only. Its readers publish the
// file's OpusTags under the same metadata keys as JUCE's Ogg Vorbis reader ("id3title", ...).
class OpusAudioFormat : public juce::AudioFormat
{
public:
    OpusAudioFormat();
    ~OpusAudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override { return { 48000 }; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    juce::AudioFormatReader* createReaderFor(juce::InputStream* stream, bool deleteStreamIfOpeningFails) override;
    juce::AudioFormatWriter* createWriterFor(juce::OutputStream*, double, unsigned int, int,
                                             const juce::StringPairArray&, int) override;
    using juce::AudioFormat::createWriterFor;
};
} // namespace wendloft
