/*
 * Tests the settings structs on their own, with no audio: the compressor's automatic makeup gain,
 * the reverb tail length in frames, and clamped() on each struct, which replaces NaN and infinity
 * and pulls out-of-range values to limits.
 */
#include "model/EffectSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace wendloft
{
TEST(EffectSettings, AutoMakeup)
{
    // In these cases a threshold of 0 or -0.04 dB, or a ratio of 1 or below, gives no makeup,
    // while -20 dB at 4:1 gives 7.5 dB.
    const struct
    {
        float threshold, ratio, expected;
    } cases[] = {
        { 0.0f, 4.0f, 0.0f },
        { -0.04f, 4.0f, 0.0f },
        { -20.0f, 4.0f, 7.5f },
        { -20.0f, 1.0f, 0.0f },
        { -20.0f, 0.5f, 0.0f },
    };
    for (const auto& c : cases)
    {
        CompSettings s;
        s.threshold = c.threshold;
        s.ratio = c.ratio;
        EXPECT_FLOAT_EQ(s.autoMakeupDb(), c.expected) << c.threshold << " " << c.ratio;
    }
}

TEST(EffectSettings, ReverbTailUsesTheClampedSettings)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The expected counts follow decay times 1.1 plus pre-delay in seconds. For example, 3.5 s and
    // 30 ms give (3.85 + 0.03) × 48000 = 186240. A near-zero or NaN mix gives 0, NaN or infinite
    // decay give the same count as 3.5 s, and pre-delay is held between 0 and 200 ms.
    const struct
    {
        float mix, decay, preDelay;
        int64_t expected;
    } cases[] = {
        { 0.3f, 3.5f, 30.0f, 186240 },
        { 0.0005f, 3.5f, 30.0f, 0 },
        { 0.3f, -2.0f, 30.0f, static_cast<int64_t>((0.1 * 1.1 + 0.03) * 48000.0) }, // decay acts as 0.1 s
        { 0.3f, 3.5f, -5.0f, static_cast<int64_t>(3.85 * 48000.0) },
        { 0.3f, 3.5f, 500.0f, static_cast<int64_t>((3.85 + 0.2) * 48000.0) },
        { 0.3f, nan, 30.0f, 186240 },
        { 0.3f, inf, 30.0f, 186240 },
        { nan, 3.5f, 30.0f, 0 },
        { 7.0f, 3.5f, 30.0f, 186240 }, // a mix above 1 is full wet, still on
    };
    for (const auto& c : cases)
    {
        ReverbSettings s;
        s.mix = c.mix;
        s.decay = c.decay;
        s.preDelay = c.preDelay;
        EXPECT_EQ(s.tailFrames(48000.0), c.expected) << c.mix << " " << c.decay << " " << c.preDelay;
    }
}

TEST(EffectSettings, ClampedKeepsEveryValueFiniteAndInRange)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each member is deliberately out of range or NaN, so every one must move to the value in the
    // expected struct.
    ReverbSettings reverb { nan, -1.0f, 1e9f, nan, 2.0f, 5.0f, 1e6f, -3.0f };
    const auto r = reverb.clamped();
    EXPECT_EQ(r, (ReverbSettings { 0.0f, 0.0f, 30.0f, 30.0f, 1.0f, 20.0f, 20000.0f, 0.0f }));

    // Here infinity in the last member comes out as 0, and NaN in the first also becomes 0.
    CompSettings comp { nan, -2.0f, 0.0f, 0.0f, std::numeric_limits<float>::infinity() };
    EXPECT_EQ(comp.clamped(), (CompSettings { 0.0f, 1.0f, 0.1f, 1.0f, 0.0f }));

    // Gains of ±500 stop at ±48, the NaN gain becomes 0, and the NaN frequency becomes 1000.
    EqSettings eq { nan, 500.0f, nan, -500.0f, true };
    EXPECT_EQ(eq.clamped(), (EqSettings { 0.0f, 48.0f, 1000.0f, -48.0f, true }));
}
} // namespace wendloft
