#pragma once

#include "io/ReadOnlyAudioFormat.h"

namespace wendloft
{
// Reads Ogg Opus files (always 48 kHz) through libopusfile. Read-only. Its readers publish the
// file's OpusTags under the same metadata keys as JUCE's Ogg Vorbis reader ("id3title", ...).
class OpusAudioFormat : public ReadOnlyAudioFormat
{
public:
    OpusAudioFormat();
    ~OpusAudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override { return { 48000 }; }

    juce::AudioFormatReader* createReaderFor(juce::InputStream* stream, bool deleteStreamIfOpeningFails) override;
};
} // namespace wendloft
