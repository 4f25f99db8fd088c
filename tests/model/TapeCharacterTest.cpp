/*
 * Checks TapeCharacter, an in-place mono or stereo effect that delays audio by a centre delay and,
 * as its amount rises, adds asymmetric saturation, tone shaping and a moving delay. prepare(rate)
 * must come before process, which otherwise passes audio through untouched; setAmount clamps its
 * input and reset empties the delay line. Most tests run signals through processInBlocks so
 * results can be compared across block sizes.
 */
#include "model/TapeCharacter.h"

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

// Runs a whole signal through in blocks of `block` frames.
void processInBlocks(TapeCharacter& tape, std::vector<float>& left, std::vector<float>* right, int block)
{
    // The last chunk is shorter: 4000 frames in blocks of 333 give twelve full blocks and a final
    // one of 4.
    const int frames = static_cast<int>(left.size());
    for (int start = 0; start < frames; start += block)
    {
        const int n = std::min(block, frames - start);
        tape.process(left.data() + start, right != nullptr ? right->data() + start : nullptr, n);
    }
}
} // namespace

TEST(TapeCharacter, AtAmountZeroIsAnExactDelayOfFiveMilliseconds)
{
    // Each delay is 5 ms of the rate rounded to the nearest frame: 44100 × 0.005 = 220.5 gives
    // 221, and 22050 × 0.005 = 110.25 gives 110.
    const struct
    {
        double rate;
        int delay;
    } cases[] = { { 48000, 240 }, { 44100, 221 }, { 96000, 480 }, { 22050, 110 } };
    for (const auto& c : cases)
    {
        TapeCharacter tape;
        tape.prepare(c.rate);
        tape.setAmount(0.0f);
        EXPECT_EQ(tape.getCentreDelay(), c.delay) << c.rate;

        const auto in = test::noise(4000, 1.0f);
        auto left = in;
        auto right = test::noise(4000, 1.0f, 9);
        const auto rightIn = right;
        // Blocks of 333 frames divide none of the delays, so reads and writes of the line cross
        // block edges mid-delay.
        processInBlocks(tape, left, &right, 333);
        for (int i = 0; i < 4000; ++i)
        {
            const auto at = static_cast<size_t>(i);
            // The first delay frames come from the empty line and must be exact zeros; exact
            // equality after that means amount zero adds no filtering, saturation or modulation.
            const float expectedLeft = i < c.delay ? 0.0f : in[at - static_cast<size_t>(c.delay)];
            const float expectedRight = i < c.delay ? 0.0f : rightIn[at - static_cast<size_t>(c.delay)];
            ASSERT_EQ(left[at], expectedLeft) << c.rate << " Hz, frame " << i;
            ASSERT_EQ(right[at], expectedRight) << c.rate << " Hz, frame " << i;
        }
    }
}

TEST(TapeCharacter, AmountIsLimited)
{
    const struct
    {
        float given, stored;
    } cases[] = { { 1.5f, 1.0f }, { -1.0f, 0.0f }, { 0.5f, 0.5f }, { nan, 0.0f }, { inf, 0.0f }, { -inf, 0.0f } };
    // Finite amounts are clamped to 0..1, but every non-finite value, +inf included, is stored as
    // 0.
    for (const auto& c : cases)
    {
        TapeCharacter tape;
        tape.setAmount(c.given);
        EXPECT_EQ(tape.getAmount(), c.stored) << c.given;
    }
}

TEST(TapeCharacter, SaturationIsAsymmetricWithASoftKnee)
{
    const struct
    {
        float in, amount, out, tolerance;
    } cases[] = {
        { 0.3f, 1.0f, 0.30225f, 1e-6f }, // below the knee at 0.4: only the polynomial
        { 1.0f, 1.0f, 0.8527f, 1e-4f },
        { -1.0f, 1.0f, -0.8146f, 1e-4f },
        { 0.0f, 1.0f, 0.0f, 0.0f },
        { 0.6f, 0.5f, 0.6f + 0.02f * 0.36f - 0.025f * 0.216f, 1e-6f }, // knee 0.7 at amount 0.5
        { 100.0f, 1.0f, -1.0f, 1e-6f }, // a wild sample stays bounded
    };
    // The expected values fit x + 0.04·a·x² − 0.05·a·x³ below a knee of 1 − 0.6·a: at a = 1, 0.3
    // gives 0.3 + 0.0036 − 0.00135 = 0.30225, and at a = 0.5 the knee moves to 0.7.
    for (const auto& c : cases)
        EXPECT_NEAR(TapeCharacter::saturate(c.in, c.amount), c.out, c.tolerance) << c.in << " at " << c.amount;
}

TEST(TapeCharacter, ToneSectionsFollowTheAmount)
{
    const struct
    {
        float amount;
        double frequency, expectedDb, tolerance;
    } cases[] = {
        { 1.0f, 11000, -3.01, 0.05 },  // top roll-off at 20000 - 9000
        { 0.5f, 15500, -3.01, 0.05 },
        { 1.0f, 90, 1.25, 0.05 },      // head bump: half of 2.5 dB at its corner
        { 1.0f, 30, 2.4, 0.1 },        // nearly all of it below
        { 1.0f, 10, -3.01 + 2.5, 0.1 }, // the infrasound cut's corner
        { 1.0f, 1000, 0.0, 0.05 },
    };
    // −3.01 dB marks a half-power corner: the top roll-off sits at 20000 − 9000 × amount Hz, 15500
    // at half amount, and at 10 Hz the cut's −3.01 dB adds to the nearly full 2.5 dB bump.
    for (const auto& c : cases)
    {
        TapeCharacter tape;
        tape.prepare(48000);
        tape.setAmount(c.amount);
        float sample = 0.0f;
        // The magnitude is read only after a one-sample process call following setAmount.
        tape.process(&sample, nullptr, 1);
        EXPECT_NEAR(test::toDb(tape.toneMagnitudeAt(c.frequency)), c.expectedDb, c.tolerance)
            << c.frequency << " Hz at " << c.amount;
    }
}

TEST(TapeCharacter, SameInputGivesSameOutput)
{
    TapeCharacter a, b;
    for (TapeCharacter* tape : { &a, &b })
    {
        tape->prepare(48000);
        tape->setAmount(1.0f);
    }
    auto leftA = test::sine(220, 48000, 48000, 0.9f);
    auto rightA = test::noise(48000);
    auto leftB = leftA;
    auto rightB = rightA;
    processInBlocks(a, leftA, &rightA, 512);
    // Blocks of 512 and 480 frames must give bit-identical output, so the modulated line's result
    // does not depend on where blocks begin.
    processInBlocks(b, leftB, &rightB, 480);
    EXPECT_EQ(leftA, leftB);
    EXPECT_EQ(rightA, rightB);
    EXPECT_TRUE(test::allFinite(leftA) && test::allFinite(rightA));
}

TEST(TapeCharacter, WowAndFlutterMoveTheSound)
{
    TapeCharacter tape;
    tape.prepare(48000);
    tape.setAmount(1.0f);
    const auto in = test::sine(1000, 48000, 96000, 0.25f);
    auto out = in;
    processInBlocks(tape, out, nullptr, 1024);
    // Compared with the plain 5 ms delay, the modulated output drifts off by more than the
    // tone sections alone could explain, but stays a 1 kHz tone of about the same level.
    double difference = 0.0;
    // 240 frames is the 5 ms centre delay at 48 kHz; the first second is skipped and only the
    // second is compared.
    for (size_t i = 48000; i < 96000; ++i)
        difference = std::max(difference, static_cast<double>(std::abs(out[i] - in[i - 240])));
    EXPECT_GT(difference, 0.02);
    EXPECT_NEAR(test::toDb(test::tailRms(out, 48000) / test::tailRms(in, 48000)), 0.0, 0.5);
}

TEST(TapeCharacter, DoesNothingUntilPrepared)
{
    TapeCharacter tape;
    tape.setAmount(1.0f);
    const auto in = test::noise(512);
    auto left = in;
    auto right = in;
    // Even at full amount, an unprepared processor leaves both channels exactly as given.
    tape.process(left.data(), right.data(), 512);
    EXPECT_EQ(left, in);
    EXPECT_EQ(right, in);
}

TEST(TapeCharacter, MonoMatchesTheLeftOfStereo)
{
    TapeCharacter mono, stereo;
    for (TapeCharacter* tape : { &mono, &stereo })
    {
        tape->prepare(44100);
        tape->setAmount(0.7f);
    }
    auto monoLeft = test::noise(8000);
    auto left = monoLeft;
    auto right = test::noise(8000, 0.5f, 4);
    processInBlocks(mono, monoLeft, nullptr, 256);
    processInBlocks(stereo, left, &right, 256);
    // Only the left channel is compared: a different right signal in the stereo run must not
    // change the left output.
    EXPECT_EQ(monoLeft, left);
}

TEST(TapeCharacter, ResetClearsTheLine)
{
    TapeCharacter tape;
    tape.prepare(48000);
    auto loud = test::noise(1000, 1.0f);
    tape.process(loud.data(), nullptr, 1000);
    tape.reset();
    std::vector<float> silence(240, 0.0f);
    // 240 silent frames at 48 kHz span exactly one centre delay, so any noise left in the line
    // would come out here.
    tape.process(silence.data(), nullptr, 240);
    EXPECT_EQ(silence, std::vector<float>(240, 0.0f));
}
} // namespace wendloft
