/*
 * Tests the compressor's static curve, its settled gain with automatic make-up, the off states,
 * its time-constant floors and stereo linking. It also checks that non-finite settings and samples
 * leave the envelope finite, that output stays within 100 dB of a double-precision reference, and
 * that reset clears the envelope. compWith builds settings from a few values. square gives a
 * steady signal whose absolute level never changes. settledGainDb runs one second of it through a
 * prepared compressor and reads the gain from the last sample.
 */
#include "model/Compressor.h"

#include "EffectSignals.h"
#include "support/NonFinite.h"

#include <gtest/gtest.h>

#include <limits>

namespace wendloft
{
namespace
{
using test::inf;
using test::nan;

CompSettings compWith(float threshold, float ratio, float attack = 10, float release = 150, float makeup = 0)
{
    CompSettings s;
    s.threshold = threshold;
    s.ratio = ratio;
    s.attack = attack;
    s.release = release;
    s.makeup = makeup;
    return s;
}

std::vector<float> square(int frames, float level)
{
    std::vector<float> samples(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        samples[static_cast<size_t>(i)] = (i / 24) % 2 == 0 ? level : -level;
    return samples;
}

// Output over input in dB at the end of one second of a steady square wave.
double settledGainDb(Compressor& compressor, float level)
{
    const int frames = 48000;
    const auto in = square(frames, level);
    auto left = in;
    auto right = in;
    compressor.process(left.data(), right.data(), frames);
    // Identical channels must get the same gain.
    EXPECT_EQ(left, right);
    return test::toDb(std::abs(left.back() / in.back()));
}
} // namespace

TEST(Compressor, StaticCurveHasASixDbSoftKnee)
{
    const struct
    {
        // The knee follows slope * (over + 3)^2 / 12 for over between -3 and 3 dB. At the
        // threshold with 4:1 that is 0.75 * 9 / 12 = 0.5625. At 3 dB over it is 0.75 * 36 / 12 =
        // 2.25, which equals 0.75 * 3 on the straight line.
        float threshold, ratio, levelDb, expectedDb;
    } cases[] = {
        { -20, 4, 0, 15.0f },      // 20 dB over at 4:1
        { -20, 4, -20, 0.5625f },  // at the threshold: (3^2 / 12) x 0.75
        { -20, 4, -23, 0.0f },     // 3 dB below: the knee starts
        { -20, 4, -17, 2.25f },    // 3 dB above: the knee meets the straight line
        { -20, 4, -40, 0.0f },
        { -20, 0.5f, 0, 0.0f },    // ratio below 1 acts as 1
        { -20, 1, 0, 0.0f },
        { 0, 4, 10, 0.0f },        // threshold 0: off
        { -0.04f, 4, 10, 0.0f },   // above -0.05 dB: off
        { -10, 2, 0, 5.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR(Compressor::gainReductionDb(compWith(c.threshold, c.ratio), c.levelDb), c.expectedDb, 1e-5)
            << c.threshold << " dB, " << c.ratio << ":1 at " << c.levelDb << " dB";
}

TEST(Compressor, SettlesAtTheCurveMinusItsMakeUp)
{
    const struct
    {
        CompSettings settings;
        float level;
        // In every case the automatic make-up is half the reduction the curve gives at 0 dB: 7.5
        // of 15, 2.5 of 5, and 10 of 20 for -30 dB at 3:1.
        double expectedDb, reductionDb;
    } cases[] = {
        { compWith(-20, 4), 1.0f, -7.5, 15.0 },             // 15 dB down, 7.5 dB automatic make-up
        { compWith(-20, 4, 10, 150, 2), 1.0f, -5.5, 15.0 }, // plus 2 dB of make-up
        { compWith(-10, 2), 1.0f, -2.5, 5.0 },
        { compWith(-20, 0.5f), 1.0f, 0.0, 0.0 },            // acts as 1:1: no reduction, no make-up
        { compWith(-30, 3), 0.001f, 10.0, 0.0 },            // -60 dB: below the knee, make-up only
    };
    for (const auto& c : cases)
    {
        Compressor compressor;
        compressor.prepare(48000);
        compressor.setSettings(c.settings);
        EXPECT_NEAR(settledGainDb(compressor, c.level), c.expectedDb, 0.01) << c.settings.threshold;
        EXPECT_NEAR(compressor.getGainReduction(), c.reductionDb, 0.01) << c.settings.threshold;
    }
}

TEST(Compressor, OffLeavesTheAudioUntouched)
{
    // NaN is among the thresholds that must turn the compressor off.
    for (float threshold : { 0.0f, -0.04f, 6.0f, nan })
    {
        Compressor compressor;
        compressor.prepare(48000);
        compressor.setSettings(compWith(-20, 4));
        auto warm = square(4800, 1.0f);
        compressor.process(warm.data(), nullptr, 4800);
        // A reduction is built up first, so turning the compressor off must also clear a held
        // envelope.
        ASSERT_GT(compressor.getGainReduction(), 1.0f);

        compressor.setSettings(compWith(threshold, 4));
        const auto in = test::noise(4800, 1.0f);
        auto left = in;
        auto right = in;
        compressor.process(left.data(), right.data(), 4800);
        EXPECT_EQ(left, in) << threshold;
        EXPECT_EQ(right, in) << threshold;
        // The gain reduction must read exactly 0 once the compressor is off.
        EXPECT_EQ(compressor.getGainReduction(), 0.0f) << threshold;
    }
}

TEST(Compressor, TimeConstantsHaveFloors)
{
    const struct
    {
        CompSettings given, actsAs;
    } cases[] = {
        { compWith(-20, 4, 0, 150), compWith(-20, 4, 0.1f, 150) },
        { compWith(-20, 4, -5, 150), compWith(-20, 4, 0.1f, 150) },
        { compWith(-20, 4, 10, 0), compWith(-20, 4, 10, 1) },
        { compWith(-20, 4, nan, inf), compWith(-20, 4, 10, 150) },
    };
    const auto in = test::noise(9600, 1.0f);
    for (const auto& c : cases)
    {
        std::vector<float> outputs[2];
        int i = 0;
        for (const CompSettings& settings : { c.given, c.actsAs })
        {
            Compressor compressor;
            compressor.prepare(48000);
            compressor.setSettings(settings);
            outputs[i] = in;
            compressor.process(outputs[i].data(), nullptr, 9600);
            ++i;
        }
        // Matching outputs bit for bit show that the given settings act exactly as the
        // substitutes.
        EXPECT_EQ(outputs[0], outputs[1]) << c.given.attack << " / " << c.given.release;
    }
}

TEST(Compressor, StereoIsLinkedAndMonoUsesItsOwnLevel)
{
    Compressor stereo, mono;
    // Fast times, 1 ms attack and 50 ms release, let the envelope settle within 4800 frames.
    for (Compressor* c : { &stereo, &mono })
    {
        c->prepare(48000);
        c->setSettings(compWith(-20, 4, 1, 50));
    }
    const auto loud = square(4800, 1.0f);
    const auto quiet = square(4800, 0.01f);

    auto left = loud;
    auto right = quiet;
    stereo.process(left.data(), right.data(), 4800);
    for (size_t i = 0; i < loud.size(); i += 97)
        EXPECT_FLOAT_EQ(left[i] / loud[i], right[i] / quiet[i]) << "the quiet side gets the loud side's gain";
    // The quiet side gets the loud side's 15 dB reduction plus 7.5 dB of make-up: -7.5 dB.
    EXPECT_NEAR(test::toDb(std::abs(right.back() / quiet.back())), -7.5, 0.05);

    auto alone = quiet;
    mono.process(alone.data(), nullptr, 4800);
    // A 0.01 square is -40 dB, below the knee, so only the +7.5 dB make-up applies.
    EXPECT_NEAR(test::toDb(std::abs(alone.back() / quiet.back())), 7.5, 0.05) << "-40 dB alone: make-up only";
}

TEST(Compressor, BadSettingsNeverReachTheEnvelope)
{
    const CompSettings bad[] = {
        compWith(nan, nan, nan, nan, nan),
        compWith(-inf, inf, -inf, inf, inf),
        compWith(-1e30f, 1e30f, 1e30f, 1e30f, 1e30f),
        compWith(-1e30f, 4, 10, 150, -1e30f),
    };
    for (const auto& settings : bad)
    {
        Compressor compressor;
        compressor.prepare(48000);
        compressor.setSettings(settings);
        auto left = test::noise(4800, 1.0f);
        // The right channel uses a different noise argument from the left.
        auto right = test::noise(4800, 1.0f, 5);
        compressor.process(left.data(), right.data(), 4800);
        EXPECT_TRUE(test::allFinite(left) && test::allFinite(right));
        EXPECT_TRUE(std::isfinite(compressor.getGainReduction()));

        // A limited setting may still hold a deep reduction; let it release first.
        compressor.setSettings(compWith(-20, 4));
        // The first second lets a deep reduction left by the extreme settings release. Only the
        // second second is measured.
        settledGainDb(compressor, 1.0f);
        EXPECT_NEAR(settledGainDb(compressor, 1.0f), -7.5, 0.01);
    }
}

TEST(Compressor, NanOrInfiniteSamplesDoNotPoisonTheEnvelope)
{
    for (const float bad : { nan, inf, -inf })
    {
        Compressor compressor;
        compressor.prepare(48000);
        compressor.setSettings(compWith(-20, 4));
        auto left = square(480, 1.0f);
        auto right = left;
        left[100] = bad;
        right[200] = bad;
        compressor.process(left.data(), right.data(), 480);
        EXPECT_TRUE(std::isfinite(compressor.getGainReduction())) << bad;
        // After a NaN or infinite sample, a steady input must still settle at -7.5 dB.
        EXPECT_NEAR(settledGainDb(compressor, 1.0f), -7.5, 0.01) << bad;
    }
}

// The compressor works out levels and gains with float logarithms and exponentials of a few
// units in the last place. Against the same curve and envelope in double precision, its
// output stays more than 100 dB below the signal, sample by sample.
TEST(Compressor, FollowsTheExactCurveToWithinAHundredDecibels)
{
    struct Case
    {
        CompSettings settings;
        float amplitude;
    };
    const Case cases[] = {
        { compWith(-6, 2), 1.0f },         { compWith(-18, 4), 0.5f },
        { compWith(-40, 20, 1, 50), 0.8f }, { compWith(-30, 3, 30, 500, 6), 0.05f },
    };
    constexpr double rate = 48000;
    for (const auto& c : cases)
    {
        auto left = test::noise(12000, c.amplitude);
        auto right = test::sine(330.0, rate, 12000, 0.5f * c.amplitude);
        // Frames 6000 to 9000 are 40 dB quieter, to exercise release and levels below the knee.
        for (size_t i = 6000; i < 9000; ++i)
            left[i] *= 0.01f; // a quiet stretch: release, and levels below the knee
        const auto inLeft = left;
        const auto inRight = right;
        Compressor compressor;
        compressor.prepare(rate);
        compressor.setSettings(c.settings);
        // Processing in blocks of 500 checks that the envelope carries over between calls.
        for (size_t at = 0; at < left.size(); at += 500)
            compressor.process(left.data() + at, right.data() + at, 500);

        // The reference uses the settings as the compressor holds them after setSettings, not the
        // values given.
        const CompSettings& s = compressor.getSettings();
        const double slope = 1.0 - 1.0 / s.ratio;
        const double makeupDb = s.autoMakeupDb() + s.makeup;
        // The coefficients are rounded to float, so the reference differs from the compressor only
        // in its level and gain arithmetic.
        const auto coefficient = [&](double ms) { return static_cast<float>(std::exp(-1.0 / (ms * 0.001 * rate))); };
        const double attack = coefficient(s.attack), release = coefficient(s.release);
        double envelope = 0.0, worstDb = -400.0;
        for (size_t i = 0; i < left.size(); ++i)
        {
            const double level = std::max(std::abs(inLeft[i]), std::abs(inRight[i]));
            // Levels at or below 1e-6 count as -120 dB, which keeps the log finite on silence.
            const double over = (level > 1e-6 ? 20.0 * std::log10(level) : -120.0) - s.threshold;
            const double target = over <= -3.0 ? 0.0 : over >= 3.0 ? slope * over : slope * (over + 3.0) * (over + 3.0) / 12.0;
            // The envelope moves toward the target by one pole, with the attack coefficient while
            // the target is above it and the release coefficient otherwise.
            envelope = (envelope - target) * (target > envelope ? attack : release) + target;
            const double gain = std::pow(10.0, (makeupDb - envelope) / 20.0);
            for (const auto& [out, in] : { std::pair(left[i], inLeft[i]), std::pair(right[i], inRight[i]) })
                if (in != 0.0f)
                    worstDb = std::max(worstDb, test::toDb(std::abs(out - in * gain) / std::abs(in * gain)));
        }
        EXPECT_LT(worstDb, -100.0) << s.threshold << " dB, " << s.ratio << ":1";
    }
}

TEST(Compressor, ResetClearsTheEnvelope)
{
    Compressor compressor;
    compressor.prepare(48000);
    // A 1000 ms release would leave reduction lingering for a long time if reset did not clear it.
    compressor.setSettings(compWith(-20, 4, 10, 1000));
    auto loud = square(48000, 1.0f);
    compressor.process(loud.data(), nullptr, 48000);
    compressor.reset();
    EXPECT_EQ(compressor.getGainReduction(), 0.0f);
    auto quiet = square(1, 0.001f);
    compressor.process(quiet.data(), nullptr, 1);
    // A single -60 dB sample after reset gets only the +7.5 dB make-up.
    EXPECT_NEAR(test::toDb(quiet[0] / 0.001f), 7.5, 0.01) << "no reduction left over from before";
}
} // namespace wendloft
