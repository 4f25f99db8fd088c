// The recorder's cost and delay: CPU per second of captured stereo 48 kHz audio (capture
// callback, FIFO, recorder pass, take and take file), and the time from the capture callback
// to the frames being readable in the take with the recorder thread running.
#include "capture/SystemAudioCapture.h"
#include "platform/PulseAudio.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace
{
using namespace wendloft;

// A device the benchmark drives by hand.
class ScriptedDevice final : public SystemAudioTap
{
public:
    int connect() override { return 0; }
    bool hasProcessesFor(const RecordSource&) override { return true; }
    juce::String findOutput(const juce::String&, juce::String& name) override
    {
        name = "Bench";
        return "bench";
    }
    int createTap(const RecordSource&) override { return 0; }
    TapFormat readFormat() override { return { true, true, 32, 2, 48000.0 }; }
    int createDevice() override { return 0; }
    int createCallback(Receive r, void* c) override
    {
        receiver = r;
        context = c;
        return 0;
    }
    int startDevice() override
    {
        started = true;
        return 0;
    }
    void stopDevice() override { started = false; }
    OutputVolume readVolume(const juce::String&) override { return {}; }
    int followProcesses(const RecordSource&) override { return 0; }
    bool outputStillThere() override { return true; }

    void deliver(const float* interleaved, int frames, int64_t ns) { receiver(context, interleaved, 2, frames, ns); }

    std::atomic<bool> started { false };

private:
    Receive receiver = nullptr;
    void* context = nullptr;
};

juce::File scratchTake()
{
    return juce::File::getSpecialLocation(juce::File::tempDirectory)
        .getNonexistentChildFile("wendloft-bench-take", ".wav");
}

std::vector<float> noise(int frames)
{
    juce::Random random(7);
    std::vector<float> data(static_cast<size_t>(frames) * 2);
    for (auto& v : data)
        v = random.nextFloat() * 0.5f - 0.25f;
    return data;
}

// One second of 10 ms callbacks, drained by a pass after every callback (the recorder thread
// passes every 5 ms), per iteration; the take file is written as in a real recording.
void captureOneSecond(benchmark::State& state)
{
    const auto block = noise(480);
    for (auto _ : state)
    {
        state.PauseTiming();
        LoopbackRecorder recorder;
        int64_t clock = 0;
        recorder.hostNanos = [&] { return clock; };
        ScriptedDevice device;
        RecordSource source;
        source.kind = RecordSource::everything;
        const auto file = scratchTake();
        recorder.resetForCapture(source, file, false, {}, 0);
        SystemAudioCapture capture(recorder, device);
        if (capture.setUp().isNotEmpty())
            state.SkipWithError("set-up failed");
        state.ResumeTiming();

        for (int i = 0; i < 100; ++i)
        {
            const int64_t at = static_cast<int64_t>(i) * 10'000'000;
            device.deliver(block.data(), 480, at);
            clock = at + 10'000'000;
            capture.pass();
        }

        state.PauseTiming();
        capture.finish();
        recorder.getTakeFile().deleteFile();
        state.ResumeTiming();
    }
    state.counters["cpu_share_of_real_time"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(captureOneSecond)->Unit(benchmark::kMillisecond);

// The recorder thread running for real: 10 ms callbacks in real time; for each, the time
// until the take's length covers it.
void callbackToTake(benchmark::State& state)
{
    const auto block = noise(480);
    std::vector<double> delays;
    for (auto _ : state)
    {
        LoopbackRecorder recorder;
        ScriptedDevice* device = nullptr;
        recorder.makeTap = [&](const RecordSource&) {
            auto made = std::make_unique<ScriptedDevice>();
            device = made.get();
            return made;
        };
        RecordSource source;
        source.kind = RecordSource::everything;
        const auto file = scratchTake();
        if (recorder.start(source, file, false, {}, 0).isNotEmpty())
        {
            state.SkipWithError("start failed");
            break;
        }
        const int64_t start = platform::monotonicNanos();
        int64_t delivered = 0;
        for (int i = 0; i < 200; ++i)
        {
            const int64_t due = start + static_cast<int64_t>(i) * 10'000'000;
            while (platform::monotonicNanos() < due)
                std::this_thread::yield();
            const int64_t sent = platform::monotonicNanos();
            device->deliver(block.data(), 480, due);
            delivered += 480;
            while (recorder.take->getLength() < delivered && platform::monotonicNanos() - sent < 100'000'000)
                std::this_thread::yield();
            delays.push_back(static_cast<double>(platform::monotonicNanos() - sent) / 1e6);
        }
        const auto written = recorder.getTakeFile();
        recorder.stop();
        written.deleteFile();
    }
    std::sort(delays.begin(), delays.end());
    if (!delays.empty())
    {
        state.counters["median_ms"] = delays[delays.size() / 2];
        state.counters["p99_ms"] = delays[delays.size() * 99 / 100];
        state.counters["max_ms"] = delays.back();
    }
}
BENCHMARK(callbackToTake)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace
