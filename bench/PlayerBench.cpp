// Time of one audio callback of the player: 512 frames at 48 kHz of a 16-track tape with
// every track effect on, as a fraction of the block's duration (10.7 ms). Reported as the
// median, the 99th percentile and the worst callback, and the worst of the callbacks that
// took over a newly published tape (published between callbacks, as the message thread
// would, every 25 callbacks). The kept-tempo pitch case runs with the player's render
// helpers (as many as this machine gets) and on the callback's thread alone, each back to
// back and paced like a device (each callback starts one block's duration after the last
// started). The paced runs are the ones to give real-time priority (chrt -f): back to back,
// the kernel throttles a real-time thread that never sleeps, which shows as a worst case of
// tens of milliseconds.
#include "model/Player.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

namespace
{
using wendloft::Clip;
using wendloft::EditState;
using wendloft::MixRenderer;
using wendloft::Player;
using wendloft::Take;
using wendloft::TapeState;

constexpr double deviceRate = 48000.0;
constexpr int block = 512;
constexpr int publishEvery = 25;

std::shared_ptr<Take> toneTake(double rate, double seconds, int index)
{
    const auto frames = static_cast<int>(rate * seconds);
    auto take = std::make_shared<Take>(rate, 2, seconds + 1.0);
    std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
    const double hz = 110.0 * (index + 1);
    for (int i = 0; i < frames; ++i)
    {
        left[static_cast<size_t>(i)] = 0.2f * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * i / rate));
        right[static_cast<size_t>(i)] = 0.8f * left[static_cast<size_t>(i)];
    }
    const float* source[2] = { left.data(), right.data() };
    take->append(source, frames);
    return take;
}

TapeState sixteenTracks(double tapeRate, float pitch)
{
    TapeState tape;
    tape.rate = tapeRate;
    for (int k = 0; k < 16; ++k)
    {
        auto& track = tape.addTrack();
        Clip clip;
        clip.take = toneTake(tapeRate, 20.0, k);
        clip.edit = EditState::whole(clip.take->getLength());
        track.appendClip(clip);
        track.mix.pan = -0.8f + 0.1f * static_cast<float>(k);
        track.mix.eq.low = 3.0f;
        track.mix.eq.mid = -2.0f;
        track.mix.eq.high = 2.0f;
        track.mix.eq.lowCut = true;
        track.mix.comp.threshold = -18.0f;
        track.mix.comp.ratio = 4.0f;
        track.mix.reverb.mix = 0.3f;
        track.mix.pitch = pitch;
    }
    tape.master.eq.mid = 1.5f;
    tape.master.comp.threshold = -10.0f;
    tape.master.tape = 0.6f;
    return tape;
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const auto at = static_cast<size_t>(std::lround(p * static_cast<double>(values.size() - 1)));
    return values[at];
}

// Arguments: tape rate, track pitch in semitones (kept tempo), render helpers (-1: as many
// as the player takes on this machine), paced (1) or back to back (0).
void callback(benchmark::State& state)
{
    const double tapeRate = static_cast<double>(state.range(0));
    const float pitch = static_cast<float>(state.range(1));
    const auto helpers = static_cast<int>(state.range(2));
    const bool paced = state.range(3) != 0;
    const TapeState tape = sixteenTracks(tapeRate, pitch);

    Player player(helpers < 0 ? wendloft::RenderWorkers::helpersForThisMachine() : helpers);
    player.prepareToPlay(block, deviceRate);
    player.setTape(std::make_shared<const TapeState>(tape), MixRenderer::Scope::mix);
    player.play(0, static_cast<int64_t>(tapeRate * 20.0));
    juce::AudioBuffer<float> buffer(2, block);
    const juce::AudioSourceChannelInfo info(&buffer, 0, block);
    for (int i = 0; i < 50; ++i) // past the first hand-over and the fade-in
        player.getNextAudioBlock(info);

    const double blockSeconds = block / deviceRate;
    std::vector<double> fractions;
    std::vector<double> handOverFractions;
    fractions.reserve(static_cast<size_t>(state.max_iterations));
    int index = 0;
    const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(blockSeconds));
    auto due = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        const bool handOver = ++index % publishEvery == 0;
        if (handOver)
            player.setTape(std::make_shared<const TapeState>(tape), MixRenderer::Scope::mix);
        if (paced)
        {
            due += period;
            std::this_thread::sleep_until(due);
        }
        const auto start = std::chrono::steady_clock::now();
        player.getNextAudioBlock(info);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
        state.SetIterationTime(took.count());
        fractions.push_back(took.count() / blockSeconds);
        if (handOver)
            handOverFractions.push_back(took.count() / blockSeconds);
    }
    state.counters["median"] = percentile(fractions, 0.5);
    state.counters["p99"] = percentile(fractions, 0.99);
    state.counters["worst"] = *std::max_element(fractions.begin(), fractions.end());
    state.counters["handover_worst"] = *std::max_element(handOverFractions.begin(), handOverFractions.end());
    state.counters["handover_median"] = percentile(handOverFractions, 0.5);
}
BENCHMARK(callback)
    ->ArgNames({ "tapeRate", "pitch", "helpers", "paced" })
    ->Args({ 48000, 0, -1, 0 })
    ->Args({ 48000, 3, -1, 0 })
    ->Args({ 48000, 3, 0, 0 })
    ->Args({ 48000, 3, -1, 1 })
    ->Args({ 48000, 3, 0, 1 })
    ->Args({ 44100, 0, -1, 0 })
    ->Iterations(2000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
} // namespace
