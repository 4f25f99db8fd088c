#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace wendloft::batch
{
// Folds a source of more than two channels into stereo: a left and a right gain for each
// source channel, chosen by the channel's speaker position in the WAV channel mask, scaled
// so that neither side can add up to more than 1; and a name for the layout.
struct Downmix
{
    std::vector<std::pair<float, float>> gains; // (left, right) per source channel
    juce::String label;

    // The WAV speaker mask assumed for a channel count when the source gives none that fits
    // (0 for counts outside 1 to 8).
    static uint32_t usualMask(int channels);

    static Downmix forChannels(int channels, uint32_t speakerMask);

    // Clears left and right for `frames` frames, then adds every source channel that has a
    // gain into them.
    void apply(const float* const* sources, int sourceChannels, int frames, float* left, float* right) const;
};
} // namespace wendloft::batch
