// The work of one block of 16 tracks with kept-tempo pitch, rendered on one thread: the
// thread's processor time per block as a fraction of the block's duration (median, 99th
// percentile, worst). Processor time rather than wall time, so that what the figures show is
// how the shifters' bursts fall across blocks, not what else the machine did meanwhile.
// Arguments: pitch in semitones, block frames.
#include "model/Mixer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <memory>
#include <numbers>
#include <vector>

namespace
{
using wendloft::Clip;
using wendloft::EditState;
using wendloft::MixRenderer;
using wendloft::Take;
using wendloft::TapeState;

constexpr double rate = 48000.0;

std::shared_ptr<Take> toneTake(double seconds, int index)
{
    const auto frames = static_cast<int>(rate * seconds);
    auto take = std::make_shared<Take>(rate, 2, seconds + 1.0);
    std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
    const double hz = 110.0 * (index + 1);
    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] = 0.2f * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
        right[i] = 0.8f * left[i];
    }
    const float* source[2] = { left.data(), right.data() };
    take->append(source, frames);
    return take;
}

double processorSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(std::lround(p * static_cast<double>(values.size() - 1)))];
}

void pitchedBlocks(benchmark::State& state)
{
    const auto pitch = static_cast<float>(state.range(0));
    const auto block = static_cast<int>(state.range(1));
    TapeState tape;
    tape.rate = rate;
    for (int k = 0; k < 16; ++k)
    {
        auto& track = tape.addTrack();
        Clip clip;
        clip.take = toneTake(25.0, k);
        clip.edit = EditState::whole(clip.take->getLength());
        track.appendClip(clip);
        track.mix.eq.low = 3.0f;
        track.mix.comp.threshold = -18.0f;
        track.mix.reverb.mix = 0.3f;
        track.mix.pitch = pitch;
    }
    MixRenderer renderer;
    renderer.prepare(rate, 2048);
    renderer.fitShifters(tape, MixRenderer::Scope::mix, 0);
    std::vector<float> left(static_cast<size_t>(block)), right(static_cast<size_t>(block));
    int64_t at = 0;
    for (int i = 0; i < 20; ++i, at += block) // past the streams' start
        renderer.render(tape, MixRenderer::Scope::mix, 0, at, block, left.data(), right.data());
    std::vector<double> fractions;
    for (auto _ : state)
    {
        const double start = processorSeconds();
        renderer.render(tape, MixRenderer::Scope::mix, 0, at, block, left.data(), right.data());
        fractions.push_back((processorSeconds() - start) * rate / block);
        benchmark::DoNotOptimize(left.data());
        at += block;
    }
    state.counters["median"] = percentile(fractions, 0.5);
    state.counters["p99"] = percentile(fractions, 0.99);
    state.counters["worst"] = *std::max_element(fractions.begin(), fractions.end());
}
BENCHMARK(pitchedBlocks)
    ->ArgNames({ "pitch", "block" })
    ->Args({ 3, 512 })
    ->Args({ 3, 256 })
    ->Args({ 3, 1024 })
    ->Args({ 7, 512 })
    ->Args({ -5, 256 })
    ->Iterations(1000)
    ->Unit(benchmark::kMicrosecond);
} // namespace
