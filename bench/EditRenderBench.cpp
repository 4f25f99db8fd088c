// renderEdit of a stereo 48 kHz take with fades, gain regions and 20 joins, in the block
// sizes an audio callback asks for. "x_realtime" is frames rendered per second of work
// divided by 48000: how many times faster than playback.
//
// The peak of the same ten-minute edit (what NORMALIZE measures on the message thread),
// rendered whole and from the take's overview.

#include "model/EditRender.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int takeSeconds = 600;

std::shared_ptr<wendloft::Take> makeNoiseTake()
{
    auto take = std::make_shared<wendloft::Take>(rate, 2, 86400.0);
    std::vector<float> left(4096), right(4096);
    uint32_t seed = 1;
    const float* source[2] = { left.data(), right.data() };
    const auto frames = static_cast<int64_t>(rate) * takeSeconds;
    for (int64_t done = 0; done < frames; done += 4096)
    {
        for (size_t k = 0; k < left.size(); ++k)
        {
            seed = seed * 1664525u + 1013904223u;
            left[k] = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
            right[k] = -left[k];
        }
        take->append(source, 4096);
    }
    return take;
}

wendloft::EditState makeBusyEdit(int64_t length)
{
    auto e = wendloft::EditState::whole(length);
    // 18 cuts of a quarter second and one reversed stretch: 20 joins.
    for (int i = 0; i < 18; ++i)
    {
        const auto at = (length / 19) * (18 - i);
        e.cut(at, at + 12000);
    }
    e.reverse(length / 3, length / 3 + 480000);
    e.fadeIn = 96000;
    e.fadeOut = 96000;
    e.fadeInShape = wendloft::FadeShape::sCurve;
    e.fadeOutShape = wendloft::FadeShape::logEqualPower;
    e.gain = -3.0f;
    for (int i = 0; i < 8; ++i)
        e.addGain(length / 9 * i, length / 9 * i + 200000, i % 2 == 0 ? 4.0f : -6.0f);
    e.tidy();
    return e;
}

void renderEditBlocks(benchmark::State& state)
{
    static const auto take = makeNoiseTake();
    static const auto edit = makeBusyEdit(take->getLength());
    const auto block = static_cast<int>(state.range(0));
    std::vector<float> left(static_cast<size_t>(block)), right(static_cast<size_t>(block));
    float* out[2] = { left.data(), right.data() };
    const auto timeline = edit.timelineLength();
    int64_t position = 0;
    for (auto _ : state)
    {
        wendloft::renderEdit(*take, edit, position, block, out, 2);
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
        position += block;
        if (position + block > timeline)
            position = 0;
    }
    const auto frames = static_cast<double>(state.iterations()) * block;
    state.SetItemsProcessed(static_cast<int64_t>(frames));
    state.counters["joins"] = static_cast<double>(edit.joins().size());
    state.counters["x_realtime"] = benchmark::Counter(frames / rate, benchmark::Counter::kIsRate);
}
BENCHMARK(renderEditBlocks)->Arg(256)->Arg(512)->Arg(4096)->Unit(benchmark::kMicrosecond);

void peakRendered(benchmark::State& state)
{
    static const auto take = makeNoiseTake();
    static const auto edit = makeBusyEdit(take->getLength());
    for (auto _ : state)
        benchmark::DoNotOptimize(wendloft::measurePeak(*take, edit, -1));
    state.counters["take_s"] = takeSeconds;
}
BENCHMARK(peakRendered)->Unit(benchmark::kMillisecond);

void peakFromOverview(benchmark::State& state)
{
    static const auto take = makeNoiseTake();
    static const auto edit = makeBusyEdit(take->getLength());
    for (auto _ : state)
        benchmark::DoNotOptimize(wendloft::measurePeakFromOverview(*take, edit, -1));
    state.counters["take_s"] = takeSeconds;
}
BENCHMARK(peakFromOverview)->Unit(benchmark::kMillisecond);
} // namespace
