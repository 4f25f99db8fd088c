// Converting a folder of 20 three-minute stereo FLAC files to MP3 at 320 kbps through the batch
// converter (its thread, one file after another), beside a loop of the ffmpeg tool doing the
// same (`ffmpeg -i X -c:a libmp3lame -b:a 320k -compression_level 2 Y` per file: LAME at our
// quality 2); the ratio is printed.
#include "io/BatchConverter.h"

#include "BenchTools.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace
{
using wendloft::bench::Clock;
using wendloft::bench::runTool;
using wendloft::bench::secondsSince;
constexpr int fileCount = 20;

juce::File root()
{
    return juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("wendloft-bench-batch");
}

// Twenty files of three minutes of stereo pink noise at 44.1 kHz, made once and kept for reruns.
juce::File sources()
{
    const auto folder = root().getChildFile("flac");
    folder.createDirectory();
    for (int i = 1; i <= fileCount; ++i)
    {
        const auto file = folder.getChildFile("Track " + juce::String(i) + ".flac");
        if (file.existsAsFile())
            continue;
        const auto part = folder.getChildFile("part.flac");
        part.deleteFile();
        if (! runTool({ "ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                        "anoisesrc=d=180:c=pink:r=44100:a=0.3:seed=" + juce::String(i), "-ac", "2", "-c:a", "flac",
                        part.getFullPathName() })
            || ! part.moveFileTo(file))
            std::fprintf(stderr, "could not make %s\n", file.getFullPathName().toRawUTF8());
    }
    return folder;
}

double converterSeconds(const juce::File& folder, const juce::File& output)
{
    output.deleteRecursively();
    wendloft::batch::Converter converter;
    converter.add({ folder }, false);
    while (converter.adding)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    wendloft::batch::Settings settings;
    settings.format = wendloft::SaveFormat::mp3;
    settings.kbps = 320;
    settings.folder = output;
    const auto start = Clock::now();
    converter.convertAll(settings);
    while (converter.converting)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const double seconds = secondsSince(start);
    if (converter.getSummary().done != fileCount)
        std::fprintf(stderr, "only %d of %d files converted\n", converter.getSummary().done, fileCount);
    return seconds;
}

double ffmpegLoopSeconds(const juce::File& folder, const juce::File& output)
{
    output.deleteRecursively();
    output.createDirectory();
    const auto start = Clock::now();
    for (const auto& file : folder.findChildFiles(juce::File::findFiles, false, "*.flac"))
        runTool({ "ffmpeg", "-v", "error", "-y", "-i", file.getFullPathName(), "-c:a", "libmp3lame", "-b:a", "320k",
                  "-compression_level", "2", output.getChildFile(file.getFileNameWithoutExtension() + ".mp3").getFullPathName() });
    return secondsSince(start);
}

void BM_FolderOfFlacToMp3(benchmark::State& state)
{
    const auto folder = sources();
    double ours = 0, theirs = 0;
    for (auto _ : state)
    {
        ours = converterSeconds(folder, root().getChildFile("ours"));
        theirs = ffmpegLoopSeconds(folder, root().getChildFile("ffmpeg"));
        state.SetIterationTime(ours);
    }
    state.counters["wendloft_s"] = ours;
    state.counters["ffmpeg_loop_s"] = theirs;
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
    std::printf("20 x 3 min FLAC -> MP3 320k: Wendloft %.2f s, ffmpeg loop %.2f s, ratio %.2f\n", ours, theirs,
                theirs > 0 ? ours / theirs : 0.0);
}
BENCHMARK(BM_FolderOfFlacToMp3)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
} // namespace
