// Export speed beside the reference command-line encoders, on the same audio: one hour of
// stereo 48 kHz (WENDLOFT_BENCH_SECONDS shortens it) as MP3 320 kbps beside
// "lame -b 320 -q 2", as AAC beside "ffmpeg -c:a aac", as FLAC beside "flac -5".
// Each benchmark reports our time; the counters give the tool's time and ours / tool.
#include "BenchTools.h"
#include "io/Exporter.h"

#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
using wendloft::SaveFormat;
using wendloft::bench::runTool;

double benchSeconds()
{
    const auto value = juce::SystemStats::getEnvironmentVariable("WENDLOFT_BENCH_SECONDS", "3600").getDoubleValue();
    return value > 0.0 ? value : 3600.0;
}

// Music-like test audio: a few tones plus quiet noise, different on the two channels. One
// second is computed once and repeated, so reading the source costs next to nothing and an
// hour never sits in memory: the timings are the encoders'.
wendloft::FrameSource testAudio()
{
    static const std::vector<std::vector<float>> second = [] {
        std::vector<std::vector<float>> channels(2, std::vector<float>(48000));
        juce::Random random(1);
        for (int i = 0; i < 48000; ++i)
        {
            const double t = i / 48000.0;
            const double hiss = (random.nextDouble() - 0.5) * 0.02;
            channels[0][static_cast<size_t>(i)] = static_cast<float>(0.3 * std::sin(2 * M_PI * 220.0 * t) + 0.1 * std::sin(2 * M_PI * 3520.0 * t) + hiss);
            channels[1][static_cast<size_t>(i)] = static_cast<float>(0.3 * std::sin(2 * M_PI * 330.0 * t) + 0.05 * std::sin(2 * M_PI * 9000.0 * t) - hiss);
        }
        return channels;
    }();
    wendloft::FrameSource source;
    source.sampleRate = 48000.0;
    source.channels = 2;
    source.frames = static_cast<juce::int64>(benchSeconds() * source.sampleRate);
    source.read = [](juce::int64 start, int count, float* const* destination) {
        for (int done = 0; done < count;)
        {
            const auto at = static_cast<size_t>((start + done) % 48000);
            const int n = std::min(count - done, 48000 - static_cast<int>(at));
            for (size_t c = 0; c < 2; ++c)
                std::copy_n(second[c].data() + at, n, destination[c] + done);
            done += n;
        }
        return true;
    };
    return source;
}

juce::File benchFolder()
{
    static const juce::File folder = [] {
        auto f = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("wendloft-export-bench");
        f.deleteRecursively();
        f.createDirectory();
        return f;
    }();
    return folder;
}

// The same audio as a 16-bit WAV for the command-line tools, made once.
juce::File referenceWav()
{
    static const juce::File wav = [] {
        auto f = benchFolder().getChildFile("reference.wav");
        wendloft::SaveOptions options;
        options.format = SaveFormat::wav16;
        const auto error = wendloft::encodeFrames(testAudio(), f, options, {});
        if (error.isNotEmpty())
            std::fprintf(stderr, "Could not write the reference WAV: %s\n", error.toRawUTF8());
        return f;
    }();
    return wav;
}

void exportBeside(benchmark::State& state, SaveFormat format, const juce::StringArray& tool, const char* toolName)
{
    const auto wav = referenceWav();
    const auto ours = benchFolder().getChildFile("ours" + wendloft::extensionFor(format));
    const auto theirs = benchFolder().getChildFile("theirs" + wendloft::extensionFor(format));
    wendloft::bench::Timing ourTiming, toolTiming;
    for (auto _ : state)
    {
        ours.deleteFile();
        wendloft::SaveOptions options;
        options.format = format;
        options.kbps = 320;
        juce::String error;
        ourTiming = wendloft::bench::timingOf([&] { error = wendloft::encodeFrames(testAudio(), ours, options, {}); });
        if (error.isNotEmpty())
            state.SkipWithError(error.toRawUTF8());
        state.SetIterationTime(ourTiming.wall);

        theirs.deleteFile();
        juce::StringArray arguments;
        for (const auto& a : tool)
            arguments.add(a.replace("$IN", wav.getFullPathName()).replace("$OUT", theirs.getFullPathName()));
        bool ok = true;
        toolTiming = wendloft::bench::timingOf([&] { ok = runTool(arguments); });
        if (! ok)
            state.SkipWithError((juce::String(toolName) + " failed or is missing").toRawUTF8());
    }
    state.counters["audio_s"] = benchSeconds();
    state.counters["tool_s"] = toolTiming.wall;
    state.counters["ours_over_tool"] = toolTiming.wall > 0.0 ? ourTiming.wall / toolTiming.wall : 0.0;
    state.counters["processor_ours_over_tool"] = toolTiming.processor > 0.0 ? ourTiming.processor / toolTiming.processor : 0.0;
    const auto label = wendloft::extensionFor(format) + " export of " + juce::String(benchSeconds(), 0) + " s";
    wendloft::bench::printBeside(label.toRawUTF8(), toolName, ourTiming, toolTiming);
}

void Mp3BesideLame(benchmark::State& state)
{
    exportBeside(state, SaveFormat::mp3, { "lame", "--silent", "-b", "320", "-q", "2", "$IN", "$OUT" }, "lame");
}

void AacBesideFfmpeg(benchmark::State& state)
{
    exportBeside(state, SaveFormat::aac,
                 { "ffmpeg", "-v", "error", "-nostdin", "-y", "-threads", "1", "-i", "$IN", "-c:a", "aac", "-b:a", "320k", "$OUT" },
                 "ffmpeg");
}

void FlacBesideFlac(benchmark::State& state)
{
    exportBeside(state, SaveFormat::flac16, { "flac", "-s", "-f", "-5", "-o", "$OUT", "$IN" }, "flac");
}
} // namespace

BENCHMARK(Mp3BesideLame)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(AacBesideFfmpeg)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(FlacBesideFlac)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
