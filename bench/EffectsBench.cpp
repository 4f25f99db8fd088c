// Cost of the effect blocks at 48 kHz in blocks of 512 stereo frames: nanoseconds per stereo
// frame for each block, and the whole track strip (EQ, compressor, hall reverb) as a multiple
// of real time on one core.

#include "model/Compressor.h"
#include "model/Eq.h"
#include "model/Reverb.h"
#include "model/TapeCharacter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
using namespace wendloft;

constexpr double rate = 48000.0;
constexpr int blockFrames = 512;

// The same block of music-like input (a tone with noise, peaks near -6 dBFS) goes into
// every pass, so the blocks see a steady signal rather than their own output.
struct Block
{
    std::vector<float> left, right, sourceLeft, sourceRight;

    Block() : left(blockFrames), right(blockFrames), sourceLeft(blockFrames), sourceRight(blockFrames)
    {
        uint32_t seed = 1;
        for (int i = 0; i < blockFrames; ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            const float noise = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
            const float tone = static_cast<float>(std::sin(i * 0.0575));
            sourceLeft[static_cast<size_t>(i)] = 0.4f * tone + 0.1f * noise;
            sourceRight[static_cast<size_t>(i)] = 0.4f * tone - 0.1f * noise;
        }
    }

    void refill()
    {
        std::copy(sourceLeft.begin(), sourceLeft.end(), left.begin());
        std::copy(sourceRight.begin(), sourceRight.end(), right.begin());
    }
};

void report(benchmark::State& state)
{
    const auto frames = static_cast<double>(state.iterations()) * blockFrames;
    // A rate counter reports value / seconds; inverted, seconds / value: here ns per frame.
    state.counters["ns_per_frame"] = benchmark::Counter(frames * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["x_realtime"] = benchmark::Counter(frames / rate, benchmark::Counter::kIsRate);
}

template <typename Setup>
void runBlock(benchmark::State& state, Setup&& processOne)
{
    Block block;
    for (auto _ : state)
    {
        block.refill();
        processOne(block.left.data(), block.right.data());
        benchmark::DoNotOptimize(block.left.data());
        benchmark::DoNotOptimize(block.right.data());
        benchmark::ClobberMemory();
    }
    report(state);
}

EqSettings busyEq()
{
    EqSettings s;
    s.low = 3.0f;
    s.mid = -4.0f;
    s.midHz = 1200.0f;
    s.high = 2.0f;
    s.lowCut = true;
    return s;
}

CompSettings busyCompressor()
{
    CompSettings s;
    s.threshold = -18.0f;
    s.ratio = 4.0f;
    return s;
}

ReverbSettings busyReverb()
{
    ReverbSettings s;
    s.mix = 0.3f;
    return s;
}

// One block that takes a settings record, as the strips run it: settings, then the audio.
template <typename Effect, typename Settings>
void runEffect(benchmark::State& state, const Settings& settings)
{
    Effect effect;
    effect.prepare(rate);
    runBlock(state, [&](float* l, float* r) {
        effect.setSettings(settings);
        effect.process(l, r, blockFrames);
    });
}

void BM_Eq(benchmark::State& state)
{
    runEffect<Eq>(state, busyEq());
}

void BM_Compressor(benchmark::State& state)
{
    runEffect<Compressor>(state, busyCompressor());
}

void BM_TapeCharacter(benchmark::State& state)
{
    TapeCharacter tape;
    tape.prepare(rate);
    runBlock(state, [&](float* l, float* r) {
        tape.setAmount(0.5f);
        tape.process(l, r, blockFrames);
    });
}

void BM_Reverb(benchmark::State& state)
{
    runEffect<Reverb>(state, busyReverb());
}

void BM_TrackStrip(benchmark::State& state)
{
    Eq eq;
    Compressor compressor;
    Reverb reverb;
    eq.prepare(rate);
    compressor.prepare(rate);
    reverb.prepare(rate);
    runBlock(state, [&](float* l, float* r) {
        eq.setSettings(busyEq());
        compressor.setSettings(busyCompressor());
        reverb.setSettings(busyReverb());
        eq.process(l, r, blockFrames);
        compressor.process(l, r, blockFrames);
        reverb.process(l, r, blockFrames);
    });
}
} // namespace

BENCHMARK(BM_Eq);
BENCHMARK(BM_Compressor);
BENCHMARK(BM_TapeCharacter);
BENCHMARK(BM_Reverb);
BENCHMARK(BM_TrackStrip);
