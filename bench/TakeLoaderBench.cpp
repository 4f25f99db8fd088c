// Loading one hour of stereo FLAC, MP3 and M4A (AAC) into a take, beside the time the ffmpeg
// tool takes to decode the same file on one thread (`ffmpeg -threads 1 -i FILE -f null -`), the
// best of three runs of each taken in turn, and how long starting a load blocks the calling thread.
#include "io/TakeLoader.h"

#include "BenchTools.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

namespace
{
using wendloft::bench::Clock;
using wendloft::bench::runTool;
using wendloft::bench::secondsSince;

const juce::File& folder()
{
    static const auto made = [] {
        auto f = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("wendloft-bench-hour");
        f.createDirectory();
        return f;
    }();
    return made;
}

// One hour of stereo pink noise at 44.1 kHz in the given format, made once and kept for reruns.
juce::File hourLong(const juce::String& extension, const juce::StringArray& codec)
{
    const auto file = folder().getChildFile("hour." + extension);
    if (file.existsAsFile())
        return file;
    juce::StringArray args { "ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                             "anoisesrc=d=3600:c=pink:r=44100:a=0.3", "-ac", "2" };
    args.addArray(codec);
    const auto part = file.getSiblingFile("part-" + file.getFileName());
    args.add(part.getFullPathName());
    if (! runTool(args) || ! part.moveFileTo(file))
        std::fprintf(stderr, "could not make %s\n", file.getFullPathName().toRawUTF8());
    return file;
}

juce::File fileFor(int index)
{
    switch (index)
    {
        case 0: return hourLong("flac", { "-c:a", "flac" });
        case 1: return hourLong("mp3", { "-c:a", "libmp3lame", "-b:a", "192k" });
        default: return hourLong("m4a", { "-c:a", "aac", "-b:a", "192k" });
    }
}

wendloft::bench::Timing ffmpegTiming(const juce::File& file)
{
    return wendloft::bench::timingOf([&] {
        runTool({ "ffmpeg", "-v", "error", "-threads", "1", "-i", file.getFullPathName(), "-f", "null", "-" });
    });
}

// One load of the whole file; a wall time of 0 when the file did not open.
wendloft::bench::Timing loadTiming(const juce::File& file)
{
    wendloft::TakeLoader loader;
    bool opened = true;
    const auto timing = wendloft::bench::timingOf([&] {
        opened = loader.start(file).isEmpty();
        while (opened && loader.isThreadRunning())
            juce::Thread::sleep(1);
    });
    benchmark::DoNotOptimize(loader.take);
    return opened && loader.take != nullptr ? timing : wendloft::bench::Timing {};
}

wendloft::bench::Timing faster(wendloft::bench::Timing a, wendloft::bench::Timing b)
{
    return a.wall > 0 && a.wall <= b.wall ? a : b;
}

// Ours and ffmpeg's in turn, three times, keeping the best of each: on a shared machine one run
// of either can meet a busy moment, and taking turns lets both meet the same ones.
constexpr int rounds = 3;

void loadHour(benchmark::State& state)
{
    const auto file = fileFor((int) state.range(0));
    state.SetLabel(file.getFileExtension().substring(1).toStdString());
    wendloft::bench::Timing loaded { 1.0e9, 0 }, reference { 1.0e9, 0 };
    for (auto _ : state)
    {
        for (int round = 0; round < rounds; ++round)
        {
            const auto ours = loadTiming(file);
            if (ours.wall <= 0)
            {
                state.SkipWithError("the file did not open");
                return;
            }
            loaded = faster(ours, loaded);
            reference = faster(ffmpegTiming(file), reference);
        }
        state.SetIterationTime(loaded.wall);
    }
    state.counters["load_s"] = loaded.wall;
    state.counters["ffmpeg_s"] = reference.wall;
    state.counters["ratio"] = loaded.wall / reference.wall;
    wendloft::bench::printBeside(("load " + file.getFileName() + ", best of 3").toRawUTF8(), "ffmpeg -threads 1 -f null",
                                 loaded, reference);
}
BENCHMARK(loadHour)->DenseRange(0, 2)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// How long TakeLoader::start holds the caller (the message thread in the program).
void startBlocks(benchmark::State& state)
{
    const auto file = fileFor((int) state.range(0));
    state.SetLabel(file.getFileExtension().substring(1).toStdString());
    wendloft::TakeLoader loader;
    for (auto _ : state)
    {
        const auto start = Clock::now();
        loader.start(file);
        state.SetIterationTime(secondsSince(start));
        loader.cancel();
    }
}
BENCHMARK(startBlocks)->DenseRange(0, 2)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
} // namespace
