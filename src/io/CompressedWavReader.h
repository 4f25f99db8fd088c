#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace wendloft
{
// Reads WAV files whose audio is Microsoft ADPCM or IMA/DVI ADPCM, which JUCE's WAV format
// cannot decode. Read-only; asked last, after every other format has refused a file.
class CompressedWavFormat : public juce::AudioFormat
{
public:
    CompressedWavFormat();
    ~CompressedWavFormat() override;

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    // Null when the stream is not an ADPCM WAV of one or two channels.
    juce::AudioFormatReader* createReaderFor(juce::InputStream* stream, bool deleteStreamIfOpeningFails) override;
    // The format only reads.
    juce::AudioFormatWriter* createWriterFor(juce::OutputStream*, double, unsigned int, int,
                                             const juce::StringPairArray&, int) override;
    using juce::AudioFormat::createWriterFor;
};

// Adds the Compressed WAV format to a format list (not as its default format).
void registerCompressedWav(juce::AudioFormatManager& manager);
} // namespace wendloft
