/*
 * Drives Player from a test thread that stands in for the audio callback while the main thread
 * plays the message side, and checks through the realtime probe that no heap or lock call happens
 * inside the callback. The first test shows that the probe counts only within a RealtimeSection.
 * The second runs a seeded script of publishes, transport, loop and meter calls against thousands
 * of callbacks, and uses steady-level takes to show that several published tapes were really
 * heard. The third sounds eighteen pitch shifters at once while the tape is republished
 * underneath, and finds each tone at its shifted pitch.
 */
#include "RealtimeProbe.h"

#include "model/Player.h"
#include "support/AllocationCounter.h"
#include "support/TapeFixtures.h"
#include "support/ToneFrequency.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>
#include <utility>
#include <vector>

namespace wendloft
{
namespace
{
using Scope = MixRenderer::Scope;
using test::RealtimeSection;
using test::realtimeViolations;

TEST(RealtimeProbe, CountsHeapAndLockCallsOfAMarkedThreadOnly)
{
    std::mutex mutex;
    juce::CriticalSection section;
    // The counts are process-wide and only grow, so every check compares differences against this
    // snapshot, never absolute values.
    const auto before = realtimeViolations();
    {
        // volatile keeps the allocation from being optimised away; with no RealtimeSection on this
        // thread, this malloc, free and lock must leave both counts as they were.
        void* volatile outside = std::malloc(16);
        std::free(outside);
        const std::lock_guard lock(mutex);
    }
    EXPECT_EQ(realtimeViolations().heapCalls, before.heapCalls);
    EXPECT_EQ(realtimeViolations().lockCalls, before.lockCalls);
    {
        // Inside the section, malloc, free, make_unique and reset give at least four heap calls
        // and the two locks at least two lock calls; the checks use at least because library code
        // on this thread may add more.
        RealtimeSection marked;
        void* volatile p = std::malloc(16);
        std::free(p);
        auto owned = std::make_unique<int>(3);
        owned.reset();
        {
            const std::lock_guard lock(mutex);
        }
        const juce::ScopedLock juceLock(section);
    }
    const auto after = realtimeViolations();
    EXPECT_GE(after.heapCalls - before.heapCalls, 4u);
    EXPECT_GE(after.lockCalls - before.lockCalls, 2u);
}

// A tape together with the scope it is handed to the Player with.
struct Published
{
    TapeState tape;
    Scope scope;
};

// Index i pairs a level with a rate. The levels lie 0.1 apart, far beyond Heard's 2e-3 tolerance,
// so a matched level names exactly one take.
constexpr float takeLevels[] = { 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f };
constexpr double takeRates[] = { 48000.0, 44100.0, 192000.0, 96000.0, 22050.0, 8000.0 };

// Tapes of many render rates: single takes at a steady level each (so the output tells
// which one plays), and mixes whose tracks run every effect, pitch shifting included.
std::vector<Published> tapesToPublish()
{
    std::vector<Published> tapes;
    for (size_t i = 0; i < std::size(takeLevels); ++i)
    {
        const double rate = takeRates[i];
        // Each take lasts eight seconds at its own rate, for example 8 * 22050 = 176400 frames.
        tapes.push_back({ test::tapeWith({ test::clipOf(test::constantTake(rate, static_cast<int64_t>(rate * 8), takeLevels[i])) }),
                          Scope::take });
    }
    for (double rate : { 48000.0, 96000.0 })
    {
        TapeState mix;
        mix.rate = rate;
        for (int t = 0; t < 6; ++t)
        {
            Track& track = mix.addTrack();
            track.appendClip(test::clipOf(test::sineTake(rate, 220.0 * (t + 1), static_cast<int64_t>(rate * 4), 0.3f)));
            track.mix.pan = -0.5f + 0.2f * static_cast<float>(t);
            track.mix.eq.low = 4.0f;
            track.mix.eq.high = -3.0f;
            track.mix.comp.threshold = -18.0f;
            track.mix.reverb.mix = 0.3f;
            // Tracks 0, 2 and 4 are shifted, so the mixes also bring pitch shifters across the
            // hand-over.
            track.mix.pitch = t % 2 == 0 ? 3.0f : 0.0f;
        }
        mix.master.comp.threshold = -12.0f;
        mix.master.eq.mid = 2.0f;
        mix.master.tape = 0.5f;
        tapes.push_back({ std::move(mix), Scope::mix });
    }
    return tapes;
}

// What the audio thread saw, kept in fixed storage.
struct Heard
{
    // One flag per take level, written on the audio thread and read after join; a fixed std::array
    // keeps listen free of allocation.
    std::array<std::atomic<bool>, std::size(takeLevels)> levels {};

    void listen(const juce::AudioBuffer<float>& buffer)
    {
        // Only the last frame of each block is looked at: when both channels lie within 2e-3 of
        // one level, that take counts as heard.
        const float left = buffer.getSample(0, buffer.getNumSamples() - 1);
        const float right = buffer.getSample(1, buffer.getNumSamples() - 1);
        for (size_t i = 0; i < levels.size(); ++i)
            if (std::abs(left - takeLevels[i]) < 2e-3f && std::abs(right - takeLevels[i]) < 2e-3f)
                levels[i].store(true);
    }

    int distinct() const
    {
        int count = 0;
        for (const auto& level : levels)
            count += level.load() ? 1 : 0;
        return count;
    }
};

// The Session's side: a script of publishing, transport, loop and meter calls. Every 40th
// step publishes a tape of the next render rate (a new renderer); the other publishing
// steps hand over copies at the current rate.
class MessageThread
{
public:
    explicit MessageThread(Player& p) : player(p), tapes(tapesToPublish()) {}

    // Step 0 and every 40th step advance the rotation over the eight tapes. Step 0 moves current
    // from 0 to 1, so the first tape published is the 44.1 kHz take; steps 0 to 320 make nine
    // rotations.
    void step(int index)
    {
        if (index % 40 == 0)
        {
            current = (current + 1) % tapes.size();
            publish();
            return;
        }
        // The range is inclusive, so play gets two chances in eight (cases 1 and 5) and case 7
        // falls through to readMeters.
        switch (pick(0, 7))
        {
            case 0: publish(); break;
            case 1:
            case 5: player.play(frame(40000), 40000 + frame(30000)); break;
            case 2: player.jumpTo(frame(60000)); break;
            case 3:
            {
                const int64_t start = frame(40000);
                // The loop is switched on three times in four, and the region is always at least
                // 200 frames long.
                player.setLoop(pick(0, 3) != 0, { start, start + 200 + frame(4000) });
                break;
            }
            case 4: player.stop(); break;
            case 6: player.setEnd(frame(70000)); break;
            default: readMeters(); break;
        }
    }

    // Counts rotation publishes and random publishes alike.
    int published = 0;

private:
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }
    // Inclusive on both ends, from 0 up to most.
    int64_t frame(int64_t most) { return std::uniform_int_distribution<int64_t>(0, most)(random); }

    void publish()
    {
        player.setTape(test::publish(tapes[current].tape), tapes[current].scope);
        ++published;
    }

    void readMeters()
    {
        // 17 indices, more than the six tracks of any mix and the one of a take, so peaks are also
        // taken for tracks that do not exist.
        for (int t = 0; t < 17; ++t)
            player.takeTrackPeak(t);
        player.peakLeft.exchange(0.0f);
        player.sumSquaresLeft.exchange(0.0f);
        player.meterFrames.exchange(0);
        // Restarts playback once it has ended, so later callbacks still render audio instead of
        // silence.
        if (player.reachedEnd.exchange(false))
            player.play(frame(20000), 70000);
    }

    Player& player;
    std::vector<Published> tapes;
    size_t current = 0;
    // A fixed seed gives the same script on every run; how it interleaves with the audio thread
    // still varies.
    std::mt19937 random { 20240611 };
};

TEST(PlayerRealtime, CallbacksNeverAllocateFreeOrLockWhileTheMessageThreadWorks)
{
    constexpr int leastCallbacks = 3000;
    constexpr int steps = 330;
    constexpr int block = 512;

    Player player;
    MessageThread messageThread(player);
    // Every take except the 44.1 kHz one plays resampled here, for example 192000 / 44100 ≈ 4.35.
    player.prepareToPlay(block, 44100.0); // a 192 kHz take needs a ratio above 4 here
    // A tape is published before play, so the very first callback already has something to render.
    messageThread.step(0);
    player.play(0, 70000);

    Heard heard;
    std::atomic<bool> messagesDone { false };
    int callbacks = 0;
    std::size_t operatorNewCalls = 0;
    const auto before = realtimeViolations();

    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(2, block);
        test::ScopedAllocationCounter operatorNew;
        // Runs until there have been at least 3000 callbacks and the script has finished, so
        // neither side stops the hand-over early.
        while (callbacks < leastCallbacks || !messagesDone.load())
        {
            {
                // Only getNextAudioBlock is inside the section; listen and the sleep are outside
                // it and are not counted.
                RealtimeSection realtime;
                player.getNextAudioBlock(juce::AudioSourceChannelInfo(&buffer, 0, block));
            }
            heard.listen(buffer);
            ++callbacks;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        operatorNewCalls = operatorNew.allocations() + operatorNew.frees();
    });

    // Starts at 1 because step 0 ran before playback.
    for (int i = 1; i < steps; ++i)
    {
        messageThread.step(i);
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    messagesDone.store(true);
    // After join, callbacks and operatorNewCalls may be read without atomics.
    audio.join();

    const auto after = realtimeViolations();
    EXPECT_EQ(after.heapCalls - before.heapCalls, 0u) << "heap calls in the audio callback";
    EXPECT_EQ(after.lockCalls - before.lockCalls, 0u) << "lock calls in the audio callback";
    EXPECT_EQ(operatorNewCalls, 0u);
    // The run really exercised the hand-over: many tapes went across and several were heard.
    EXPECT_GE(callbacks, leastCallbacks);
    EXPECT_GE(messageThread.published, 40);
    // At least four of the six steady levels came out of the callback, so tapes really changed
    // under the audio thread.
    EXPECT_GE(heard.distinct(), 4);
}

// Sixteen tracks shifted an octave down, two of them with an extra clip shifted a further
// octave: eighteen shifters sounding at once. Each voice's tone is looked for in the mix at
// its shifted pitch and, to be sure, not at the pitch it would have unshifted.
TEST(PlayerRealtime, SixteenPitchedTracksAndTwoPitchedClipsAllSoundAtTheirPitch)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    // 140 blocks of 512 make 71680 rendered frames, and the takes are twice that long, so no voice
    // ends during the render.
    constexpr int blocks = 140;
    constexpr int frames = block * blocks;
    constexpr int takeFrames = 2 * frames;
    constexpr float level = 0.05f;
    struct Voice
    {
        double heardHz, unshiftedHz;
    };
    std::vector<Voice> voices;
    TapeState tape;
    tape.rate = rate;
    for (int t = 0; t < 16; ++t)
    {
        // The tracks run from 1200 to 2325 Hz in steps of 75, and an octave down they are heard at
        // 600 to 1162.5 Hz.
        const double hz = 1200.0 + 75.0 * t;
        Track& track = tape.addTrack();
        track.appendClip(test::clipOf(test::sineTake(rate, hz, takeFrames, level)));
        track.mix.pitch = -12.0f;
        voices.push_back({ hz / 2.0, hz });
    }
    // Each clip is shifted once by the track and once by itself: 1790 Hz is heard at 447.5 Hz, and
    // with the track's shift alone it would be 895 Hz.
    for (const auto& [trackIndex, hz] : { std::pair { 0, 1790.0 }, { 1, 1940.0 } })
    {
        Clip clip = test::clipOf(test::sineTake(rate, hz, takeFrames, level));
        clip.playback.pitch = -12.0f;
        tape.tracks[static_cast<size_t>(trackIndex)].appendClip(clip);
        voices.push_back({ hz / 4.0, hz / 2.0 });
    }

    Player player;
    player.prepareToPlay(block, rate);
    player.setTape(test::publish(tape), Scope::mix);
    // 16 track shifters plus 2 clip shifters.
    EXPECT_EQ(player.getShifterCount(), 18);
    player.play(0, takeFrames);

    std::vector<float> left(static_cast<size_t>(frames));
    std::atomic<bool> done { false };
    const auto before = realtimeViolations();
    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(2, block);
        for (int b = 0; b < blocks; ++b)
        {
            {
                RealtimeSection realtime;
                player.getNextAudioBlock(juce::AudioSourceChannelInfo(&buffer, 0, block));
            }
            std::copy_n(buffer.getReadPointer(0), block, left.begin() + b * block);
        }
        done.store(true);
    });
    // The Session hands the tape over again on every change; the shifters stay where they are.
    while (!done.load())
    {
        // Republishing the same layout must keep the eighteen shifters, which the second count
        // check confirms.
        player.setTape(test::publish(tape), Scope::mix);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    audio.join();
    const auto after = realtimeViolations();
    EXPECT_EQ(after.heapCalls - before.heapCalls, 0u) << "heap calls in the audio callback";
    EXPECT_EQ(after.lockCalls - before.lockCalls, 0u) << "lock calls in the audio callback";
    EXPECT_EQ(player.getShifterCount(), 18);

    // 12000 frames is a quarter second at 48 kHz.
    const size_t from = 12000; // after the fade-in, well into every voice's stream
    for (size_t v = 0; v < voices.size(); ++v)
    {
        const Voice& voice = voices[v];
        const char* kind = v < 16 ? "track " : "clip on track ";
        // Voices 16 and 17 are the clips, reported as clips on tracks 1 and 2.
        const size_t number = (v < 16 ? v : v - 16) + 1;
        // With level 0.05 the shifted tone must exceed 0.03, and the unshifted one must stay below
        // 0.005.
        EXPECT_GT(test::toneLevel(left, from, left.size(), voice.heardHz, rate), 0.6 * level) << kind << number;
        EXPECT_LT(test::toneLevel(left, from, left.size(), voice.unshiftedHz, rate), 0.1 * level) << kind << number;
    }
}
} // namespace
} // namespace wendloft
