// Take::append of one hour of stereo 48 kHz audio in the recorder's 4096-frame blocks, beside
// the peer: plain copies of the same blocks into fresh memory of the take's block size (what
// appending costs without the overview). Twice: as fast as it goes with a toucher beside it
// (the writer soon catches up with it, and both take fresh pages), and as the recorder's thread
// meets it in a recording, where the toucher stays far ahead: appends into memory made resident
// on the toucher's thread. With the memory it takes (resident memory as the kernel counts it,
// beside the raw float size plus the min/max overview), and min/max lookups over a three-hour
// take for drawing.

#include "BenchMemory.h"
#include "BenchTools.h"
#include "model/Take.h"
#include "model/TakeToucher.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include <memory>
#include <thread>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int recorderBlock = 4096;
// The recorder's toucher window.
constexpr int64_t touchAheadBytes = int64_t { 8 } << 20;

using wendloft::Take;
using wendloft::bench::mebibytes;
using wendloft::bench::residentBytes;

// A recorder-sized block of noise, so no page of the take stays untouched zeros.
struct NoiseBlock
{
    NoiseBlock()
    {
        uint32_t seed = 7;
        for (size_t k = 0; k < left.size(); ++k)
        {
            seed = seed * 1664525u + 1013904223u;
            left[k] = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
            right[k] = left[k] * 0.5f;
        }
    }
    std::vector<float> left = std::vector<float>(recorderBlock), right = std::vector<float>(recorderBlock);
    const float* channels[2] = { left.data(), right.data() };
};

void fill(Take& take, int64_t frames, const NoiseBlock& noise)
{
    for (int64_t done = 0; done < frames;)
        done += take.append(noise.channels, static_cast<int>(std::min<int64_t>(recorderBlock, frames - done)));
}

// The peer: the same blocks copied into fresh, not zeroed memory taken 65536 frames at a time.
wendloft::bench::Timing plainCopy(int64_t frames, const NoiseBlock& noise)
{
    std::vector<std::unique_ptr<float[]>> blocks;
    return wendloft::bench::timingOf([&] {
        for (int64_t done = 0; done < frames;)
        {
            const auto index = static_cast<size_t>(done / Take::blockFrames);
            const auto offset = static_cast<size_t>(done % Take::blockFrames);
            if (index == blocks.size())
                blocks.emplace_back(new float[2 * Take::blockFrames]);
            const int n = static_cast<int>(std::min<int64_t>({ recorderBlock, frames - done, Take::blockFrames - static_cast<int64_t>(offset) }));
            std::memcpy(blocks[index].get() + offset, noise.channels[0], sizeof(float) * static_cast<size_t>(n));
            std::memcpy(blocks[index].get() + Take::blockFrames + offset, noise.channels[1], sizeof(float) * static_cast<size_t>(n));
            benchmark::DoNotOptimize(blocks[index].get());
            done += n;
        }
    });
}

// The seconds the writer's thread spends appending when every page it writes was made
// resident beforehand on another thread, as the toucher does in a recording; and the wall
// time of making them resident there.
struct RecorderShare
{
    wendloft::bench::Timing appending;
    double touching = 0;
};

RecorderShare appendIntoReadyMemory(int64_t frames, const NoiseBlock& noise)
{
    Take take(rate, 2, 86400.0);
    RecorderShare share;
    share.touching = wendloft::bench::secondsOf([&] {
        std::thread([&] {
            while (take.prepareAhead(frames) == Take::Preparing::madeReady)
                ;
        }).join();
    });
    share.appending = wendloft::bench::timingOf([&] { fill(take, frames, noise); });
    return share;
}

void appendOneHourStereo(benchmark::State& state)
{
    const NoiseBlock noise;
    const auto frames = static_cast<int64_t>(rate) * 3600;
    for (auto _ : state)
    {
        const auto before = residentBytes();
        auto take = std::make_shared<Take>(rate, 2, 86400.0);
        wendloft::TakeToucher toucher;
        const auto ours = wendloft::bench::timingOf([&] {
            toucher.follow(take, touchAheadBytes, frames);
            fill(*take, frames, noise);
        });
        toucher.stop();
        state.SetIterationTime(ours.wall);
        const auto grown = residentBytes() - before;
        const auto peer = plainCopy(frames, noise);
        const auto heldByTake = take->memoryBytes();
        take.reset();
        wendloft::bench::printBeside("Take::append one hour stereo 48 kHz, as fast as it goes", "plain copy", ours, peer);
        // (Its pages may be ones the kernel has just been given back, which come quicker.)
        const auto recorder = appendIntoReadyMemory(frames, noise);
        wendloft::bench::printBeside("Take::append one hour stereo 48 kHz, on the recorder's thread", "plain copy",
                                     recorder.appending, peer);
        std::printf("its memory made resident on the toucher's thread: %.2f s wall\n", recorder.touching);
        state.counters["append_s"] = ours.wall;
        state.counters["recorder_thread_s"] = recorder.appending.wall;
        state.counters["toucher_s"] = recorder.touching;
        state.counters["copy_s"] = peer.wall;
        state.counters["ratio"] = ours.wall / peer.wall;

        const auto raw = frames * 2 * static_cast<int64_t>(sizeof(float));
        const auto overview = frames / Take::overviewFrames * 2 * static_cast<int64_t>(sizeof(juce::Range<float>));
        state.counters["rss_MiB"] = mebibytes(grown);
        state.counters["take_MiB"] = mebibytes(heldByTake);
        state.counters["raw+overview_MiB"] = mebibytes(raw + overview);
        state.counters["rss_over_raw+overview_pct"] = 100.0 * static_cast<double>(grown) / static_cast<double>(raw + overview);
    }
    const auto appended = static_cast<double>(frames) * static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<int64_t>(appended));
    state.counters["x_realtime"] = benchmark::Counter(appended / rate, benchmark::Counter::kIsRate);
}
BENCHMARK(appendOneHourStereo)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();

// One three-hour stereo take shared by the lookups below (about 4 GiB).
const Take& threeHourTake()
{
    static const auto take = [] {
        auto t = std::make_unique<Take>(rate, 2, 86400.0);
        fill(*t, static_cast<int64_t>(rate) * 3 * 3600 + 1000, NoiseBlock {});
        return t;
    }();
    return *take;
}

// range(0) columns across the whole take: a waveform drawn at that width.
template <bool coarse>
void minMaxAcrossThreeHours(benchmark::State& state)
{
    const auto& take = threeHourTake();
    const auto columns = state.range(0);
    const auto length = take.getLength();
    for (auto _ : state)
    {
        for (int64_t x = 0; x < columns; ++x)
        {
            const auto from = length * x / columns;
            const auto to = length * (x + 1) / columns;
            const auto r = coarse ? take.getMinMaxCoarse(0, from, to) : take.getMinMax(0, from, to);
            benchmark::DoNotOptimize(r);
        }
    }
    state.counters["frames_per_column"] = static_cast<double>(length / columns);
}
void getMinMaxCoarse(benchmark::State& state) { minMaxAcrossThreeHours<true>(state); }
void getMinMaxExact(benchmark::State& state) { minMaxAcrossThreeHours<false>(state); }
BENCHMARK(getMinMaxCoarse)->Arg(1)->Arg(1920)->Unit(benchmark::kMicrosecond);
BENCHMARK(getMinMaxExact)->Arg(1)->Arg(1920)->Unit(benchmark::kMicrosecond);
} // namespace
