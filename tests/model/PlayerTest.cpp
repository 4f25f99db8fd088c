/*
 * Drives Player through a pretend audio device that prepares it, publishes one-clip tapes, pulls
 * blocks through getNextAudioBlock and keeps each channel's output, while counting heap events
 * inside every callback. The tests trace the declick fades (192 frames at 48 kHz), jumps that wait
 * for a fade to reach silence, ends and loops, the meters, mono and wide devices, takes at other
 * rates, tape and renderer hand-overs, and the lifetime of pitch shifters. The last test races
 * setEnd on the test thread against jumps landing on a device thread.
 */
#include "model/Player.h"

#include "support/HeapCounter.h"
#include "support/TapeFixtures.h"
#include "support/ToneFrequency.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace wendloft
{
namespace
{
using Scope = MixRenderer::Scope;
using test::clipOf;
using test::constantTake;
using test::makeTake;
using test::publish;
using test::sineTake;
using test::tapeWith;

// A 4 ms fade at 48 kHz spans 0.004 × 48000 = 192 frames, so the gain moves by 1/192 each frame.
constexpr float declickStep48k = 1.0f / 192.0f;

// Every frame carries its own index (frame i holds (i + 1) / 100000), so the frame heard
// can be read back from the output.
std::shared_ptr<Take> indexTake(int64_t frames, double rate = 48000.0)
{
    // The channel argument is ignored, so both channels carry the same ramp; frame 0 holds 1e-5
    // rather than 0, so even the first frame can be told from silence.
    return makeTake(rate, 2, frames, [](int, int64_t i) { return static_cast<float>(i + 1) * 1e-5f; });
}

// Computes exactly what indexTake's lambda stores, so tests at equal rates can compare with
// ASSERT_EQ rather than a tolerance.
float indexValue(int64_t frame) { return static_cast<float>(frame + 1) * 1e-5f; }

// A player on a pretend device: pulls blocks as the device would and keeps what came out.
// No callback may touch the heap, in any test.
struct Device
{
    // The player is prepared before any tape is shown, and the buffer holds one block of the
    // device's channels, which is reused by every pull.
    explicit Device(double deviceRate = 48000.0, int outputChannels = 2, int blockFrames = 512)
        : rate(deviceRate), channels(outputChannels), block(blockFrames), buffer(outputChannels, blockFrames)
    {
        player.prepareToPlay(block, rate);
    }

    // The count gathers the heap events of every callback in the test, so each test checks the
    // audio callback without asserting it itself.
    ~Device() { EXPECT_EQ(callbackHeapEvents, 0u) << "the audio callback allocated or freed"; }

    void show(std::shared_ptr<Take> take, double tapeRate = 48000.0)
    {
        // Take scope with a single clip; tapeRate sets the tape's render rate, separately from the
        // take's own rate.
        player.setTape(publish(tapeWith({ clipOf(std::move(take)) }, tapeRate)), Scope::take);
    }

    // Pulls frames (a whole number of blocks unless told otherwise) and returns channel c's
    // output of this pull as out[c].
    std::vector<std::vector<float>> pull(int frames)
    {
        std::vector<std::vector<float>> out(static_cast<size_t>(channels));
        // The last block may be short: 1000 frames with 512-frame blocks gives n = 512, then n =
        // 488.
        for (int done = 0; done < frames; done += block)
        {
            const int n = std::min(block, frames - done);
            // Clearing first means any channel or frame the player leaves alone reads back as
            // zero.
            buffer.clear();
            {
                // The counter lives only around the callback, so the vector inserts below do not
                // count against the player.
                test::ScopedHeapCounter heap;
                player.getNextAudioBlock(juce::AudioSourceChannelInfo(&buffer, 0, n));
                callbackHeapEvents += heap.events();
            }
            for (int c = 0; c < channels; ++c)
                out[static_cast<size_t>(c)].insert(out[static_cast<size_t>(c)].end(), buffer.getReadPointer(c),
                                                   buffer.getReadPointer(c) + n);
        }
        return out;
    }

    // Returns a copy of channel 0 only; the other channels are still pulled.
    std::vector<float> pullLeft(int frames) { return pull(frames)[0]; }

    Player player;
    double rate;
    int channels;
    int block;
    juce::AudioBuffer<float> buffer;
    // Summed over every pull and checked in the destructor.
    size_t callbackHeapEvents = 0;
};

// Largest absolute change between neighbouring samples: on a constant 1.0 take, any fade that
// never exceeds 1/192 per frame has no click.
float largestStep(const std::vector<float>& x)
{
    float largest = 0.0f;
    for (size_t i = 1; i < x.size(); ++i)
        largest = std::max(largest, std::abs(x[i] - x[i - 1]));
    return largest;
}

TEST(Player, NoTapeGivesSilenceAndLeavesMetersAtZero)
{
    Device device;
    device.player.play(0, 48000);
    const auto out = device.pull(2048);
    for (const auto& channel : out)
        for (float s : channel)
            ASSERT_EQ(s, 0.0f);
    // With no tape, the meters are not fed at all, even though play was called.
    EXPECT_EQ(device.player.peakLeft.load(), 0.0f);
    EXPECT_EQ(device.player.meterFrames.load(), 0);
    EXPECT_EQ(device.player.takeTrackPeak(0), 0.0f);
}

TEST(Player, PlayRisesFromSilenceOverFourMilliseconds)
{
    Device device;
    device.show(constantTake(48000.0, 48000, 1.0f));
    device.player.play(0, 48000);
    const auto out = device.pull(512);
    // Frame i plays at gain (i + 1) / 192: frame 0 is already one step up and frame 191 reaches
    // full gain.
    for (int i = 0; i < 192; ++i)
    {
        ASSERT_NEAR(out[0][static_cast<size_t>(i)], static_cast<float>(i + 1) / 192.0f, 1e-5f) << "frame " << i;
        ASSERT_NEAR(out[1][static_cast<size_t>(i)], static_cast<float>(i + 1) / 192.0f, 1e-5f) << "frame " << i;
    }
    EXPECT_EQ(out[0][191], 1.0f);
    EXPECT_EQ(out[0][511], 1.0f);
    // The position counts the frames played: one 512-frame block.
    EXPECT_EQ(device.player.position.load(), 512);
}

TEST(Player, StopFadesOutWithinFourMillisecondsAndThenHoldsThePosition)
{
    Device device;
    device.show(constantTake(48000.0, 96000, 1.0f));
    device.player.play(0, 96000);
    device.pull(1024);
    device.player.stop();
    const auto fade = device.pullLeft(512);
    // The fade starts at the first frame after stop, already one step down from full.
    EXPECT_NEAR(fade[0], 1.0f - declickStep48k, 1e-5f);
    // 192 steps of 1/192 reach zero at frame 191, and the rest of the block stays silent.
    for (size_t i = 191; i < fade.size(); ++i)
        ASSERT_EQ(fade[i], 0.0f) << "frame " << i;
    const int64_t held = device.player.position.load();
    EXPECT_EQ(held, 1536); // the position advances through the fade's block

    const auto later = device.pullLeft(2048);
    for (float s : later)
        ASSERT_EQ(s, 0.0f);
    // Once faded out, further pulls neither sound nor move the position, and a stop is not
    // reported as reaching the end.
    EXPECT_EQ(device.player.position.load(), held);
    EXPECT_FALSE(device.player.reachedEnd.load());
}

TEST(Player, PlayDuringAStopsFadeOutFadesDownFirstInsteadOfJumpingToSilence)
{
    Device device(48000.0, 2, 64);
    device.show(constantTake(48000.0, 96000, 1.0f));
    device.player.play(0, 96000);
    std::vector<float> heard = device.pullLeft(1024);
    device.player.stop();
    const auto fading = device.pullLeft(64); // the gain is two thirds down to 1/3
    heard.insert(heard.end(), fading.begin(), fading.end());
    ASSERT_GT(fading.back(), 0.3f);

    device.player.play(10000, 96000);
    const auto restarted = device.pullLeft(2048);
    heard.insert(heard.end(), restarted.begin(), restarted.end());

    // If the restart dropped to silence or leapt to full gain, one step would exceed 1/192;
    // staying within it shows the gain turned around from where the fade had got to.
    EXPECT_LE(largestStep(heard), declickStep48k * 1.01f);
    EXPECT_EQ(heard.back(), 1.0f);
    EXPECT_TRUE(device.player.playing.load());
    const int64_t position = device.player.position.load();
    // The jump to 10000 landed within the 2048 frames pulled after it.
    EXPECT_GT(position, 10000);
    EXPECT_LE(position, 10000 + 2048);
}

TEST(Player, JumpWhilePlayingLandsWhenTheFadeOutReachesSilenceThenFadesIn)
{
    Device device;
    device.show(indexTake(100000));
    device.player.play(0, 100000);
    device.pull(1024);

    device.player.jumpTo(50000);
    const auto fadeOut = device.pullLeft(512);
    // The first frame after jumpTo is still the old place, frame 1024, at the first fade step.
    EXPECT_NEAR(fadeOut[0], indexValue(1024) * (1.0f - declickStep48k), 1e-6f); // the old place, fading
    for (size_t i = 191; i < fadeOut.size(); ++i)
        ASSERT_EQ(fadeOut[i], 0.0f);
    // By the end of the fade's block, the jump has landed.
    EXPECT_EQ(device.player.position.load(), 50000);

    const auto fadeIn = device.pullLeft(512);
    // The fade in starts at the new place at gain 1/192.
    EXPECT_NEAR(fadeIn[0], indexValue(50000) * declickStep48k, 1e-7f);
    // Frame 300 is past the 192-frame fade, so it carries frame 50300 at full gain.
    EXPECT_NEAR(fadeIn[300], indexValue(50300), 1e-6f);
}

TEST(Player, ALaterJumpDuringTheFadeReplacesTheEarlierOne)
{
    Device device(48000.0, 2, 64);
    device.show(indexTake(100000));
    device.player.play(0, 100000);
    device.pull(1024);
    device.player.jumpTo(30000);
    // 64 of the 192 fade frames have passed, so the first jump is still waiting when the second
    // replaces it.
    device.pull(64); // mid-fade: the jump waits
    device.player.jumpTo(60000);
    device.pull(128); // the fade reaches silence: the newer jump lands
    // 64 + 128 = 192 frames: the fade reached silence and only the newer target landed.
    EXPECT_EQ(device.player.position.load(), 60000);
    const auto after = device.pullLeft(512);
    EXPECT_NEAR(after[300], indexValue(60300), 1e-6f);
}

TEST(Player, JumpWhileStoppedMovesThePositionAtOnce)
{
    Device device;
    device.show(indexTake(100000));
    device.player.jumpTo(4321);
    EXPECT_EQ(device.player.position.load(), 4321);
    device.pull(1024);
    // While stopped, pulling blocks does not move the position.
    EXPECT_EQ(device.player.position.load(), 4321);
}

TEST(Player, SetEndWhileAJumpWaitsChangesTheEndThatComesWithIt)
{
    Device device;
    device.show(indexTake(100000));
    device.player.play(0, 100000);
    device.pull(1024);
    device.player.play(50000, 50300); // a jump carrying its end
    // Replaces the 50300 that travels with the waiting jump, rather than being overwritten when
    // the jump lands.
    device.player.setEnd(50400);
    device.pull(512); // fade out; the jump lands with its end
    device.pull(1024);
    EXPECT_FALSE(device.player.playing.load());
    EXPECT_TRUE(device.player.reachedEnd.exchange(false));
    // After landing at 50000, the next 1024 frames pass 50400 and play stops exactly there.
    EXPECT_EQ(device.player.position.load(), 50400);
}

TEST(Player, AnEndSetRightAfterAStartFromSilenceHoldsAndSoDoLaterOnes)
{
    Device device;
    device.show(indexTake(100000));
    device.player.play(0, 100000);
    // Must not be overwritten by the 48000 end passed to play when the first block starts.
    device.player.setEnd(60000); // before the device's next block
    device.pull(512);
    EXPECT_EQ(device.player.getEnd(), 60000);

    device.player.setEnd(1000); // while playing, with no jump waiting
    device.pull(1024);
    EXPECT_FALSE(device.player.playing.load());
    EXPECT_TRUE(device.player.reachedEnd.exchange(false));
    // About 512 frames had been played, so the next 1024 cross 1000 and play stops there.
    EXPECT_EQ(device.player.position.load(), 1000);
}

TEST(Player, ReachingTheEndMidBlockSilencesTheRestAndReportsIt)
{
    Device device;
    device.show(constantTake(48000.0, 48000, 1.0f));
    device.player.play(0, 1000);
    device.pull(512);
    EXPECT_FALSE(device.player.reachedEnd.load());
    const auto out = device.pull(512);
    for (int c = 0; c < 2; ++c)
    {
        // The second block plays frames 512 to 999, so its index 487 holds frame 999 at full gain
        // with no fade before the end, and index 488 onward is silent.
        EXPECT_EQ(out[static_cast<size_t>(c)][487], 1.0f);
        for (size_t i = 488; i < 512; ++i)
            ASSERT_EQ(out[static_cast<size_t>(c)][i], 0.0f) << "frame " << i;
    }
    EXPECT_FALSE(device.player.playing.load());
    EXPECT_TRUE(device.player.reachedEnd.exchange(false));
    EXPECT_EQ(device.player.position.load(), 1000);
}

struct LoopCase
{
    const char* name;
    int64_t playFrom, loopStart, loopEnd;
    bool loops;
};

// The boundary between the first two cases is 384 frames, twice the 192-frame declick: a range of
// 384 frames does not loop and one of 385 does.
TEST(Player, LoopsOnlyLongerRangesThatPlayStartsInside)
{
    const LoopCase cases[] = {
        { "384 frames stay off", 1000, 1000, 1384, false },
        { "385 frames loop", 1000, 1000, 1385, true },
        { "a call starting before the range plays into it, then loops", 500, 1000, 2000, true },
        { "a call from before the range that passes its end never loops", 900, 1000, 1400, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Device device;
        device.show(indexTake(40000));
        device.player.setLoop(true, { c.loopStart, c.loopEnd });
        device.player.play(c.playFrom, 40000);
        device.pull(8192);
        const int64_t position = device.player.position.load();
        if (c.loops)
        {
            EXPECT_GE(position, c.loopStart);
            EXPECT_LE(position, c.loopEnd);
        }
        else
        {
            // A call that does not loop plays straight on for all 8192 frames.
            EXPECT_EQ(position, c.playFrom + 8192);
        }
        // In every case the end at 40000 is far off, so play goes on.
        EXPECT_TRUE(device.player.playing.load());
    }
}

TEST(Player, EveryLoopPassFadesInAfterItsStartAndOutBeforeItsEnd)
{
    Device device;
    device.show(constantTake(48000.0, 40000, 1.0f));
    device.player.setLoop(true, { 1000, 2000 });
    device.player.play(1000, 40000);
    const auto out = device.pullLeft(3072);
    // Output frame i plays tape frame 1000 + i % 1000.
    for (size_t pass : { 1000u, 2000u })
    {
        // Loop fades here are 96 frames: the first frame of each pass plays at gain 1/96.
        EXPECT_NEAR(out[pass], 1.0f / 96.0f, 1e-6f);          // loop start
        // The last frame of the previous pass has faded down to 1/96 as well.
        EXPECT_NEAR(out[pass - 1], 1.0f / 96.0f, 1e-6f);      // the frame before the loop end
        EXPECT_NEAR(out[pass + 94], 95.0f / 96.0f, 1e-6f);
        EXPECT_EQ(out[pass + 95], 1.0f);
        // The fade out covers only the last 96 frames of a pass, so frame pass − 97 is still at
        // full gain.
        EXPECT_EQ(out[pass - 97], 1.0f);
    }
    device.player.setLoop(false, { 1000, 2000 });
    device.pull(2048);
    // Once looping is off, play runs past the loop's end of 2000 instead of wrapping.
    EXPECT_GT(device.player.position.load(), 3000);
}

TEST(Player, OverallMetersFollowWhatIsHeard)
{
    Device device;
    device.show(makeTake(48000.0, 2, 48000, [](int channel, int64_t) { return channel == 0 ? 0.5f : -0.25f; }));
    device.player.play(0, 48000);
    const auto out = device.pull(2048);
    double left = 0.0, right = 0.0;
    for (size_t i = 0; i < out[0].size(); ++i)
    {
        left += out[0][i] * out[0][i];
        right += out[1][i] * out[1][i];
    }
    // exchange(0) reads and resets each meter, the way a meter display would take it.
    EXPECT_FLOAT_EQ(device.player.peakLeft.exchange(0.0f), 0.5f);
    EXPECT_FLOAT_EQ(device.player.peakRight.exchange(0.0f), 0.25f);
    // The player's sums must match the energy of what came out, within a relative 1e-5.
    EXPECT_NEAR(device.player.sumSquaresLeft.exchange(0.0f), left, left * 1e-5);
    EXPECT_NEAR(device.player.sumSquaresRight.exchange(0.0f), right, right * 1e-5);
    // Counts every frame of the four 512-frame blocks.
    EXPECT_EQ(device.player.meterFrames.exchange(0), 2048);
}

TEST(Player, MonoDevicesGetTheLeftSideAndWideDevicesSilenceBeyondTwoChannels)
{
    const auto take = makeTake(48000.0, 2, 48000, [](int channel, int64_t) { return channel == 0 ? 0.5f : -0.25f; });
    {
        Device mono(48000.0, 1);
        mono.show(take);
        mono.player.play(0, 48000);
        const auto out = mono.pull(1024);
        EXPECT_EQ(out[0][1000], 0.5f);
        EXPECT_FLOAT_EQ(mono.player.peakLeft.load(), 0.5f);
        // The right meter also reports the left side, the only signal a mono device hears.
        EXPECT_FLOAT_EQ(mono.player.peakRight.load(), 0.5f);
    }
    {
        Device wide(48000.0, 4);
        wide.show(take);
        wide.player.play(0, 48000);
        const auto out = wide.pull(1024);
        EXPECT_EQ(out[0][1000], 0.5f);
        EXPECT_EQ(out[1][1000], -0.25f);
        for (size_t c : { 2u, 3u })
            for (float s : out[c])
                ASSERT_EQ(s, 0.0f);
    }
}

TEST(Player, TrackMetersReportEachTracksPeakAndCompression)
{
    Device device;
    TapeState tape = tapeWith({ clipOf(constantTake(48000.0, 48000, 0.5f)), clipOf(sineTake(48000.0, 200.0, 48000, 0.9f)) });
    // Only track 1 and the master are given thresholds, so only they should report gain reduction.
    tape.tracks[1].mix.comp.threshold = -30.0f;
    tape.master.comp.threshold = -20.0f;
    device.player.setTape(publish(tape), Scope::mix);
    device.player.play(0, 48000);
    device.pull(4096);

    // Track 0 is a constant 0.5 with no compressor, so its peak comes through unchanged.
    EXPECT_FLOAT_EQ(device.player.takeTrackPeak(0), 0.5f);
    EXPECT_GT(device.player.takeTrackPeak(1), 0.1f);
    EXPECT_EQ(device.player.takeTrackPeak(0), 0.0f); // taken: nothing new since
    EXPECT_EQ(device.player.getTrackReduction(0), 0.0f);
    EXPECT_NE(device.player.getTrackReduction(1), 0.0f);
    EXPECT_NE(device.player.masterReduction.load(), 0.0f);
    EXPECT_EQ(device.player.takeTrackPeak(16), 0.0f);
    // Indices such as −1 and 16 lie outside the metered tracks and read as zero.
    EXPECT_EQ(device.player.takeTrackPeak(-1), 0.0f);
    EXPECT_EQ(device.player.getTrackReduction(-1), 0.0f);
    EXPECT_EQ(device.player.getTrackReduction(16), 0.0f);
}

TEST(Player, AtEqualRatesTheTapeComesOutSampleForSample)
{
    Device device;
    device.show(indexTake(48000));
    device.player.play(0, 48000);
    const auto out = device.pullLeft(4096);
    // After the 192-frame fade in, equal rates pass every sample through unchanged.
    for (size_t i = 192; i < out.size(); ++i)
        ASSERT_EQ(out[i], indexValue(static_cast<int64_t>(i))) << "frame " << i;
}

struct RateCase
{
    double takeRate, deviceRate;
};

TEST(Player, ATakeAtAnotherRatePlaysAtItsPitchThroughTheResampler)
{
    // Covers both up- and downsampling, including a sixfold ratio.
    const RateCase cases[] = { { 44100.0, 48000.0 }, { 192000.0, 44100.0 }, { 22050.0, 96000.0 }, { 8000.0, 48000.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.takeRate << " Hz take on a " << c.deviceRate << " Hz device");
        // A 441-frame block does not divide the device rates evenly, so blocks fall at varying
        // points of the resampler's cycle.
        Device device(c.deviceRate, 2, 441);
        device.show(sineTake(c.takeRate, 1000.0, static_cast<int64_t>(c.takeRate * 2)));
        device.player.play(0, static_cast<int64_t>(c.takeRate * 2));
        device.pull(4410); // warm up: the first hand-over, the declick
        const auto heard = device.pullLeft(static_cast<int>(c.deviceRate / 2));
        EXPECT_NEAR(test::toneFrequency(heard, 0, heard.size(), c.deviceRate), 1000.0, 0.5);
        const auto level = juce::FloatVectorOperations::findMinAndMax(heard.data(), static_cast<int>(heard.size()));
        EXPECT_NEAR(level.getEnd(), 0.5f, 0.02f);
        // The position counts frames of the take's rate.
        EXPECT_NEAR(static_cast<double>(device.player.position.load()),
                    (4410.0 + c.deviceRate / 2) * c.takeRate / c.deviceRate, c.takeRate / c.deviceRate * 16 + 8);
    }
}

TEST(Player, ANewRenderRateSwitchesRenderersAndTheNewestPendingOneWins)
{
    Device device;
    device.show(sineTake(48000.0, 1000.0, 96000));
    device.player.play(0, 96000);
    device.pull(2048);
    // Two tapes at new rates before the audio thread looks: only the second is played.
    device.show(sineTake(96000.0, 1500.0, 192000), 96000.0);
    device.show(sineTake(22050.0, 500.0, 44100), 22050.0);
    // This pull is where the player switches to the newest tape.
    device.pull(512);
    const auto heard = device.pullLeft(9600);
    // Only the 22050 Hz tape's 500 Hz tone is heard; the 96000 Hz tape is never played.
    EXPECT_NEAR(test::toneFrequency(heard, 0, heard.size(), 48000.0), 500.0, 0.5);
}

TEST(Player, ReplacedTapesAreLetGoOnTheMessageThreadOnly)
{
    Device device;
    auto first = constantTake(48000.0, 48000, 0.5f);
    std::weak_ptr<Take> firstWatch = first;
    device.show(std::move(first));
    device.player.play(0, 48000);
    device.pull(512);

    // At a new rate, this hand-over also brings a new renderer.
    device.show(constantTake(44100.0, 44100, 0.25f), 44100.0);
    device.pull(512); // adopts the new tape and renderer, parks the old ones
    EXPECT_FALSE(firstWatch.expired()); // still parked, not freed on the audio thread
    device.show(constantTake(44100.0, 44100, 0.125f), 44100.0);
    EXPECT_TRUE(firstWatch.expired()); // freed by the message thread's next hand-over
}

// Track 1 shifted a fourth up on its strip, track 2's clip a third down.
TapeState twoPitchedTracks()
{
    TapeState tape = tapeWith({ clipOf(sineTake(48000.0, 440.0, 96000)), clipOf(sineTake(48000.0, 550.0, 96000)) });
    tape.tracks[0].mix.pitch = 5.0f;
    tape.tracks[1].playback.pitch = -4.0f;
    return tape;
}

TEST(Player, PitchShiftersAreMadeWithTheTapeAndFreedWhenNoTapeNeedsThem)
{
    Device device;
    Player& player = device.player;
    const TapeState pitched = twoPitchedTracks();
    player.setTape(publish(pitched), Scope::mix);
    // One shifter for track 0's strip and one for track 1's clip, made on the message thread.
    EXPECT_EQ(player.getShifterCount(), 2); // before the audio thread has seen the tape
    player.play(0, 96000);
    device.pull(4096);

    TapeState more = pitched;
    more.tracks[1].mix.pitch = -7.0f;
    player.setTape(publish(more), Scope::mix);
    // Track 1 now also shifts on its strip, on top of its clip: three in all.
    EXPECT_EQ(player.getShifterCount(), 3);
    device.pull(2048);

    player.setTape(publish(tapeWith({ clipOf(sineTake(48000.0, 440.0, 96000)) })), Scope::mix);
    device.pull(512); // the audio thread gives back what the new tape does not need
    // The audio thread only gives shifters back; they are still counted until freeRetired runs on
    // the message thread.
    EXPECT_EQ(player.getShifterCount(), 3);
    player.freeRetired();
    EXPECT_EQ(player.getShifterCount(), 0);

    // The take scope shifts the first track only: its strip here.
    player.setTape(publish(more), Scope::take);
    EXPECT_EQ(player.getShifterCount(), 1);
    // A new render rate brings a renderer that holds the tape's shifters itself.
    more.rate = 44100.0;
    player.setTape(publish(more), Scope::mix);
    EXPECT_EQ(player.getShifterCount(), 3);
    device.pull(1024);
    player.freeRetired();
    // freeRetired leaves the new renderer's three shifters in place.
    EXPECT_EQ(player.getShifterCount(), 3);
}

TEST(Player, RepublishingAPitchedTapeKeepsItsShiftersRunningSampleForSample)
{
    const TapeState tape = twoPitchedTracks();
    Device steady;
    Device republished;
    for (Device* device : { &steady, &republished })
    {
        device->player.setTape(publish(tape), Scope::mix);
        device->player.play(0, 96000);
    }
    const auto expected = steady.pullLeft(8192);
    std::vector<float> heard;
    for (int block = 0; block < 16; ++block)
    {
        republished.player.setTape(publish(tape), Scope::mix);
        const auto part = republished.pullLeft(512);
        heard.insert(heard.end(), part.begin(), part.end());
    }
    // Republishing the same tape before every block leaves the output bit for bit the same as
    // never republishing.
    EXPECT_EQ(heard, expected);
}

TEST(Player, AShifterATrackNoLongerNeedsServesANewlyPitchedTrackFromTheFirstBlock)
{
    // Track 2 shifted first; then track 1 is, and track 2 no longer: one shifter either way.
    TapeState before = tapeWith({ clipOf(sineTake(48000.0, 1000.0, 96000)), clipOf(sineTake(48000.0, 700.0, 96000)) });
    before.tracks[1].mix.pitch = -12.0f;
    TapeState after = before;
    after.tracks[1].mix.pitch = 0.0f;
    after.tracks[0].mix.pitch = -12.0f;

    Device device(48000.0, 2, 1024);
    device.player.setTape(publish(before), Scope::mix);
    device.player.play(0, 96000);
    device.pull(4096);
    device.player.setTape(publish(after), Scope::mix);
    // The shifter track 1 no longer needs is reused for track 0.
    EXPECT_EQ(device.player.getShifterCount(), 1);
    const auto first = device.pullLeft(1024);
    // The first block after the hand-over already carries track 0 an octave down at 500 Hz, with
    // no unshifted 1000 Hz left.
    EXPECT_GT(test::toneLevel(first, 0, first.size(), 500.0, 48000.0), 0.3);
    EXPECT_LT(test::toneLevel(first, 0, first.size(), 1000.0, 48000.0), 0.05);
    // Track 1's 700 Hz comes back unshifted in the same block.
    EXPECT_GT(test::toneLevel(first, 0, first.size(), 700.0, 48000.0), 0.3);
}

// The device runs on a thread of its own while the message thread keeps setting ends around
// jumps that land: whatever the timing, the last end set is the one play keeps, and play
// stops there.
TEST(Player, EveryEndSetWhileJumpsLandIsHonoured)
{
    Player player;
    constexpr int block = 32;
    player.prepareToPlay(block, 48000.0);
    player.setTape(publish(tapeWith({ clipOf(constantTake(48000.0, 4800, 0.1f)) })), Scope::take);
    std::atomic<bool> running { true };
    std::thread device([&] {
        juce::AudioBuffer<float> buffer(2, block);
        while (running.load())
            player.getNextAudioBlock(juce::AudioSourceChannelInfo(&buffer, 0, block));
    });

    constexpr int rounds = 300;
    // Targets lie so far apart that a position below the target can only mean the jump has not
    // landed yet.
    constexpr int64_t apart = 1'000'000'000; // each round plays far from every other
    int honoured = 0;
    player.play(0, apart);
    for (int round = 1; round <= rounds; ++round)
    {
        const int64_t target = round * apart;
        if (round % 3 == 0)
            player.play(target, target + apart / 2); // a jump that carries an end of its own
        else
            player.jumpTo(target);
        int64_t lastEnd = 0;
        int64_t sent = 0;
        auto sendEnd = [&] {
            // Each end sent is one more than the last, so a stale end can be told from the newest.
            lastEnd = target + apart / 2 + ++sent;
            player.setEnd(lastEnd);
        };
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Keeps sending ends for as long as the jump waits or the position has not reached the
        // target, giving up after 10 seconds.
        while ((player.getPendingJump() >= 0 || player.position.load() < target)
               && std::chrono::steady_clock::now() < giveUp)
            sendEnd();
        // A few more ends after landing, so ends set both before and after the jump are tested.
        for (int i = 0; i < 3; ++i)
            sendEnd();
        honoured += player.getEnd() == lastEnd ? 1 : 0;
    }
    EXPECT_EQ(honoured, rounds);

    // 480000 frames is 10 seconds at 48 kHz ahead of the current position.
    const int64_t stopAt = player.position.load() + 480000;
    player.setEnd(stopAt);
    // Waits for the device thread to stop play at the end before stopping that thread.
    while (player.playing.load())
        std::this_thread::yield();
    running.store(false);
    device.join();
    EXPECT_TRUE(player.reachedEnd.load());
    EXPECT_EQ(player.position.load(), stopAt);
}
} // namespace
} // namespace wendloft
