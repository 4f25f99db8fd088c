/*
 * Tests MixRenderer, which renders a tape block by block into left and right buffers in one of
 * three scopes. The take scope plays the first clip raw on its own timeline, the track scope one
 * track through its strip, and the mix every heard track through the master. A renderer is
 * prepared with a rate and a largest block, may be reset between runs, and gets its pitch shifters
 * from fitShifters before rendering. The tests check exact playback, resampling, gain ramps, mute
 * and solo, metering, pitch, routing, bad input and that rendering allocates nothing.
 */
#include "model/Mixer.h"
#include "support/HeapCounter.h"
#include "support/TapeFixtures.h"

#include "support/ToneFrequency.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

namespace wendloft
{
namespace
{
using Scope = MixRenderer::Scope;

using test::clipOf;
using test::makeTake;
using test::sineTake;
using test::tapeWith;

// A different value on every frame and channel, so misplaced or swapped samples show.
std::shared_ptr<Take> rampTake(double rate, int64_t frames)
{
    // Left runs from 0.25 to 0.7495 and right from -0.25 to 0.2495 in steps of 0.0005, repeating
    // every 1000 frames. Within any 1000 frames each sample differs, and the two channels never
    // share a value.
    return makeTake(rate, 2, frames, [](int channel, int64_t i) {
        return (channel == 0 ? 0.25f : -0.25f) + static_cast<float>(i % 1000) * 0.0005f;
    });
}

// The left and right output of one render run, one float per frame.
struct Render
{
    std::vector<float> left, right;
};

// Feeds consecutive calls of at most block frames, with the last one shorter, so the renderer sees
// a continuous stream starting at start. Each piece is written at its own offset in the output.
Render renderRun(MixRenderer& renderer, const TapeState& tape, Scope scope, int trackId, int64_t start, int64_t frames,
                 int block = 512)
{
    Render out { std::vector<float>(static_cast<size_t>(frames)), std::vector<float>(static_cast<size_t>(frames)) };
    for (int64_t done = 0; done < frames; done += block)
    {
        // For example, 2000 frames in blocks of 512 render as 512, 512, 512 and 464.
        const int n = static_cast<int>(std::min<int64_t>(block, frames - done));
        renderer.render(tape, scope, trackId, start + done, n, out.left.data() + done, out.right.data() + done);
    }
    return out;
}

// Gives the largest absolute value in [from, min(to, size)), or 0 when that span is empty.
float peakOf(const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX)
{
    float peak = 0.0f;
    for (size_t i = from; i < std::min(to, x.size()); ++i)
        peak = std::max(peak, std::abs(x[i]));
    return peak;
}

// Returns false as soon as either side holds a NaN or infinity. Right is read at left's indices,
// so both must be the same length.
bool allFinite(const Render& r)
{
    for (size_t i = 0; i < r.left.size(); ++i)
        if (!std::isfinite(r.left[i]) || !std::isfinite(r.right[i]))
            return false;
    return true;
}
} // namespace

TEST(MixRenderer, UntouchedClipAtTheRenderRateComesOutExactly)
{
    const auto take = rampTake(48000.0, 6000);
    TapeState tape = tapeWith({ clipOf(take, 1000) });
    MixRenderer renderer;
    renderer.prepare(48000.0, 2048);
    // The clip starts at frame 1000, so output frame i must equal take frame i - 1000 bit for bit
    // when the take's rate matches the renderer's.
    const Render mix = renderRun(renderer, tape, Scope::track, tape.tracks[0].id, 0, 8000);
    for (int64_t i = 0; i < 8000; ++i)
    {
        // Before frame 1000 and past frame 6999 the index falls outside the take, so the
        // comparison also covers the silence around the clip as getSample reports it.
        const float expectedLeft = take->getSample(0, i - 1000);
        const float expectedRight = take->getSample(1, i - 1000);
        ASSERT_EQ(mix.left[static_cast<size_t>(i)], expectedLeft) << i;
        ASSERT_EQ(mix.right[static_cast<size_t>(i)], expectedRight) << i;
    }
}

TEST(MixRenderer, TakeScopePlaysTheFirstClipOnItsOwnTimelineWithoutStripOrMaster)
{
    const auto take = rampTake(44100.0, 5000);
    TapeState tape = tapeWith({ clipOf(take, 30000) });
    // The tape runs at 48 kHz and the clip sits at frame 30000, yet output frame i still matches
    // take frame i: the take scope ignores both.
    tape.rate = 48000.0;
    Track& track = tape.tracks[0];
    // Every strip and master setting is pushed far from neutral, so any of them leaking into the
    // take scope would break the exact comparison.
    track.mix.volume = -12.0f;
    track.mix.pan = 1.0f;
    track.mix.mute = true;
    track.mix.eq.low = 12.0f;
    track.mix.comp.threshold = -40.0f;
    tape.master.volume = -30.0f;
    tape.master.tape = 1.0f;
    MixRenderer renderer;
    renderer.prepare(44100.0, 2048); // the player renders the take scope at the take's rate
    const Render out = renderRun(renderer, tape, Scope::take, 0, 0, 6000);
    for (int64_t i = 0; i < 6000; ++i)
    {
        ASSERT_EQ(out.left[static_cast<size_t>(i)], take->getSample(0, i)) << i;
        ASSERT_EQ(out.right[static_cast<size_t>(i)], take->getSample(1, i)) << i;
    }
    // Even though the track is muted and attenuated, the take scope feeds track 0's peak meter;
    // the left ramp reaches at least 0.25.
    EXPECT_GT(renderer.takeTrackPeak(0), 0.2f);
}

TEST(MixRenderer, SilentWhereThereIsNothingToRender)
{
    MixRenderer renderer;
    renderer.prepare(48000.0, 1024);
    TapeState empty;
    TapeState noTake;
    noTake.addTrack();
    const TapeState one = tapeWith({ clipOf(rampTake(48000.0, 2000)) });
    struct Case
    {
        const TapeState* tape;
        Scope scope;
        int trackId;
    };
    // Each case leaves nothing to render: no tracks, a track without clips, a track id that is
    // absent (99), or the id of a track without clips.
    for (const Case c : { Case { &empty, Scope::take, 0 }, Case { &noTake, Scope::take, 0 }, Case { &empty, Scope::mix, 0 },
                          Case { &one, Scope::track, 99 }, Case { &noTake, Scope::track, 1 } })
    {
        const Render out = renderRun(renderer, *c.tape, c.scope, c.trackId, 0, 2000);
        EXPECT_EQ(peakOf(out.left), 0.0f);
        EXPECT_EQ(peakOf(out.right), 0.0f);
    }
}

TEST(MixRenderer, WritesNoMoreThanTheBlockItWasPreparedFor)
{
    TapeState tape = tapeWith({ clipOf(makeTake(48000.0, 1, 5000, [](int, int64_t) { return 0.5f; })) });
    MixRenderer renderer;
    renderer.prepare(48000.0, 300);
    std::vector<float> left(1000, 7.0f), right(1000, 7.0f);
    // The renderer was prepared for 300 frames and is asked for 1000. It fills only the first 300,
    // so the 7.0 markers after them stay untouched. The mono take is heard at 0.5 on both sides.
    renderer.render(tape, Scope::track, 1, 0, 1000, left.data(), right.data());
    EXPECT_EQ(left[299], 0.5f);
    EXPECT_EQ(right[299], 0.5f);
    EXPECT_EQ(left[300], 7.0f);
    EXPECT_EQ(right[999], 7.0f);
}

TEST(MixRenderer, ResamplesAForeignRateTakeWithoutChangingItsPitch)
{
    TapeState tape = tapeWith({ clipOf(sineTake(44100.0, 1000.0, 44100)) });
    MixRenderer renderer;
    renderer.prepare(48000.0, 2048);
    const Render out = renderRun(renderer, tape, Scope::mix, 0, 0, 49000);
    const int delay = 240; // the tape character's fixed delay at 48 kHz
    EXPECT_NEAR(test::toneFrequency(out.left, 2000, 46000, 48000.0), 1000.0, 0.5);
    EXPECT_NEAR(test::toneFrequency(out.right, 2000, 46000, 48000.0), 1000.0, 0.5);
    EXPECT_NEAR(peakOf(out.left, 2000, 46000), 0.5f, 0.01f);
    // One second of the take spans one second of tape: the tone lasts to its end and no
    // further than the resampler's reach past it.
    EXPECT_GT(peakOf(out.left, 47000 + delay, 47900 + delay), 0.4f);
    EXPECT_EQ(peakOf(out.left, 48000 + delay + 100, 49000), 0.0f);
}

TEST(MixRenderer, PanAndVolumeFollowTheBalanceLaw)
{
    const auto take = makeTake(48000.0, 2, 4096, [](int, int64_t) { return 0.5f; });
    struct Case
    {
        float pan;
        float volume;
        float left;
        float right;
    };
    // Minus 6 dB as an amplitude, about 0.501.
    const float half = std::pow(10.0f, -6.0f / 20.0f);
    MixRenderer renderer;
    renderer.prepare(48000.0, 1024);
    // Pan 1 or -1 silences the opposite side, and pan 0.5 halves the left (0.5 to 0.25) while the
    // right stays full. Pan 3 gives the same result as pan 1, and a volume of -100 dB gives exact
    // zeros.
    for (const Case c : { Case { 1.0f, 0.0f, 0.0f, 0.5f }, Case { -1.0f, 0.0f, 0.5f, 0.0f }, Case { 0.0f, -6.0f, 0.5f * half, 0.5f * half },
                          Case { 0.5f, 0.0f, 0.25f, 0.5f }, Case { 3.0f, 0.0f, 0.0f, 0.5f }, Case { 0.0f, -100.0f, 0.0f, 0.0f } })
    {
        TapeState tape = tapeWith({ clipOf(take) });
        tape.tracks[0].mix.pan = c.pan;
        tape.tracks[0].mix.volume = c.volume;
        // A reset before each case keeps the previous case's volume from ramping into this one.
        renderer.reset();
        const Render out = renderRun(renderer, tape, Scope::track, 1, 0, 4096);
        for (size_t i = 0; i < 4096; ++i)
        {
            ASSERT_FLOAT_EQ(out.left[i], c.left) << "pan " << c.pan << " frame " << i;
            ASSERT_FLOAT_EQ(out.right[i], c.right) << "pan " << c.pan << " frame " << i;
        }
    }
}

TEST(MixRenderer, VolumeChangeRampsAcrossOneBlockAndLandsExactly)
{
    const auto take = makeTake(48000.0, 2, 8192, [](int, int64_t) { return 1.0f; });
    TapeState tape = tapeWith({ clipOf(take) });
    MixRenderer renderer;
    renderer.prepare(48000.0, 1024);
    std::vector<float> left(1024), right(1024);
    renderer.render(tape, Scope::track, 1, 0, 1024, left.data(), right.data());
    EXPECT_EQ(left[0], 1.0f) << "the first block after prepare has no ramp";

    tape.tracks[0].mix.volume = -100.0f;
    renderer.render(tape, Scope::track, 1, 1024, 1024, left.data(), right.data());
    // The gain falls from 1 toward the -100 dB target, which acts as 0, by 1/1024 per frame. Frame
    // i holds 1 - (i + 1) / 1024, so frame 0 is 1023/1024 and frame 1023 lands exactly on 0.
    for (int i = 0; i < 1023; ++i)
        ASSERT_NEAR(left[static_cast<size_t>(i)], 1.0f - static_cast<float>(i + 1) / 1024.0f, 1e-6f) << i;
    EXPECT_EQ(left[1023], 0.0f);
    EXPECT_EQ(right[1023], 0.0f);

    tape.tracks[0].mix.volume = -6.0f;
    renderer.render(tape, Scope::track, 1, 2048, 1024, left.data(), right.data());
    const float target = std::pow(10.0f, -6.0f / 20.0f);
    // Rising from 0 to 10^(-6/20), about 0.501, frame 0 is target / 1024. The following block is
    // flat at the target.
    EXPECT_NEAR(left[0], target / 1024.0f, 1e-6f);
    EXPECT_EQ(left[1023], target);
    renderer.render(tape, Scope::track, 1, 3072, 1024, left.data(), right.data());
    EXPECT_EQ(left[0], target);
    EXPECT_EQ(left[1023], target);
}

TEST(MixRenderer, MasterSilenceFadesOverOneBlock)
{
    TapeState tape = tapeWith({ clipOf(makeTake(48000.0, 2, 20000, [](int, int64_t) { return 0.5f; })) });
    MixRenderer renderer;
    renderer.prepare(48000.0, 1024);
    // Two blocks at unity first pass the master's 240-frame delay, so the fade starts from a
    // steady 0.5.
    renderRun(renderer, tape, Scope::mix, 0, 0, 2048, 1024);
    tape.master.volume = -120.0f;
    const Render fade = renderRun(renderer, tape, Scope::mix, 0, 2048, 1024, 1024);
    // With -120 dB on the master the level falls from 0.5 over one 1024-frame block. Frame 0 is
    // 0.5 * 1023/1024 and frame 1023 is zero, and every later sample is exactly zero.
    EXPECT_NEAR(fade.left[0], 0.5f * 1023.0f / 1024.0f, 1e-6f);
    EXPECT_EQ(fade.left[1023], 0.0f);
    const Render after = renderRun(renderer, tape, Scope::mix, 0, 3072, 4096, 1024);
    EXPECT_EQ(peakOf(after.left), 0.0f);
    EXPECT_EQ(peakOf(after.right), 0.0f);
}

TEST(MixRenderer, MixIsTheTrackDelayedByTheTapeCharacterAtAmountZero)
{
    // The second clip starts at frame 3000, and both tracks carry strip settings: high EQ and pan
    // on one, volume and reverb on the other.
    TapeState tape = tapeWith({ clipOf(sineTake(48000.0, 330.0, 20000)), clipOf(rampTake(48000.0, 15000), 3000) });
    tape.tracks[0].mix.eq.high = 4.0f;
    tape.tracks[0].mix.pan = -0.3f;
    tape.tracks[1].mix.volume = -3.0f;
    tape.tracks[1].mix.reverb.mix = 0.3f;
    MixRenderer mixRenderer;
    MixRenderer stemRenderer;
    mixRenderer.prepare(48000.0, 2048);
    stemRenderer.prepare(48000.0, 2048);
    const Render mix = renderRun(mixRenderer, tape, Scope::mix, 0, 0, 24000);
    Render sum { std::vector<float>(24000), std::vector<float>(24000) };
    for (const Track& track : tape.tracks)
    {
        // Each stem starts from fresh state, just as each strip starts fresh inside the mix
        // renderer.
        stemRenderer.reset();
        const Render stem = renderRun(stemRenderer, tape, Scope::track, track.id, 0, 24000);
        for (size_t i = 0; i < 24000; ++i)
        {
            sum.left[i] += stem.left[i];
            sum.right[i] += stem.right[i];
        }
    }
    // The tape character delays by 240 frames at 48 kHz. The mix must equal the sum of the stems
    // shifted by that much, with zeros before.
    const size_t delay = 240;
    for (size_t i = 0; i < 24000; ++i)
    {
        const float expectedLeft = i < delay ? 0.0f : sum.left[i - delay];
        const float expectedRight = i < delay ? 0.0f : sum.right[i - delay];
        ASSERT_NEAR(mix.left[i], expectedLeft, 1e-6f) << i;
        ASSERT_NEAR(mix.right[i], expectedRight, 1e-6f) << i;
    }
}

TEST(MixRenderer, MuteAndSoloDecideWhoIsHeard)
{
    // Track k plays a constant of (k + 1) / 8, so the sum says who was heard.
    struct Case
    {
        const char* name;
        std::vector<bool> mute, solo;
        float expected;
    };
    // Once any track is soloed, only soloed tracks are heard, and mute wins over solo on the same
    // track. Two soloed tracks at 1/8 and 2/8 give 3/8; with a muted track and another soloed,
    // only the soloed one at 3/8 is heard.
    const std::vector<Case> cases {
        { "all heard", { false, false, false }, { false, false, false }, 6.0f / 8 },
        { "one muted", { false, true, false }, { false, false, false }, 4.0f / 8 },
        { "one soloed", { false, false, false }, { false, false, true }, 3.0f / 8 },
        { "two soloed", { false, false, false }, { true, true, false }, 3.0f / 8 },
        { "muted beats soloed", { false, true, false }, { false, true, false }, 0.0f },
        { "muted and another soloed", { true, false, false }, { false, false, true }, 3.0f / 8 },
    };
    MixRenderer renderer;
    renderer.prepare(48000.0, 1024);
    for (const Case& c : cases)
    {
        TapeState tape;
        for (int k = 0; k < 3; ++k)
        {
            const float level = static_cast<float>(k + 1) / 8.0f;
            Track& track = tape.addTrack();
            // Each track holds one mono clip of 8000 frames at a constant level, so the sum stays
            // constant past the delay.
            track.appendClip(clipOf(makeTake(48000.0, 1, 8000, [=](int, int64_t) { return level; })));
            track.mix.mute = c.mute[static_cast<size_t>(k)];
            track.mix.solo = c.solo[static_cast<size_t>(k)];
        }
        renderer.reset();
        const Render out = renderRun(renderer, tape, Scope::mix, 0, 0, 4096);
        // Frame 4000 lies beyond the master's 240-frame delay, so it holds the steady sum.
        EXPECT_NEAR(out.left[4000], c.expected, 1e-6f) << c.name;
        // The track scope ignores mute and solo.
        const Render stem = renderRun(renderer, tape, Scope::track, 2, 0, 2048);
        // Track id 2 is the second track added, whose level is 2/8.
        EXPECT_NEAR(stem.left[2000], 2.0f / 8.0f, 1e-6f) << c.name;
    }
}

TEST(MixRenderer, MetersPeaksUntilTakenAndOnlyTheFirstSixteenTracks)
{
    TapeState tape;
    for (int k = 0; k < 17; ++k)
        tape.addTrack().appendClip(clipOf(makeTake(48000.0, 1, 4000, [](int, int64_t) { return 0.01f; })));
    // This track renders at -100 dB, so it adds nothing to the sum and meters no peak.
    tape.tracks[3].mix.volume = -100.0f;
    MixRenderer renderer;
    renderer.prepare(48000.0, 1024);
    const Render out = renderRun(renderer, tape, Scope::mix, 0, 0, 2048);
    // Sixteen of the seventeen tracks are heard at 0.01 each, which makes 0.16.
    EXPECT_NEAR(out.left[2047], 0.16f, 1e-5f) << "the 17th track is heard";
    EXPECT_FLOAT_EQ(renderer.takeTrackPeak(0), 0.01f);
    // Taking a peak clears it, so a second read with no render in between gives zero.
    EXPECT_EQ(renderer.takeTrackPeak(0), 0.0f);
    EXPECT_EQ(renderer.takeTrackPeak(3), 0.0f);
    EXPECT_FLOAT_EQ(renderer.takeTrackPeak(15), 0.01f);
    // Only tracks 0 to 15 are metered, so index 16 reads zero for both peak and gain reduction.
    EXPECT_EQ(renderer.takeTrackPeak(16), 0.0f);
    EXPECT_EQ(renderer.getTrackReduction(16), 0.0f);
}

TEST(MixRenderer, SelectionPreviewChangesOnlyItsTrack)
{
    TapeState tape;
    for (int k = 0; k < 2; ++k)
        tape.addTrack().appendClip(clipOf(makeTake(48000.0, 1, 4000, [](int, int64_t) { return 0.5f; })));
    // The preview scales track 2 over frames [1000, 2000) by gainAt. Track 1, frame 999 and frame
    // 2000 stay at 0.5, while frame 1500 drops to about 0.5 * 0.001.
    tape.preview.trackId = 2;
    tape.preview.start = 1000;
    tape.preview.end = 2000;
    tape.preview.gainDb = -100.0f; // as far as the value allows: -60 dB
    MixRenderer renderer;
    renderer.prepare(48000.0, 2048);
    const Render one = renderRun(renderer, tape, Scope::track, 1, 0, 3000);
    const Render two = renderRun(renderer, tape, Scope::track, 2, 0, 3000);
    EXPECT_EQ(one.left[1500], 0.5f);
    EXPECT_EQ(two.left[999], 0.5f);
    EXPECT_NEAR(two.left[1500], 0.5f * tape.preview.gainAt(1500), 1e-7f);
    EXPECT_LT(two.left[1500], 0.01f);
    EXPECT_EQ(two.left[2000], 0.5f);
}

TEST(MixRenderer, KeptTempoClipPitchShiftsOnlyWithinTheClip)
{
    const double rate = 48000.0;
    Clip clip = clipOf(sineTake(rate, 440.0, 24000), 12000);
    clip.playback.pitch = 12.0f;
    TapeState tape = tapeWith({ clip });
    MixRenderer renderer;
    renderer.prepare(rate, 2048);
    // fitShifters supplies the shifters the track scope needs before any render.
    renderer.fitShifters(tape, Scope::track, 1);
    const Render out = renderRun(renderer, tape, Scope::track, 1, 0, 48000);
    EXPECT_EQ(peakOf(out.left, 0, 12000), 0.0f);
    EXPECT_EQ(peakOf(out.left, 36000), 0.0f);
    // The clip covers frames 12000 to 35999. Plus 12 semitones at kept tempo turns 440 Hz into 880
    // Hz without lengthening the clip, and outside it the output is exactly zero.
    EXPECT_NEAR(test::toneFrequency(out.left, 17000, 34000, rate), 880.0, 3.0);
}

TEST(MixRenderer, TrackPitchBeyondAnOctaveIsHeldAtTheOctave)
{
    const double rate = 48000.0;
    TapeState tape = tapeWith({ clipOf(sineTake(rate, 300.0, 48000)) });
    tape.tracks[0].mix.pitch = 19.0f;
    MixRenderer renderer;
    renderer.prepare(rate, 2048);
    renderer.fitShifters(tape, Scope::track, 1);
    const Render kept = renderRun(renderer, tape, Scope::track, 1, 0, 40000);
    // Plus 19 semitones at kept tempo is held at 12, so 300 Hz becomes 600 Hz.
    EXPECT_NEAR(test::toneFrequency(kept.left, 8000, 38000, rate), 600.0, 3.0);

    tape.tracks[0].mix.pitchKeepTempo = false; // varispeed: the whole value, faster and higher
    renderer.reset();
    // At varispeed the full 19 semitones apply: 300 * 2^(19/12) is about 899 Hz. The 48000 frames
    // then play about three times faster and end near frame 16000, so only 12000 frames are
    // rendered.
    const Render vari = renderRun(renderer, tape, Scope::track, 1, 0, 12000);
    EXPECT_NEAR(test::toneFrequency(vari.left, 1000, 11000, rate), 300.0 * std::pow(2.0, 19.0 / 12.0), 3.0);
}

// A track's kept-tempo shifter is fed in the same steps whatever blocks the renderer is asked
// for, and runs ahead of the block by a lead that depends on its strip; neither may change a
// single sample.
TEST(MixRenderer, KeptTempoTrackPitchSoundsTheSameWhateverTheBlocksAndTheStrip)
{
    const double rate = 48000.0;
    Clip clip = clipOf(sineTake(rate, 330.0, 40000), 700);
    TapeState alone = tapeWith({ clip });
    alone.tracks[0].mix.pitch = 5.0f;
    alone.tracks[0].mix.eq.low = 3.0f;
    alone.tracks[0].mix.reverb.mix = 0.2f;
    // The same track behind three muted ones: it renders on the fourth strip.
    TapeState behind = tapeWith({ clipOf(sineTake(rate, 500.0, 40000)), clipOf(sineTake(rate, 600.0, 40000)),
                                  clipOf(sineTake(rate, 700.0, 40000)), clip });
    for (int k = 0; k < 3; ++k)
        behind.tracks[static_cast<size_t>(k)].mix.mute = true;
    behind.tracks[3].mix = alone.tracks[0].mix;
    const int64_t frames = 30000;

    // Each run uses a fresh renderer. The block list is used cyclically, and the last block is cut
    // to the frames that remain.
    const auto renderInBlocks = [&](const TapeState& tape, Scope scope, const std::vector<int>& blocks) {
        MixRenderer renderer;
        renderer.prepare(rate, 2048);
        renderer.fitShifters(tape, scope, 0);
        Render out { std::vector<float>(static_cast<size_t>(frames)), std::vector<float>(static_cast<size_t>(frames)) };
        for (int64_t done = 0, k = 0; done < frames; ++k)
        {
            const int n = static_cast<int>(std::min<int64_t>(blocks[static_cast<size_t>(k) % blocks.size()], frames - done));
            renderer.render(tape, scope, 0, done, n, out.left.data() + done, out.right.data() + done);
            done += n;
        }
        return out;
    };
    const std::vector<int> steady { 512 };
    // Sizes range from 1 up to the prepared 2048, in an irregular order.
    const std::vector<int> uneven { 100, 1024, 7, 512, 2048, 333, 1, 900 };

    const Render take = renderInBlocks(alone, Scope::take, steady);
    ASSERT_GT(peakOf(take.left, 10000), 0.1f);
    const Render takeUneven = renderInBlocks(alone, Scope::take, uneven);
    // The vectors must be equal sample for sample, with no tolerance.
    EXPECT_EQ(take.left, takeUneven.left);
    EXPECT_EQ(take.right, takeUneven.right);

    const Render first = renderInBlocks(alone, Scope::mix, steady);
    ASSERT_GT(peakOf(first.left, 10000), 0.1f);
    for (const auto* blocks : { &steady, &uneven })
    {
        const Render fourth = renderInBlocks(behind, Scope::mix, *blocks);
        // Whether the track renders on the first strip or on the fourth behind three muted tracks,
        // and in either block pattern, the mix must be identical.
        EXPECT_EQ(first.left, fourth.left) << "blocks of " << blocks->front();
        EXPECT_EQ(first.right, fourth.right) << "blocks of " << blocks->front();
    }
}

TEST(MixRenderer, ChannelRoutingOfAClip)
{
    const auto take = makeTake(48000.0, 2, 3000, [](int channel, int64_t) { return channel == 0 ? 0.25f : -0.5f; });
    struct Case
    {
        int leftSource, rightSource;
        float left, right;
    };
    MixRenderer renderer;
    renderer.prepare(48000.0, 1024);
    for (const Case c : { Case { 0, 1, 0.25f, -0.5f }, Case { 1, 1, -0.5f, -0.5f }, Case { 0, 0, 0.25f, 0.25f }, Case { 1, 0, -0.5f, 0.25f } })
    {
        Clip clip = clipOf(take);
        // For each output side, channels picks the take channel that feeds it: {1, 0} swaps left
        // and right.
        clip.channels = { c.leftSource, c.rightSource };
        TapeState tape = tapeWith({ clip });
        renderer.reset();
        const Render out = renderRun(renderer, tape, Scope::track, 1, 0, 2000);
        EXPECT_EQ(out.left[1000], c.left);
        EXPECT_EQ(out.right[1000], c.right);
    }
}

TEST(MixRenderer, SplitClipPlaysAsOneStream)
{
    const auto take = sineTake(44100.0, 700.0, 44100);
    Clip whole = clipOf(take, 500);
    Clip first = whole;
    Clip second = whole;
    // Both halves keep the same clip start of 500 and split at take frame 20000. Through the
    // 44.1-to-48 kHz resampler they must play within 1e-6 of the whole clip.
    first.edit.trimOut = 20000;
    second.edit.trimIn = 20000;
    TapeState splitTape;
    splitTape.addTrack().appendClip(first);
    splitTape.tracks[0].appendClip(second);
    const TapeState wholeTape = tapeWith({ whole });
    MixRenderer a;
    MixRenderer b;
    a.prepare(48000.0, 2048);
    b.prepare(48000.0, 2048);
    const Render one = renderRun(a, wholeTape, Scope::track, 1, 0, 44000);
    const Render two = renderRun(b, splitTape, Scope::track, 1, 0, 44000);
    for (size_t i = 0; i < 44000; ++i)
        ASSERT_NEAR(one.left[i], two.left[i], 1e-6f) << i;
}

// Each case writes a value into a track or its clip that no control would produce. Every scope
// must still render only finite samples.
TEST(MixRenderer, ImpossibleSettingsFromAFileStayFiniteAndAudible)
{
    const auto take = sineTake(48000.0, 500.0, 30000);
    struct Case
    {
        const char* name;
        std::function<void(Track&)> spoil;
    };
    const std::vector<Case> cases {
        { "track speed 0", [](Track& t) { t.mix.speed = 0.0f; } },
        { "track speed NaN", [](Track& t) { t.mix.speed = std::nanf(""); } },
        { "clip speed 0", [](Track& t) { t.playback.speed = 0.0f; } },
        { "clip speed infinite", [](Track& t) { t.playback.speed = INFINITY; } },
        { "clip pitch 500 kept", [](Track& t) { t.playback.pitch = 500.0f; } },
        { "clip pitch NaN", [](Track& t) { t.playback.pitch = std::nanf(""); } },
        { "track varispeed -900", [](Track& t) { t.mix.pitch = -900.0f; t.mix.pitchKeepTempo = false; } },
        { "track pitch NaN", [](Track& t) { t.mix.pitch = std::nanf(""); } },
        { "pan NaN", [](Track& t) { t.mix.pan = std::nanf(""); } },
        { "volume NaN", [](Track& t) { t.mix.volume = std::nanf(""); } },
    };
    MixRenderer renderer;
    renderer.prepare(48000.0, 2048);
    for (const Case& c : cases)
    {
        TapeState tape = tapeWith({ clipOf(take) });
        c.spoil(tape.tracks[0]);
        for (Scope scope : { Scope::take, Scope::mix, Scope::track })
        {
            renderer.reset();
            // Each scope starts from a reset and freshly fitted shifters, so no case's state
            // carries into the next.
            renderer.fitShifters(tape, scope, 1);
            const Render out = renderRun(renderer, tape, scope, 1, 0, 12000);
            EXPECT_TRUE(allFinite(out)) << c.name;
        }
    }
}

TEST(MixRenderer, RenderingNeverTouchesTheHeapWhileJumpingLoopingAndRetuning)
{
    // The counter sees allocations only through the sanitizer's allocator; without it, a count of
    // zero would prove nothing.
    ASSERT_TRUE(test::ScopedHeapCounter::seesCHeap()) << "the test build must use the sanitizer allocator";
    TapeState tape;
    for (int k = 0; k < 4; ++k)
    {
        Track& track = tape.addTrack();
        track.appendClip(clipOf(sineTake(k % 2 == 0 ? 48000.0 : 44100.0, 200.0 + 100.0 * k, 40000), 1000 * k));
        track.mix.reverb.mix = 0.2f;
        track.mix.eq.mid = 3.0f;
        track.mix.comp.threshold = -20.0f;
    }
    tape.tracks[1].mix.pitch = 5.0f;
    tape.tracks[2].playback.pitch = -3.0f;
    // A third rate, 32 kHz, starts at frame 20000 on the fourth track, so the jump to 20000 meets
    // a second resampled clip.
    tape.tracks[3].appendClip(clipOf(sineTake(32000.0, 900.0, 10000), 20000));
    tape.master.tape = 0.5f;
    tape.master.comp.threshold = -10.0f;

    MixRenderer renderer;
    renderer.prepare(48000.0, 2048);
    renderer.fitShifters(tape, Scope::mix, 0);
    std::vector<float> left(2048), right(2048);
    // This first render happens before counting starts, so anything set up on a first render is
    // not counted.
    renderer.render(tape, Scope::mix, 0, 0, 2048, left.data(), right.data()); // strips claimed

    TapeState retuned = tape;
    retuned.tracks[1].mix.pitch = -7.0f;
    retuned.tracks[0].mix.volume = -10.0f;
    retuned.tracks[2].edit.fadeIn = 500;
    // The retuned tape changes pitch, volume and a fade, and has one track fewer than the tape the
    // shifters were fitted to.
    retuned.tracks.pop_back();

    test::ScopedHeapCounter counter;
    const int64_t starts[] = { 0, 2048, 4096, 30000, 32048, 1000, 3048, 20000, 0, 2048 };
    for (int round = 0; round < 10; ++round)
    {
        // Every third round renders the retuned tape. Each round renders all three scopes at
        // jumping starts with three different block sizes, and round 5 also resets the renderer.
        const TapeState& now = round % 3 == 2 ? retuned : tape;
        renderer.render(now, Scope::mix, 0, starts[round], 2048, left.data(), right.data());
        renderer.render(now, Scope::take, 0, starts[round], 1500, left.data(), right.data());
        renderer.render(now, Scope::track, 2, starts[round], 700, left.data(), right.data());
        if (round == 5)
            renderer.reset();
    }
    EXPECT_EQ(counter.events(), 0u);
}

// Track 1 shifts its own pitch and that of its split clip (one group); track 2 shifts one
// extra clip and plays others by varispeed or too small a pitch; track 3 only varispeed.
TapeState tapeOfShifterUses()
{
    const auto take = sineTake(48000.0, 440.0, 4800);
    TapeState tape = tapeWith({ clipOf(take), clipOf(take), clipOf(take) });
    Track& first = tape.tracks[0];
    first.mix.pitch = 3.0f;
    first.playback.pitch = -2.0f;
    first.edit.trimOut = 2400;
    Clip secondHalf = first;
    secondHalf.edit = EditState::whole(4800);
    secondHalf.edit.trimIn = 2400;
    first.appendClip(secondHalf);

    Track& second = tape.tracks[1];
    for (const auto& [pitch, keepTempo] : { std::pair { 5.0f, true }, { 7.0f, false }, { 0.00005f, true } })
    {
        Clip extra = clipOf(take, 10000 * static_cast<int64_t>(second.clips.size() + 1));
        extra.playback.pitch = pitch;
        extra.playback.keepTempo = keepTempo;
        second.appendClip(extra);
    }
    tape.tracks[2].mix.pitch = 4.0f;
    tape.tracks[2].mix.pitchKeepTempo = false;
    return tape;
}

TEST(MixRenderer, ShiftersNeededCountEveryPitchedGroupAndStripTheScopeRenders)
{
    const TapeState tape = tapeOfShifterUses();
    struct Case
    {
        Scope scope;
        int trackId;
        int needed;
    };
    // Track 1 needs two shifters (its strip's pitch and its clip group), track 2 needs one, and
    // track 3 and the absent track 9 need none. The mix adds these up: 2 + 1 + 0 = 3.
    for (const Case c : { Case { Scope::mix, 0, 3 }, Case { Scope::take, 0, 2 }, Case { Scope::track, 1, 2 },
                          Case { Scope::track, 2, 1 }, Case { Scope::track, 3, 0 }, Case { Scope::track, 9, 0 } })
        EXPECT_EQ(MixRenderer::shiftersNeeded(tape, c.scope, c.trackId), c.needed)
            << "scope " << static_cast<int>(c.scope) << ", track " << c.trackId;

    // With every track and clip pitch set to zero, no scope needs a shifter.
    TapeState plain = tape;
    for (Track& track : plain.tracks)
    {
        track.mix.pitch = 0.0f;
        for (int j = 0; j <= static_cast<int>(track.clips.size()); ++j)
            track.clip(j).playback.pitch = 0.0f;
    }
    for (Scope scope : { Scope::take, Scope::mix, Scope::track })
        EXPECT_EQ(MixRenderer::shiftersNeeded(plain, scope, 1), 0);
}

TEST(MixRenderer, HoldsTheShiftersItsTapeNeedsAndNoneWithoutPitch)
{
    const TapeState pitched = tapeOfShifterUses();
    const TapeState plain = tapeWith({ clipOf(sineTake(48000.0, 440.0, 4800)) });
    MixRenderer renderer;
    renderer.prepare(48000.0, 1024);
    EXPECT_EQ(renderer.getShifterCount(), 0);
    // fitShifters grows or shrinks the held set to what the scope needs: 3 for the mix, then 1 for
    // track 2, then 0 for an unpitched tape.
    renderer.fitShifters(pitched, Scope::mix, 0);
    EXPECT_EQ(renderer.getShifterCount(), 3);
    renderRun(renderer, pitched, Scope::mix, 0, 0, 6000);
    renderer.fitShifters(pitched, Scope::track, 2);
    EXPECT_EQ(renderer.getShifterCount(), 1);
    renderer.fitShifters(plain, Scope::mix, 0);
    EXPECT_EQ(renderer.getShifterCount(), 0);

    // Made for another rate, a shifter stays with whoever made it.
    auto foreign = MixRenderer::makeShifter(44100.0);
    // adoptShifter refuses a shifter made for another rate and leaves it with the caller. One made
    // at the renderer's rate is taken, and the caller's pointer is set to null.
    EXPECT_FALSE(renderer.adoptShifter(foreign));
    EXPECT_NE(foreign, nullptr);
    auto own = MixRenderer::makeShifter(48000.0);
    EXPECT_TRUE(renderer.adoptShifter(own));
    EXPECT_EQ(own, nullptr);
    // Fitting to the plain tape left no shifters, so the adopted one is the only one held.
    EXPECT_EQ(renderer.getShifterCount(), 1);
}

// One damaged sample in a take must not poison the effects that follow it: the hall's lines,
// the EQ's sections and the compressor's detector would otherwise carry it for good.
TEST(MixRenderer, ABadSampleInATakePlaysAsSilenceThroughEveryEffect)
{
    struct Case
    {
        const char* name;
        float bad;
        Scope scope;
        double takeRate;
        float keptPitch;
    };
    const std::vector<Case> cases {
        { "NaN through the strip and master", std::nanf(""), Scope::mix, 48000.0, 0.0f },
        { "infinity through the strip and master", INFINITY, Scope::mix, 48000.0, 0.0f },
        { "minus infinity, resampled", -INFINITY, Scope::mix, 44100.0, 0.0f },
        { "NaN through the pitch shifter", std::nanf(""), Scope::mix, 48000.0, 3.0f },
        { "NaN in the simple view's sound", std::nanf(""), Scope::take, 48000.0, 0.0f },
    };
    // The damaged take holds a bad value at this frame, and the mended take holds 0 there.
    constexpr int64_t badFrame = 3000;
    constexpr int64_t frames = 96000; // two seconds: the hall's tail of one second dies away
    for (const Case& c : cases)
    {
        auto takeWith = [&](float value) {
            // Both channels carry a sine of amplitude 0.3, one sample apart between the channels.
            return makeTake(c.takeRate, 2, 12000, [&](int channel, int64_t i) {
                return i == badFrame ? value : 0.3f * static_cast<float>(std::sin(0.05 * static_cast<double>(i + channel)));
            });
        };
        auto tapeOfTake = [&](std::shared_ptr<Take> take) {
            TapeState tape = tapeWith({ clipOf(std::move(take)) });
            Track& track = tape.tracks[0];
            track.mix.eq.low = 6.0f;
            track.mix.eq.high = -3.0f;
            track.mix.comp.threshold = -20.0f;
            track.mix.reverb.mix = 0.5f;
            track.mix.reverb.decay = 1.0f;
            track.mix.pitch = c.keptPitch;
            tape.master.eq.mid = 2.0f;
            tape.master.comp.threshold = -10.0f;
            tape.master.tape = 0.5f;
            return tape;
        };
        const TapeState damaged = tapeOfTake(takeWith(c.bad));
        const TapeState mended = tapeOfTake(takeWith(0.0f));
        MixRenderer first, second;
        first.prepare(48000.0, 2048);
        second.prepare(48000.0, 2048);
        first.fitShifters(damaged, c.scope, 1);
        second.fitShifters(mended, c.scope, 1);
        const Render heard = renderRun(first, damaged, c.scope, 1, 0, frames);
        const Render expected = renderRun(second, mended, c.scope, 1, 0, frames);
        ASSERT_TRUE(allFinite(heard)) << c.name;
        for (size_t i = 0; i < heard.left.size(); ++i)
        {
            // Every sample must equal the mended render exactly, so the bad value plays as silence
            // through the strip, the shifter, the resampler and the master.
            ASSERT_EQ(heard.left[i], expected.left[i]) << c.name << " at " << i;
            ASSERT_EQ(heard.right[i], expected.right[i]) << c.name << " at " << i;
        }
    }
}
} // namespace wendloft
