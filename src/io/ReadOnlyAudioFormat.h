#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>

namespace wendloft
{
// A format Wendloft decodes itself and never writes: any rate, mono, stereo and more, compressed
// data. Its readers deliver 32-bit float samples.
class ReadOnlyAudioFormat : public juce::AudioFormat
{
public:
    using juce::AudioFormat::AudioFormat;

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    // The format only reads.
    juce::AudioFormatWriter* createWriterFor(juce::OutputStream*, double, unsigned int, int,
                                             const juce::StringPairArray&, int) override
    {
        return nullptr;
    }
    using juce::AudioFormat::createWriterFor;
};

// For the readers of these formats: silences `frames` float samples from `offset` on in each
// destination channel there is.
inline void clearFloatChannels(int* const* destChannels, int numDestChannels, int offset, int frames)
{
    if (frames <= 0)
        return;
    for (int c = 0; c < numDestChannels; ++c)
        if (destChannels[c] != nullptr)
            std::fill_n(reinterpret_cast<float*>(destChannels[c]) + offset, frames, 0.0f);
}
} // namespace wendloft
