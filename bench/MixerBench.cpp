// Render speed of the mix renderer as a multiple of real time on one core, the cost of
// preparing it and the memory it holds (also by how many voices and strips shift pitch),
// and the cost of the first block after a jump.
//
// Sixteen tracks with effects (EQ, compressor and hall reverb on every track, tape on the
// master) are also rendered with the render helpers the player uses, in wall-clock time; pin
// that one to several cores (taskset -c 4-7), the others to one. Both print the goal of 20x
// real time beside ours and our time over the goal's (below 1: the goal is met).
#include "BenchMemory.h"
#include "model/Mixer.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace
{
using wendloft::Clip;
using wendloft::EditState;
using wendloft::MixRenderer;
using wendloft::Take;
using wendloft::TapeState;
using wendloft::bench::mebibytes;
using wendloft::bench::residentBytes;

constexpr double tapeRate = 48000.0;
constexpr int block = 512;

std::shared_ptr<Take> noiseTake(double rate, double seconds, unsigned seed)
{
    const auto frames = static_cast<int>(rate * seconds);
    auto take = std::make_shared<Take>(rate, 2, seconds + 1.0);
    std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
    uint32_t state = seed;
    for (int i = 0; i < frames; ++i)
    {
        state = state * 1664525u + 1013904223u;
        const float tone = static_cast<float>(std::sin(2.0 * std::numbers::pi * 220.0 * i / rate));
        left[static_cast<size_t>(i)] = 0.3f * tone + 0.05f * (static_cast<float>(state >> 8) / 16777216.0f - 0.5f);
        right[static_cast<size_t>(i)] = 0.9f * left[static_cast<size_t>(i)];
    }
    const float* source[2] = { left.data(), right.data() };
    take->append(source, frames);
    return take;
}

TapeState makeTape(int tracks, double takeRate, bool effects, float pitch)
{
    TapeState tape;
    tape.rate = tapeRate;
    for (int k = 0; k < tracks; ++k)
    {
        auto& track = tape.addTrack();
        Clip clip;
        clip.take = noiseTake(takeRate, 10.0, static_cast<unsigned>(k + 1));
        clip.edit = EditState::whole(clip.take->getLength());
        track.appendClip(clip);
        track.mix.pitch = pitch;
        if (effects)
        {
            track.mix.eq.low = 3.0f;
            track.mix.eq.mid = -2.0f;
            track.mix.eq.high = 2.0f;
            track.mix.comp.threshold = -18.0f;
            track.mix.comp.ratio = 4.0f;
            track.mix.reverb.mix = 0.3f;
        }
    }
    if (effects)
        tape.master.tape = 0.6f;
    return tape;
}

// Sixteen tracks with effects should render at 20x real time or faster.
constexpr double effectsGoal = 20.0;

// Renders blocks of the tape until the benchmark has timed enough of them. With a goal (a
// multiple of real time), also reports it and our wall-clock time over the time the goal
// allows (below 1: met).
void renderRealTime(benchmark::State& state, const TapeState& tape, MixRenderer::Scope scope,
                    wendloft::RenderWorkers* workers = nullptr, double goal = 0.0)
{
    MixRenderer renderer;
    renderer.setWorkers(workers);
    renderer.prepare(tapeRate, 2048);
    renderer.fitShifters(tape, scope, 0);
    std::vector<float> left(block), right(block);
    const int64_t loop = static_cast<int64_t>(tapeRate * 9.0);
    int64_t position = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        renderer.render(tape, scope, 0, position, block, left.data(), right.data());
        benchmark::DoNotOptimize(left.data());
        position = (position + block) % loop; // a loop back is a jump: counted as it comes
    }
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    const double rendered = static_cast<double>(state.iterations()) * block / tapeRate;
    state.counters["x_realtime"] = benchmark::Counter(rendered, benchmark::Counter::kIsRate);
    if (goal > 0.0 && rendered > 0.0)
    {
        state.counters["goal_x_realtime"] = goal;
        state.counters["time_over_goal"] = goal * wall.count() / rendered;
    }
}

void BM_OnePlainTrackTakeScope(benchmark::State& state)
{
    renderRealTime(state, makeTape(1, tapeRate, false, 0.0f), MixRenderer::Scope::take);
}

void BM_SixteenTracksWithEffects(benchmark::State& state)
{
    renderRealTime(state, makeTape(16, tapeRate, true, 0.0f), MixRenderer::Scope::mix, nullptr, effectsGoal);
}

// The same on the caller and the render helpers the player would start on this machine
// (three on eight cores), in wall-clock time.
void BM_SixteenTracksWithEffectsOnHelpers(benchmark::State& state)
{
    wendloft::RenderWorkers workers(wendloft::RenderWorkers::helpersForThisMachine());
    state.counters["helpers"] = workers.getLaneCount() - 1;
    renderRealTime(state, makeTape(16, tapeRate, true, 0.0f), MixRenderer::Scope::mix, &workers, effectsGoal);
}

void BM_SixteenTracksResampled(benchmark::State& state)
{
    renderRealTime(state, makeTape(16, 44100.0, false, 0.0f), MixRenderer::Scope::mix);
}

// The same sixteen tracks played 10% slower, a ratio that lands between the resampler's
// exact rows, and sixteen 96 kHz tracks, which run through its widened kernel.
void BM_SixteenTracksResampledAtSpeed(benchmark::State& state)
{
    TapeState tape = makeTape(16, 44100.0, false, 0.0f);
    for (auto& track : tape.tracks)
        track.mix.speed = static_cast<float>(state.range(0)) / 100.0f;
    renderRealTime(state, tape, MixRenderer::Scope::mix);
}

void BM_SixteenTracksFromTwiceTheRate(benchmark::State& state)
{
    renderRealTime(state, makeTape(16, 2.0 * tapeRate, false, 0.0f), MixRenderer::Scope::mix);
}

void BM_FourTracksKeptTempoPitch(benchmark::State& state)
{
    renderRealTime(state, makeTape(4, tapeRate, false, 5.0f), MixRenderer::Scope::mix);
}

int64_t heapInUse()
{
    const auto info = mallinfo2();
    return static_cast<int64_t>(info.uordblks + info.hblkhd);
}

void BM_Prepare(benchmark::State& state)
{
    const auto rate = static_cast<double>(state.range(0));
    int64_t heap = 0;
    int64_t resident = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        const int64_t heapBefore = heapInUse();
        const int64_t residentBefore = residentBytes();
        auto renderer = std::make_unique<MixRenderer>();
        state.ResumeTiming();
        renderer->prepare(rate, 2048);
        state.PauseTiming();
        heap = heapInUse() - heapBefore;
        resident = residentBytes() - residentBefore;
        renderer.reset();
        state.ResumeTiming();
    }
    state.counters["heap_MiB"] = mebibytes(heap);
    state.counters["resident_MiB"] = mebibytes(resident);
}

// Sixteen tracks of which the first pitched / 2 shift pitch both on their strip and in their
// clip: the renderer's memory once fitted to the tape and one second rendered, and the time
// it takes to prepare it and make its shifters.
void BM_MemoryByPitchedVoicesAndStrips(benchmark::State& state)
{
    const auto pitched = static_cast<int>(state.range(0));
    TapeState tape = makeTape(16, tapeRate, false, 0.0f);
    for (int k = 0; k < pitched / 2; ++k)
    {
        tape.tracks[static_cast<size_t>(k)].mix.pitch = 5.0f;
        tape.tracks[static_cast<size_t>(k)].playback.pitch = -3.0f;
    }
    std::vector<float> left(2048), right(2048);
    int64_t heap = 0;
    int64_t resident = 0;
    int shifters = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        const int64_t heapBefore = heapInUse();
        const int64_t residentBefore = residentBytes();
        auto renderer = std::make_unique<MixRenderer>();
        state.ResumeTiming();
        renderer->prepare(tapeRate, 2048);
        renderer->fitShifters(tape, MixRenderer::Scope::mix, 0);
        state.PauseTiming();
        for (int64_t at = 0; at < static_cast<int64_t>(tapeRate); at += 2048)
            renderer->render(tape, MixRenderer::Scope::mix, 0, at, 2048, left.data(), right.data());
        heap = heapInUse() - heapBefore;
        resident = residentBytes() - residentBefore;
        shifters = renderer->getShifterCount();
        renderer.reset();
        state.ResumeTiming();
    }
    state.counters["shifters"] = shifters;
    state.counters["heap_MiB"] = mebibytes(heap);
    state.counters["resident_MiB"] = mebibytes(resident);
}

void BM_FirstBlockAfterJumpWithPitch(benchmark::State& state)
{
    const TapeState tape = makeTape(4, tapeRate, false, 5.0f);
    MixRenderer renderer;
    renderer.prepare(tapeRate, 2048);
    renderer.fitShifters(tape, MixRenderer::Scope::mix, 0);
    std::vector<float> left(block), right(block);
    int64_t position = 0;
    for (auto _ : state)
    {
        position = (position + 48611) % static_cast<int64_t>(tapeRate * 8.0);
        renderer.reset();
        renderer.render(tape, MixRenderer::Scope::mix, 0, position, block, left.data(), right.data());
        benchmark::DoNotOptimize(left.data());
    }
    // Seconds per iteration over the seconds one block lasts.
    state.counters["blocks_of_time"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * tapeRate / block,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK(BM_OnePlainTrackTakeScope)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SixteenTracksWithEffects)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SixteenTracksWithEffectsOnHelpers)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SixteenTracksResampled)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SixteenTracksResampledAtSpeed)->Arg(90)->Arg(125)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SixteenTracksFromTwiceTheRate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FourTracksKeptTempoPitch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Prepare)->Arg(44100)->Arg(48000)->Arg(192000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MemoryByPitchedVoicesAndStrips)->Arg(0)->Arg(4)->Arg(32)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_FirstBlockAfterJumpWithPitch)->Unit(benchmark::kMillisecond);
