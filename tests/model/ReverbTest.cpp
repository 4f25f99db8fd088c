/*
 * Tests of the stereo reverb. Each test either builds its own Reverb or calls run(), and follows
 * the same order: prepare with a rate, then setSettings, then process in place. reverbWith and
 * impulses build the inputs and settings. The tests cover delay lengths derived from the rate, the
 * tail length and pre-delay after clamping, a bit-exact dry path while off, the dry/wet balance
 * and stereo width, how out-of-range or non-finite settings behave, block-size independence,
 * interleaved instances, reset, and use before prepare.
 */
#include "model/Reverb.h"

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

// Only mix, decay (seconds) and pre-delay (milliseconds) are set here; every other field keeps the
// ReverbSettings default. The defaults 3.5 s and 30 ms give the 186240-frame tail and 1440-frame
// pre-delay expected at 48 kHz below.
ReverbSettings reverbWith(float mix, float decay = 3.5f, float preDelay = 30.0f)
{
    ReverbSettings s;
    s.mix = mix;
    s.decay = decay;
    s.preDelay = preDelay;
    return s;
}

struct Stereo
{
    std::vector<float> left, right;
};

// The input is taken by value and processed in place, so the caller's buffers stay untouched and
// can feed a second run for comparison. The last block is cut short: 6000 frames in blocks of 512
// gives 11 full blocks and one of 368.
Stereo run(const ReverbSettings& settings, Stereo in, double rate = 48000, int block = 512)
{
    Reverb reverb;
    reverb.prepare(rate);
    reverb.setSettings(settings);
    const int frames = static_cast<int>(in.left.size());
    for (int start = 0; start < frames; start += block)
        reverb.process(in.left.data() + start, in.right.data() + start, std::min(block, frames - start));
    return in;
}

// The right channel's impulse is at half level, which is why the tests expect out.right[0] to be
// 0.5 × the left.
Stereo impulses(int frames)
{
    return { test::impulse(frames), test::impulse(frames, 0.5f) };
}
} // namespace

// At 48 kHz each line's buffer is 200 frames longer than its delay length, as 192 + 8 in the
// check.
TEST(Reverb, SizesItsDelaysFromTheRate)
{
    Reverb reverb;
    reverb.prepare(48000);
    const int diffusers[] = { 228, 350, 524, 728, 244, 375, 561, 779 };
    const int lines[] = { 3136, 3917, 4340, 4614, 5628, 6536, 7529, 8437 };
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(reverb.diffuser(i).length, diffusers[i]) << "diffuser " << i;
        EXPECT_EQ(reverb.line(i).length, lines[i]) << "line " << i;
        EXPECT_EQ(reverb.line(i).size, lines[i] + 192 + 8) << "line " << i;
    }
}

TEST(Reverb, TailFollowsTheClampedSettings)
{
    const struct
    {
        ReverbSettings settings;
        double rate;
        int64_t frames;
        int preDelayFrames;
    } cases[] = {
        { reverbWith(0.3f), 48000, 186240, 1440 },
        { reverbWith(0.0005f), 48000, 0, 1440 },          // off
        { reverbWith(0.001f), 48000, 186240, 1440 },
        { reverbWith(0.3f, 0.0f, 30), 48000, 6720, 1440 }, // decay 0 acts as 0.1 s
        { reverbWith(0.3f, -2.0f, 30), 48000, 6720, 1440 },
        { reverbWith(0.3f, nan, 30), 48000, 186240, 1440 }, // NaN: the default 3.5 s
        { reverbWith(0.3f, 3.5f, 500), 48000, 194400, 9600 }, // pre-delay 500 ms acts as 200 ms
        { reverbWith(0.3f, 3.5f, -5), 48000, 184800, 1 },     // -5 ms acts as 0: one frame
        { reverbWith(0.3f, 3.5f, inf), 48000, 186240, 1440 },
        { reverbWith(nan), 48000, 0, 1440 },
        { reverbWith(0.3f, 1.0f, 10), 44100, 48951, 441 },
    };
    for (const auto& c : cases)
    {
        Reverb reverb;
        reverb.prepare(c.rate);
        reverb.setSettings(c.settings);
        EXPECT_EQ(reverb.tailFrames(), c.frames) << c.settings.decay << " s, " << c.settings.preDelay << " ms";
        // The settings alone must predict the same tail as a prepared reverb, so the two calls
        // cannot drift apart.
        EXPECT_EQ(c.settings.tailFrames(c.rate), c.frames) << "the track's span uses the same tail";
        EXPECT_EQ(reverb.getPreDelayFrames(), c.preDelayFrames) << c.settings.preDelay << " ms";
    }
}

// Mixes of 0, 0.0005, -1 and NaN all leave both channels bit-identical. A mix of 0.001 already
// changes the left channel, so the off threshold lies between those two values.
TEST(Reverb, DryPathIsExactWhileOff)
{
    const Stereo in { test::noise(4096), test::noise(4096, 0.5f, 2) };
    for (float mix : { 0.0f, 0.0005f, -1.0f, nan })
    {
        const Stereo out = run(reverbWith(mix), in);
        EXPECT_EQ(out.left, in.left) << mix;
        EXPECT_EQ(out.right, in.right) << mix;
    }
    const Stereo on = run(reverbWith(0.001f), in);
    EXPECT_NE(on.left, in.left);
}

TEST(Reverb, ImpulseHoldsOnlyTheDryPathUntilTheShortestLine)
{
    // 1440 frames of pre-delay, then the shortest line at size 0.7: 3136 x 0.775 frames,
    // less at most the modulation depth of 0.0012 x 48000 x (0.4 x 0.775 + 0.6) frames.
    const int firstPossible = 1440 + static_cast<int>(3136 * 0.775f - 48000 * 0.0012 * (0.4 * 0.775 + 0.6));
    // Upper bound: 1440 + int(2430.4 + 57.6) + 2 = 3930. The lower bound comes to 1440 + 2377 =
    // 3817, so the first reflection is searched for in frames 3817 to 3929.
    const int lastPossible = 1440 + static_cast<int>(3136 * 0.775f + 48000 * 0.0012) + 2;
    const Stereo out = run(reverbWith(0.5f), impulses(8000));
    // At mix 0.5 the dry gain is cos(π/4) ≈ 0.7071; the full-mix test below sees cos(π/2) at mix
    // 1. Until the first possible frame, only this dry impulse at frame 0 may be non-zero.
    const float dry = std::cos(0.25f * std::numbers::pi_v<float>);
    EXPECT_FLOAT_EQ(out.left[0], dry);
    EXPECT_FLOAT_EQ(out.right[0], 0.5f * dry);
    for (int i = 1; i < firstPossible; ++i)
    {
        ASSERT_EQ(out.left[static_cast<size_t>(i)], 0.0f) << i;
        ASSERT_EQ(out.right[static_cast<size_t>(i)], 0.0f) << i;
    }
    float early = 0.0f;
    for (int i = firstPossible; i < lastPossible; ++i)
        early = std::max(early, std::abs(out.left[static_cast<size_t>(i)]));
    EXPECT_GT(early, 1e-4f) << "the first reflection arrives";
    EXPECT_TRUE(test::allFinite(out.left) && test::allFinite(out.right));
}

// At frame 0 the wet path has not yet arrived (pre-delay is 1440 frames), so the output there is
// the dry gain alone, which is zero at full mix.
TEST(Reverb, FullMixIsAllWet)
{
    const Stereo out = run(reverbWith(1.0f), impulses(2000));
    EXPECT_NEAR(out.left[0], 0.0f, 1e-7f) << "cos(pi / 2) of the dry signal";
    EXPECT_NEAR(out.right[0], 0.0f, 1e-7f);
}

// At width 0 the left and right outputs match, and in every case the sum L + R stays the same.
// Halving the width halves the largest |L − R| seen over 12000 frames, to within 1e-4.
TEST(Reverb, WidthScalesOnlyTheSide)
{
    const Stereo in { test::noise(12000), test::noise(12000, 0.5f, 3) };
    ReverbSettings wide = reverbWith(1.0f), narrow = reverbWith(1.0f), half = reverbWith(1.0f);
    narrow.width = 0.0f;
    half.width = 0.5f;
    const Stereo w = run(wide, in), n = run(narrow, in), h = run(half, in);
    double wideSide = 0.0, halfSide = 0.0;
    for (size_t i = 0; i < in.left.size(); ++i)
    {
        ASSERT_NEAR(n.left[i], n.right[i], 1e-6f) << "width 0 is the mid alone, frame " << i;
        ASSERT_NEAR(w.left[i] + w.right[i], n.left[i] + n.right[i], 1e-5f) << "the mid does not change";
        wideSide = std::max(wideSide, static_cast<double>(std::abs(w.left[i] - w.right[i])));
        halfSide = std::max(halfSide, static_cast<double>(std::abs(h.left[i] - h.right[i])));
    }
    EXPECT_GT(wideSide, 0.01);
    EXPECT_NEAR(halfSide, 0.5 * wideSide, 1e-4);
}

// Each out-of-range value is compared bit-exact against its in-range counterpart on the same
// noise. Finite values clamp to their limits, while NaN size and infinite damping fall back to the
// defaults 0.7 and 0.5 instead.
TEST(Reverb, OutOfRangeSettingsActAsTheirLimits)
{
    const auto with = [](auto change) {
        ReverbSettings s = reverbWith(0.4f, 1.2f, 12);
        change(s);
        return s;
    };
    const struct
    {
        const char* what;
        ReverbSettings given, actsAs;
    } cases[] = {
        { "decay 0", with([](auto& s) { s.decay = 0; }), with([](auto& s) { s.decay = 0.1f; }) },
        { "pre-delay 500", with([](auto& s) { s.preDelay = 500; }), with([](auto& s) { s.preDelay = 200; }) },
        { "pre-delay -5", with([](auto& s) { s.preDelay = -5; }), with([](auto& s) { s.preDelay = 0; }) },
        { "low cut 5", with([](auto& s) { s.lowCut = 5; }), with([](auto& s) { s.lowCut = 20; }) },
        { "low cut 5000", with([](auto& s) { s.lowCut = 5000; }), with([](auto& s) { s.lowCut = 1000; }) },
        { "high cut 500", with([](auto& s) { s.highCut = 500; }), with([](auto& s) { s.highCut = 1000; }) },
        { "high cut 30000", with([](auto& s) { s.highCut = 30000; }), with([](auto& s) { s.highCut = 20000; }) },
        { "size 2", with([](auto& s) { s.size = 2; }), with([](auto& s) { s.size = 1; }) },
        { "damping -1", with([](auto& s) { s.damping = -1; }), with([](auto& s) { s.damping = 0; }) },
        { "width 3", with([](auto& s) { s.width = 3; }), with([](auto& s) { s.width = 1; }) },
        { "mix 4", with([](auto& s) { s.mix = 4; }), with([](auto& s) { s.mix = 1; }) },
        { "NaN size", with([](auto& s) { s.size = nan; }), with([](auto& s) { s.size = 0.7f; }) },
        { "infinite damping", with([](auto& s) { s.damping = inf; }), with([](auto& s) { s.damping = 0.5f; }) },
    };
    const Stereo in { test::noise(6000), test::noise(6000, 0.5f, 8) };
    for (const auto& c : cases)
    {
        const Stereo a = run(c.given, in), b = run(c.actsAs, in);
        EXPECT_EQ(a.left, b.left) << c.what;
        EXPECT_EQ(a.right, b.right) << c.what;
    }
}

// All-non-finite settings and 1e30 values are first run over loud noise, then good settings are
// run over silence. The tail must still ring, but below 0.5 RMS over the 4800 frames tailRms
// measures, so neither bad setting leaves non-finite or runaway state behind.
TEST(Reverb, BadSettingsThenGoodOnesGiveFiniteSound)
{
    ReverbSettings bad;
    bad.mix = 0.5f;
    bad.size = nan;
    bad.decay = inf;
    bad.preDelay = nan;
    bad.damping = -inf;
    bad.lowCut = nan;
    bad.highCut = inf;
    bad.width = nan;
    ReverbSettings huge = reverbWith(0.5f, 1e30f, 1e30f);
    huge.size = 1e30f;

    for (const ReverbSettings& first : { bad, huge })
    {
        Reverb reverb;
        reverb.prepare(48000);
        reverb.setSettings(first);
        auto left = test::noise(9600, 1.0f);
        auto right = test::noise(9600, 1.0f, 6);
        reverb.process(left.data(), right.data(), 9600);
        EXPECT_TRUE(test::allFinite(left) && test::allFinite(right));

        reverb.setSettings(reverbWith(0.3f));
        std::vector<float> quiet(48000, 0.0f);
        auto quietRight = quiet;
        reverb.process(quiet.data(), quietRight.data(), 48000);
        EXPECT_TRUE(test::allFinite(quiet) && test::allFinite(quietRight));
        EXPECT_GT(test::tailRms(quiet, 4800), 0.0) << "the tail rings on";
        EXPECT_LT(test::tailRms(quiet, 4800), 0.5);
    }
}

// Two reverbs get the same impulse; one changes only its width halfway through. The mid (L + R)
// must match frame for frame from 3000 on, while the left channel differs and the tail keeps
// ringing above 1e-3.
TEST(Reverb, ChangingWidthKeepsTheTail)
{
    Reverb steady, turned;
    for (Reverb* r : { &steady, &turned })
    {
        r->prepare(48000);
        r->setSettings(reverbWith(0.5f));
    }
    Stereo a = impulses(6000), b = impulses(6000);
    steady.process(a.left.data(), a.right.data(), 3000);
    turned.process(b.left.data(), b.right.data(), 3000);

    ReverbSettings narrower = reverbWith(0.5f);
    narrower.width = 0.2f;
    turned.setSettings(narrower);
    steady.setSettings(reverbWith(0.5f));
    steady.process(a.left.data() + 3000, a.right.data() + 3000, 3000);
    turned.process(b.left.data() + 3000, b.right.data() + 3000, 3000);

    float tail = 0.0f;
    for (size_t i = 3000; i < 6000; ++i)
    {
        ASSERT_NEAR(a.left[i] + a.right[i], b.left[i] + b.right[i], 1e-6f) << i;
        tail = std::max(tail, std::abs(b.left[i]));
    }
    EXPECT_GT(tail, 1e-3f) << "the tail was not cleared";
    EXPECT_NE(a.left, b.left);
}

// A null right pointer runs mono. The left output must equal a stereo run whose two channels carry
// identical noise, processed in one block of 6000.
TEST(Reverb, MonoFeedsTheLeftToBothChains)
{
    Reverb mono;
    mono.prepare(48000);
    mono.setSettings(reverbWith(0.6f));
    auto monoLeft = test::noise(6000);
    mono.process(monoLeft.data(), nullptr, 6000);

    Stereo dual { test::noise(6000), test::noise(6000) };
    dual = run(reverbWith(0.6f), dual, 48000, 6000);
    EXPECT_EQ(monoLeft, dual.left);
}

// Whatever the block size, down to a frame at a time, and at rates where the shortest line
// is only a few dozen frames long, the reverb gives the same samples.
TEST(Reverb, OutputDoesNotDependOnTheBlockSize)
{
    // At 1000 Hz the shortest line is a few dozen frames, so blocks of 37 and 1024 span it in
    // different ways. Size 0 and size 1 cover both ends of the line scaling, and pre-delay 0 makes
    // the lines the only delay.
    for (const double rate : { 48000.0, 8000.0, 1000.0 })
    {
        for (const float size : { 0.0f, 1.0f })
        {
            ReverbSettings settings = reverbWith(0.7f, 2.0f, 0.0f);
            settings.size = size;
            const Stereo in { test::noise(6000), test::noise(6000, 0.5f, 3) };
            const Stereo whole = run(settings, in, rate, 6000);
            for (const int block : { 1, 37, 1024 })
            {
                const Stereo pieces = run(settings, in, rate, block);
                EXPECT_EQ(pieces.left, whole.left) << rate << " Hz, size " << size << ", blocks of " << block;
                EXPECT_EQ(pieces.right, whole.right) << rate << " Hz, size " << size << ", blocks of " << block;
            }
        }
    }
}

// Reverbs that run in step share the work of their modulation on a thread. Interleaved block
// by block, one in step with a fresh reverb and one whose modulation has run on, each gives
// exactly what it gives on its own.
TEST(Reverb, InterleavedReverbsSoundAsIfAlone)
{
    // The output of one reverb running alone in blocks of 500 is the reference for the in-step
    // reverb.
    const ReverbSettings settings = reverbWith(0.7f, 2.0f, 0.0f);
    const Stereo in { test::noise(6000), test::noise(6000, 0.5f, 3) };
    const Stereo alone = run(settings, in, 48000, 500);

    Reverb fresh, late, lateTwin;
    for (Reverb* r : { &fresh, &late, &lateTwin })
    {
        r->prepare(48000);
        r->setSettings(settings);
    }
    for (Reverb* r : { &late, &lateTwin })
    {
        Stereo before { test::noise(700), test::noise(700, 0.5f, 2) };
        r->process(before.left.data(), before.right.data(), 700);
        // The two late reverbs see the same 700 frames and are then reset, so they stay twins with
        // each other but fall out of step with the fresh one.
        r->reset(); // the sound is cleared; the modulation has run on
    }
    Stereo inStep = in, outOfStep = in, outOfStepAlone = in;
    for (size_t at = 0; at < 6000; at += 500)
    {
        late.process(outOfStep.left.data() + at, outOfStep.right.data() + at, 500);
        fresh.process(inStep.left.data() + at, inStep.right.data() + at, 500);
    }
    for (size_t at = 0; at < 6000; at += 500)
        lateTwin.process(outOfStepAlone.left.data() + at, outOfStepAlone.right.data() + at, 500);

    // The fresh reverb, interleaved with the late one, must match the one that ran alone. The late
    // one must match its own twin that ran alone, and its differing modulation must make it differ
    // from the fresh result.
    EXPECT_EQ(inStep.left, alone.left);
    EXPECT_EQ(inStep.right, alone.right);
    EXPECT_EQ(outOfStep.left, outOfStepAlone.left);
    EXPECT_EQ(outOfStep.right, outOfStepAlone.right);
    EXPECT_NE(outOfStep.left, alone.left) << "the late reverb's modulation differs";
}

// After reset, silent input must give exact zeros on both channels, so no delay-line or filter
// state survives the reset.
TEST(Reverb, ResetClearsTheSound)
{
    Reverb reverb;
    reverb.prepare(48000);
    reverb.setSettings(reverbWith(0.5f));
    Stereo loud { test::noise(9600, 1.0f), test::noise(9600, 1.0f, 2) };
    reverb.process(loud.left.data(), loud.right.data(), 9600);
    reverb.reset();
    std::vector<float> left(9600, 0.0f), right(9600, 0.0f);
    reverb.process(left.data(), right.data(), 9600);
    EXPECT_EQ(left, std::vector<float>(9600, 0.0f));
    EXPECT_EQ(right, std::vector<float>(9600, 0.0f));
}

// Without prepare, process leaves the left channel unchanged even with settings applied and a null
// right channel.
TEST(Reverb, DoesNothingUntilPrepared)
{
    Reverb reverb;
    reverb.setSettings(reverbWith(0.5f));
    const auto in = test::noise(256);
    auto left = in;
    reverb.process(left.data(), nullptr, 256);
    EXPECT_EQ(left, in);
}
} // namespace wendloft
