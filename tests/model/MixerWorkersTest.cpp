// The mix scope rendered with tracks side by side on helper threads must give exactly the
// bits of the one-thread render, block after block, whatever the tape does between blocks.
#include "model/Mixer.h"
#include "model/RenderWorkers.h"
#include "support/HeapCounter.h"
#include "support/TapeFixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace wendloft
{
namespace
{
using Scope = MixRenderer::Scope;
using test::clipOf;
using test::sineTake;

constexpr double workersRate = 48000.0;
constexpr int workersBlock = 512;

// A track of every kind the renderer meets: kept-tempo pitch on the track and on clips,
// varispeed, a foreign-rate take, a split clip, and every effect, panned apart.
Track& addTrack(TapeState& tape, int k)
{
    Track& track = tape.addTrack();
    const double takeRate = k % 3 == 1 ? 44100.0 : workersRate;
    track.appendClip(clipOf(sineTake(takeRate, 150.0 + 37.0 * k, 60000, 0.2f), 300 * k));
    track.mix.pan = -0.9f + 0.12f * static_cast<float>(k);
    track.mix.eq.low = 2.0f;
    track.mix.eq.high = -1.5f;
    track.mix.comp.threshold = -20.0f;
    track.mix.reverb.mix = k % 2 == 0 ? 0.25f : 0.0f;
    switch (k % 4)
    {
        case 0: track.mix.pitch = 3.0f; break;
        case 1: track.playback.pitch = -5.0f; break;
        case 2:
            track.mix.pitch = 2.0f;
            track.mix.pitchKeepTempo = false;
            break;
        default: track.playback.speed = 1.25f; break;
    }
    if (k % 5 == 0)
    {
        Clip second = track.clip(0);
        second.edit.trimIn = 30000;
        track.clip(0).edit.trimOut = 30000;
        track.appendClip(second);
    }
    if (k % 6 == 3)
    {
        Clip extra = clipOf(sineTake(workersRate, 990.0, 20000, 0.1f), 9000);
        extra.playback.pitch = 7.0f;
        track.appendClip(extra);
    }
    return track;
}

TapeState sixteenTracks()
{
    TapeState tape;
    tape.rate = workersRate;
    for (int k = 0; k < 16; ++k)
        addTrack(tape, k);
    tape.master.eq.mid = 1.0f;
    tape.master.comp.threshold = -12.0f;
    tape.master.tape = 0.4f;
    return tape;
}

// One renderer and its output so far (room for 200 blocks made up front, so rendering a
// block touches the heap only if the renderer does).
struct Rendering
{
    static constexpr size_t mostBlocks = 200;
    MixRenderer renderer;
    std::vector<float> left, right;
    std::vector<float> peaks;
    std::vector<float> blockLeft = std::vector<float>(workersBlock), blockRight = std::vector<float>(workersBlock);

    explicit Rendering(RenderWorkers* workers)
    {
        renderer.setWorkers(workers);
        renderer.prepare(workersRate, 2048);
        left.reserve(mostBlocks * workersBlock);
        right.reserve(mostBlocks * workersBlock);
        peaks.reserve(mostBlocks * MixRenderer::meteredTracks);
    }

    void renderBlock(const TapeState& tape, int64_t start)
    {
        ASSERT_LT(left.size(), mostBlocks * workersBlock);
        renderer.render(tape, Scope::mix, 0, start, workersBlock, blockLeft.data(), blockRight.data());
        left.insert(left.end(), blockLeft.begin(), blockLeft.end());
        right.insert(right.end(), blockRight.begin(), blockRight.end());
        for (int t = 0; t < MixRenderer::meteredTracks; ++t)
            peaks.push_back(renderer.takeTrackPeak(t));
    }
};

void expectSameBits(const Rendering& one, const Rendering& many)
{
    ASSERT_EQ(one.left.size(), many.left.size());
    for (size_t i = 0; i < one.left.size(); ++i)
    {
        ASSERT_EQ(one.left[i], many.left[i]) << "frame " << i;
        ASSERT_EQ(one.right[i], many.right[i]) << "frame " << i;
    }
    EXPECT_EQ(one.peaks, many.peaks);
}
} // namespace

TEST(MixRendererWorkers, SixteenTracksRenderTheSameBitsAsOnOneThread)
{
    const TapeState tape = sixteenTracks();
    RenderWorkers workers(3);
    Rendering one(nullptr);
    Rendering many(&workers);
    one.renderer.fitShifters(tape, Scope::mix, 0);
    many.renderer.fitShifters(tape, Scope::mix, 0);
    // Straight on, then jumps (every stretcher and resampler restarts), a reset and a loop.
    const int64_t starts[] = { 0, 512, 1024, 1536, 2048, 20000, 20512, 21024, 5000, 5512, 6024, 6536, 40000, 40512 };
    int64_t previous = -1;
    for (int64_t start : starts)
    {
        if (start < previous)
        {
            one.renderer.reset();
            many.renderer.reset();
        }
        for (int repeat = 0; repeat < 6; ++repeat, start += workersBlock)
        {
            one.renderBlock(tape, start);
            many.renderBlock(tape, start);
        }
        previous = start;
    }
    float loudest = 0.0f;
    for (float x : one.left)
        loudest = std::max(loudest, std::abs(x));
    ASSERT_GT(loudest, 0.05f) << "the mix must sound for the comparison to mean anything";
    expectSameBits(one, many);
}

// Between blocks the Session may remove, add, reorder, mute and retune tracks: strips are
// claimed and freed, voices meet other clips and shifters change hands between threads.
TEST(MixRendererWorkers, TracksAddedAndRemovedBetweenBlocksRenderTheSameBitsWithoutTheHeap)
{
    ASSERT_TRUE(test::ScopedHeapCounter::seesCHeap()) << "the test build must use the sanitizer allocator";
    std::vector<std::function<void(TapeState&)>> changes {
        [](TapeState&) {},
        [](TapeState& t) { t.tracks.erase(t.tracks.begin() + 3); },
        [](TapeState& t) { t.tracks.erase(t.tracks.begin() + 7, t.tracks.begin() + 10); },
        [](TapeState& t) { addTrack(t, 20).mix.pitch = -4.0f; },
        [](TapeState& t) { std::swap(t.tracks[0], t.tracks[5]); },
        [](TapeState& t) { t.tracks[1].mix.mute = true; t.tracks[2].mix.pitch = 9.0f; },
        [](TapeState& t) { t.tracks[4].mix.solo = true; t.tracks[6].mix.solo = true; },
        [](TapeState& t) { t.tracks[4].mix.solo = false; t.tracks[6].mix.solo = false; },
        [](TapeState& t) { t.tracks.resize(2); },
        [](TapeState& t) { for (int k = 30; k < 40; ++k) addTrack(t, k); },
    };
    std::vector<TapeState> tapes { sixteenTracks() };
    for (size_t c = 1; c < changes.size(); ++c)
    {
        tapes.push_back(tapes.back());
        changes[c](tapes.back());
    }

    RenderWorkers workers(3);
    Rendering one(nullptr);
    Rendering many(&workers);
    int64_t start = 0;
    std::size_t heapEvents = 0;
    for (const TapeState& tape : tapes)
    {
        // What the Player does on the message thread when a tape arrives.
        one.renderer.fitShifters(tape, Scope::mix, 0);
        many.renderer.fitShifters(tape, Scope::mix, 0);
        for (int b = 0; b < 8; ++b, start += workersBlock)
        {
            one.renderBlock(tape, start);
            test::ScopedHeapCounter counter; // the calling thread's side of the hand-off
            many.renderBlock(tape, start);
            heapEvents += counter.events();
        }
    }
    expectSameBits(one, many);
    EXPECT_EQ(heapEvents, 0u);
}
} // namespace wendloft
