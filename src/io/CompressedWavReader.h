#pragma once

#include "io/ReadOnlyAudioFormat.h"

namespace wendloft
{
// Reads WAV files whose audio is Microsoft ADPCM or IMA/DVI ADPCM, which JUCE's WAV format
// cannot decode. Read-only; asked last, after every other format has refused a file.
class CompressedWavFormat : public ReadOnlyAudioFormat
{
public:
    CompressedWavFormat();
    ~CompressedWavFormat() override;

    // Null when the stream is not an ADPCM WAV of one or two channels.
    juce::AudioFormatReader* createReaderFor(juce::InputStream* stream, bool deleteStreamIfOpeningFails) override;
};

// Adds the Compressed WAV format to a format list (not as its default format).
void registerCompressedWav(juce::AudioFormatManager& manager);
} // namespace wendloft
