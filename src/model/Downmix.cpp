/*
 * Builds the stereo fold-down of a multichannel source. A mask whose bit count does not match the
 * channel count is replaced by the usual one, and source channels are matched to the mask's set
 * bits from the lowest up. Each bit picks a left and right gain, and all pairs are scaled down
 * together. apply then mixes each source channel into the two outputs with its pair.
 */
#include "model/Downmix.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <bit>

namespace wendloft::batch
{
namespace
{
constexpr float minus3dB = 0.707f;
constexpr uint32_t lowFrequencyBit = 0x8;

// Any bit without a case goes to both sides at 0.5; the low-frequency bit goes to neither.
std::pair<float, float> gainsForSpeaker(uint32_t bit)
{
    switch (bit)
    {
        case 0x1: return { 1.0f, 0.0f };
        case 0x2: return { 0.0f, 1.0f };
        case 0x4: return { minus3dB, minus3dB };
        case lowFrequencyBit: return { 0.0f, 0.0f };
        case 0x10:
        case 0x40:
        case 0x200: return { minus3dB, 0.0f };
        case 0x20:
        case 0x80:
        case 0x400: return { 0.0f, minus3dB };
        default: return { 0.5f, 0.5f };
    }
}

// Counts 6 to 8 get a surround name only when the low-frequency bit is set; all other counts
// without a case get a plain count.
juce::String labelFor(int channels, uint32_t mask)
{
    const bool hasLowFrequency = (mask & lowFrequencyBit) != 0;
    switch (channels)
    {
        case 3: return "3.0";
        case 4: return "quad";
        case 5: return "5.0";
        case 6:
            if (hasLowFrequency)
                return "5.1";
            break;
        case 7:
            if (hasLowFrequency)
                return "6.1";
            break;
        case 8:
            if (hasLowFrequency)
                return "7.1";
            break;
        default: break;
    }
    return juce::String(channels) + " channels";
}
} // namespace

uint32_t Downmix::usualMask(int channels)
{
    static constexpr uint32_t usual[] = { 0x1, 0x3, 0x7, 0x33, 0x37, 0x3F, 0x70F, 0x63F };
    // The table is indexed by count minus one.
    return channels >= 1 && channels <= 8 ? usual[channels - 1] : 0;
}

Downmix Downmix::forChannels(int channels, uint32_t speakerMask)
{
    Downmix downmix;
    uint32_t mask = speakerMask;
    if (mask == 0 || std::popcount(mask) != channels)
        mask = usualMask(channels);

    uint32_t left = mask;
    for (int c = 0; c < channels; ++c)
    {
        // Bits run out only when the mask has fewer set bits than there are channels, as with the
        // 0 given for more than 8 channels; the remaining channels go to both sides at 0.5.
        if (left == 0)
        {
            downmix.gains.emplace_back(0.5f, 0.5f);
            continue;
        }
        // Two's complement keeps only the lowest set bit: for left = 0x6, ~left + 1 ends in binary
        // 010, so the AND gives 0x2.
        const uint32_t bit = left & (~left + 1); // lowest set bit
        downmix.gains.push_back(gainsForSpeaker(bit));
        left &= ~bit;
    }

    float sumLeft = 0.0f, sumRight = 0.0f;
    for (const auto& [l, r] : downmix.gains)
    {
        sumLeft += l;
        sumRight += r;
    }
    // The scale only attenuates. With mask 0x3F the left side sums 1 + 0.707 + 0.707 = 2.414, so
    // every gain is multiplied by about 0.414; sums at or below 1 leave the gains unchanged.
    const float scale = 1.0f / std::max(std::max(sumLeft, sumRight), 1.0f);
    for (auto& [l, r] : downmix.gains)
    {
        l *= scale;
        r *= scale;
    }
    downmix.label = labelFor(channels, mask);
    return downmix;
}

void Downmix::apply(const float* const* sources, int sourceChannels, int frames, float* left, float* right) const
{
    if (frames <= 0)
        return;
    std::fill(left, left + frames, 0.0f);
    std::fill(right, right + frames, 0.0f);
    // Source channels beyond the gains, and gains beyond the sources, are ignored; a zero gain
    // skips its add entirely.
    const int used = std::min(sourceChannels, static_cast<int>(gains.size()));
    for (int c = 0; c < used; ++c)
    {
        const auto [gainLeft, gainRight] = gains[static_cast<size_t>(c)];
        if (gainLeft != 0.0f)
            juce::FloatVectorOperations::addWithMultiply(left, sources[c], gainLeft, frames);
        if (gainRight != 0.0f)
            juce::FloatVectorOperations::addWithMultiply(right, sources[c], gainRight, frames);
    }
}
} // namespace wendloft::batch
