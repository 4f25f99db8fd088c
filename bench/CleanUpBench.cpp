// Loudness measurement and each clean-up treatment on one hour of stereo 48 kHz audio,
// reported as a multiple of real time (x_realtime: seconds of audio per second of work).

#include "BenchTools.h"
#include "model/CleanUp.h"
#include "model/Edit.h"
#include "model/Loudness.h"
#include "model/Tape.h"
#include "model/Take.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace
{
using namespace wendloft;

// The audio is built at 48 kHz, and an hour is the length every x_realtime figure divides by.
constexpr double rate = 48000.0;
constexpr double hourSeconds = 3600.0;

// Turns an index into a noise value by a multiply-add and an xor-shift. The remainder 0 to
// 1000002, divided by 500001.5 and less 1, gives values from -1 up to just under 1.
float noise(uint64_t n)
{
    n = n * 6364136223846793005ull + 1442695040888963407ull;
    n ^= n >> 33;
    return static_cast<float>(static_cast<double>(n % 1000003u) / 500001.5 - 1.0);
}

// Ten seconds of programme (tones that come and go, hiss, 50.2 Hz hum, a click every two
// seconds) repeated for an hour.
const std::shared_ptr<Take>& hourOfProgramme()
{
    // Built once per process and shared by every benchmark, so making the hour stays outside all
    // measured times and each benchmark sees the same samples.
    static const auto take = [] {
        const int pattern = static_cast<int>(10.0 * rate);
        std::vector<float> left(static_cast<size_t>(pattern)), right(left.size());
        for (int i = 0; i < pattern; ++i)
        {
            const double t = i / rate;
            const double swell = 0.5 + 0.5 * std::sin(2.0 * M_PI * 0.1 * t);
            const double music = swell * (0.2 * std::sin(2.0 * M_PI * 220.0 * t) + 0.1 * std::sin(2.0 * M_PI * 660.0 * t));
            const double hum = 0.01 * std::sin(2.0 * M_PI * 50.2 * t);
            // 96000 frames are two seconds, so the 480000-frame pattern has clicks at 1234, 97234
            // and so on: five per pattern, on the left channel only, or 1800 in the hour.
            const float click = i % 96000 == 1234 ? 0.6f : 0.0f;
            left[static_cast<size_t>(i)] = static_cast<float>(music + hum + 0.003 * noise(static_cast<uint64_t>(2 * i))) + click;
            right[static_cast<size_t>(i)] = static_cast<float>(music + hum + 0.003 * noise(static_cast<uint64_t>(2 * i + 1)));
        }
        auto made = std::make_shared<Take>(rate, 2, 86400.0);
        const float* channels[] = { left.data(), right.data() };
        // 360 appends of the ten-second pattern make 3600 s, or 172,800,000 frames per channel.
        for (double done = 0.0; done < hourSeconds; done += 10.0)
            made->append(channels, pattern);
        return made;
    }();
    return take;
}

void reportRealTime(benchmark::State& state, double seconds)
{
    // Assumes the work covered the whole hour: 36 s of work gives 100.
    state.counters["x_realtime"] = hourSeconds / seconds;
}

void loudnessOfAnHour(benchmark::State& state)
{
    const Take& take = *hourOfProgramme();
    for (auto _ : state)
    {
        const auto start = bench::Clock::now();
        // Keeps the result alive, so the measurement is not dropped as unused.
        benchmark::DoNotOptimize(measureLoudness(take, EditState::whole(take.getLength())));
        reportRealTime(state, bench::secondsSince(start));
    }
}

// The hour as the advanced deck hears it: one track through its strip and the master chain.
void loudnessOfAnHourMix(benchmark::State& state)
{
    TapeState tape;
    tape.rate = rate;
    Clip clip;
    clip.take = hourOfProgramme();
    clip.edit = EditState::whole(clip.take->getLength());
    tape.addTrack().appendClip(clip);
    for (auto _ : state)
    {
        const auto start = bench::Clock::now();
        benchmark::DoNotOptimize(measureMix(tape, MixRenderer::Scope::mix, 0, { 0, clip.take->getLength() }, {}));
        reportRealTime(state, bench::secondsSince(start));
    }
}

void cleanUpAnHour(benchmark::State& state, CleanUpSettings settings)
{
    const Take& take = *hourOfProgramme();
    for (auto _ : state)
    {
        CleanUpReport report;
        const auto start = bench::Clock::now();
        // The timed span includes building the cleaned result, but not filling in the counters
        // afterwards.
        auto cleaned = cleanUp(take, settings, report, {});
        reportRealTime(state, bench::secondsSince(start));
        state.counters["clicks"] = report.clicksRepaired;
        benchmark::DoNotOptimize(cleaned);
    }
}

// The records differ only in which fields are nonzero. cleanUpEverything sets the union of the
// hum, click and hiss values, and cleanUpNothing takes the record's defaults.
void cleanUpHum(benchmark::State& state) { cleanUpAnHour(state, { 1, 8, 0, 0.0f, 0, 0 }); }
void cleanUpClicks(benchmark::State& state) { cleanUpAnHour(state, { 0, 8, 2, 0.0f, 0, 0 }); }
// The last field is one second of frames, 48000.
void cleanUpHiss(benchmark::State& state) { cleanUpAnHour(state, { 0, 8, 0, 12.0f, 0, static_cast<int64_t>(rate) }); }
void cleanUpNothing(benchmark::State& state) { cleanUpAnHour(state, {}); }
void cleanUpEverything(benchmark::State& state) { cleanUpAnHour(state, { 1, 8, 2, 12.0f, 0, static_cast<int64_t>(rate) }); }
} // namespace

// Each benchmark runs once, since one pass over an hour takes seconds.
BENCHMARK(loudnessOfAnHour)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(loudnessOfAnHourMix)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(cleanUpNothing)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(cleanUpHum)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(cleanUpClicks)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(cleanUpHiss)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(cleanUpEverything)->Iterations(1)->Unit(benchmark::kSecond);
