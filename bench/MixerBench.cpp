// Render speed of the mix renderer as a multiple of real time on one core, the cost of
// preparing it and the memory it holds (also by how many voices and strips shift pitch),
// and the cost of the first block after a jump.
#include "BenchMemory.h"
#include "model/Mixer.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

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

void renderRealTime(benchmark::State& state, const TapeState& tape, MixRenderer::Scope scope)
{
    MixRenderer renderer;
    renderer.prepare(tapeRate, 2048);
    renderer.fitShifters(tape, scope, 0);
    std::vector<float> left(block), right(block);
    const int64_t loop = static_cast<int64_t>(tapeRate * 9.0);
    int64_t position = 0;
    for (auto _ : state)
    {
        renderer.render(tape, scope, 0, position, block, left.data(), right.data());
        benchmark::DoNotOptimize(left.data());
        position = (position + block) % loop; // a loop back is a jump: counted as it comes
    }
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * block / tapeRate,
                                                      benchmark::Counter::kIsRate);
}

void BM_OnePlainTrackTakeScope(benchmark::State& state)
{
    renderRealTime(state, makeTape(1, tapeRate, false, 0.0f), MixRenderer::Scope::take);
}

void BM_SixteenTracksWithEffects(benchmark::State& state)
{
    renderRealTime(state, makeTape(16, tapeRate, true, 0.0f), MixRenderer::Scope::mix);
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
        track.mix.speed = 0.9f;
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
BENCHMARK(BM_SixteenTracksResampled)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SixteenTracksResampledAtSpeed)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SixteenTracksFromTwiceTheRate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FourTracksKeptTempoPitch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Prepare)->Arg(44100)->Arg(48000)->Arg(192000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MemoryByPitchedVoicesAndStrips)->Arg(0)->Arg(4)->Arg(32)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_FirstBlockAfterJumpWithPitch)->Unit(benchmark::kMillisecond);
