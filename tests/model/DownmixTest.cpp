/*
 * Checks the stereo downmix that Downmix::forChannels picks for a channel count and an optional
 * channel mask, and how apply mixes source channels with it. Each gains entry is a left/right pair
 * for one source channel. In each usual layout the expected gains add up to 1.0 per side, so a
 * full-scale signal on every channel stays at full scale. A mask is used only when its set bits
 * match the channel count; otherwise the layout for the count alone is chosen.
 */
#include "model/Downmix.h"

#include <gtest/gtest.h>

namespace wendloft::batch
{
namespace
{
// Compares gain pairs within 0.001 so rounded expectations such as 0.414 match; the size check
// comes first because the loop indexes both vectors.
void expectGains(const Downmix& downmix, const std::vector<std::pair<float, float>>& expected)
{
    ASSERT_EQ(downmix.gains.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_NEAR(downmix.gains[i].first, expected[i].first, 0.001f) << "channel " << i;
        EXPECT_NEAR(downmix.gains[i].second, expected[i].second, 0.001f) << "channel " << i;
    }
}
} // namespace

TEST(Downmix, UsualLayoutsAndTheirNames)
{
    const Downmix quad = Downmix::forChannels(4, 0);
    // Front channels get 0.586 and rear ones 0.414, so each side sums to 1.0.
    expectGains(quad, { { 0.586f, 0 }, { 0, 0.586f }, { 0.414f, 0 }, { 0, 0.414f } });
    EXPECT_EQ(quad.label, "quad");

    const Downmix surround = Downmix::forChannels(6, 0);
    // The left side takes front left 0.414, centre 0.293 and side left 0.293, again 1.0; the
    // fourth channel, the LFE, feeds neither side.
    expectGains(surround, { { 0.414f, 0 }, { 0, 0.414f }, { 0.293f, 0.293f }, { 0, 0 }, { 0.293f, 0 }, { 0, 0.293f } });
    EXPECT_EQ(surround.label, "5.1");

    EXPECT_EQ(Downmix::forChannels(3, 0).label, "3.0");
    EXPECT_EQ(Downmix::forChannels(5, 0).label, "5.0");
    EXPECT_EQ(Downmix::forChannels(7, 0).label, "6.1");
    EXPECT_EQ(Downmix::forChannels(8, 0).label, "7.1");
}

TEST(Downmix, UsesAMaskOnlyWhenItFitsTheChannelCount)
{
    // Six bits: front left, right, centre, LFE, side left, side right.
    const Downmix sides = Downmix::forChannels(6, 0x60F);
    // 0x60F sets bits 0 to 3, 9 and 10, six bits for six channels, and gives the same gains as the
    // usual 5.1 layout.
    expectGains(sides, { { 0.414f, 0 }, { 0, 0.414f }, { 0.293f, 0.293f }, { 0, 0 }, { 0.293f, 0 }, { 0, 0.293f } });
    EXPECT_EQ(sides.label, "5.1");

    // A two-bit mask on six channels is ignored in favour of the usual layout.
    const Downmix ignored = Downmix::forChannels(6, 0x3);
    // Mask 0x3 sets two bits for six channels, so the gains must equal those with no mask. The
    // mask 0x237 further down also sets six bits but leaves bit 3 clear, which is the LFE bit in
    // 0x60F.
    const Downmix usual = Downmix::forChannels(6, 0);
    EXPECT_EQ(ignored.gains, usual.gains);

    // Six channels without an LFE bit are not called 5.1.
    EXPECT_EQ(Downmix::forChannels(6, 0x237).label, "6 channels");
}

TEST(Downmix, CountsWithoutAUsualLayoutShareEvenly)
{
    const Downmix ten = Downmix::forChannels(10, 0);
    ASSERT_EQ(ten.gains.size(), 10u);
    for (const auto& gain : ten.gains)
    {
        // With no layout for ten channels, each one gets 1/10 on each side.
        EXPECT_FLOAT_EQ(gain.first, 0.1f);
        EXPECT_FLOAT_EQ(gain.second, 0.1f);
    }
    EXPECT_EQ(ten.label, "10 channels");
    EXPECT_TRUE(Downmix::forChannels(0, 0).gains.empty());
}

TEST(Downmix, AppliesGainsAndNeverAddsUpToMoreThanFullScale)
{
    const Downmix surround = Downmix::forChannels(6, 0);
    std::vector<std::vector<float>> channels(6, std::vector<float>(4, 1.0f));
    std::vector<const float*> sources;
    for (auto& c : channels)
        sources.push_back(c.data());
    // The outputs start at 9, so the checks show that apply overwrites them rather than adding to
    // them; with all six inputs at 1.0, each side comes to the sum of its gains.
    float left[4] = { 9, 9, 9, 9 }, right[4] = { 9, 9, 9, 9 };
    surround.apply(sources.data(), 6, 4, left, right);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_NEAR(left[i], 1.0f, 1e-5f);
        EXPECT_NEAR(right[i], 1.0f, 1e-5f);
    }

    // Fewer source channels than gains: only those present are mixed.
    surround.apply(sources.data(), 1, 4, left, right);
    // Only channel 0 is read, giving its left gain 0.414 and nothing on the right.
    EXPECT_NEAR(left[0], 0.414f, 0.001f);
    EXPECT_EQ(right[0], 0.0f);
}
} // namespace wendloft::batch
