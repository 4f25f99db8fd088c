// Converting a folder of 20 three-minute stereo FLAC files to MP3 at 320 kbps through the batch
// converter (its thread, one file after another), beside a loop of the ffmpeg tool doing the
// same (`ffmpeg -i X -c:a libmp3lame -b:a 320k -compression_level 2 Y` per file: LAME at our
// quality 2); wall-clock and processor seconds of both and their ratios are printed.
#include "io/BatchConverter.h"

#include "BenchTools.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace
{
using wendloft::bench::runTool;
constexpr int fileCount = 20;

juce::File root()
{
    return juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("wendloft-bench-batch");
}

// Twenty files of three minutes of 24-bit stereo pink noise at 44.1 kHz, made once and kept
// for reruns. Each channel has its own noise: with the same noise on both (one noise source
// spread to two channels) the side signal of joint stereo is exactly zero in the peer's
// undithered 24-bit input, while our 16-bit input carries independent dither on each channel,
// so LAME codes a side channel of dither alone there and takes 1.7 times as long. Music has a
// side signal of its own, beside which the dither costs the encoder nothing measurable.
juce::File sources()
{
    const auto folder = root().getChildFile("flac-stereo");
    folder.createDirectory();
    for (int i = 1; i <= fileCount; ++i)
    {
        const auto file = folder.getChildFile("Track " + juce::String(i) + ".flac");
        if (file.existsAsFile())
            continue;
        const auto part = folder.getChildFile("part.flac");
        part.deleteFile();
        const auto noise = [](int seed) { return "anoisesrc=d=180:c=pink:r=44100:a=0.3:seed=" + juce::String(seed); };
        if (! runTool({ "ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", noise(i), "-f", "lavfi", "-i", noise(1000 + i),
                        "-filter_complex", "[0:a][1:a]join=inputs=2:channel_layout=stereo", "-c:a", "flac",
                        "-sample_fmt", "s32", part.getFullPathName() })
            || ! part.moveFileTo(file))
            std::fprintf(stderr, "could not make %s\n", file.getFullPathName().toRawUTF8());
    }
    return folder;
}

wendloft::bench::Timing converterTiming(const juce::File& folder, const juce::File& output)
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
    const auto timing = wendloft::bench::timingOf([&] {
        converter.convertAll(settings);
        while (converter.converting)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    if (converter.getSummary().done != fileCount)
        std::fprintf(stderr, "only %d of %d files converted\n", converter.getSummary().done, fileCount);
    return timing;
}

wendloft::bench::Timing ffmpegLoopTiming(const juce::File& folder, const juce::File& output)
{
    output.deleteRecursively();
    output.createDirectory();
    return wendloft::bench::timingOf([&] {
        for (const auto& file : folder.findChildFiles(juce::File::findFiles, false, "*.flac"))
            runTool({ "ffmpeg", "-v", "error", "-y", "-i", file.getFullPathName(), "-c:a", "libmp3lame", "-b:a", "320k",
                      "-compression_level", "2", output.getChildFile(file.getFileNameWithoutExtension() + ".mp3").getFullPathName() });
    });
}

void BM_FolderOfFlacToMp3(benchmark::State& state)
{
    const auto folder = sources();
    wendloft::bench::Timing ours, theirs;
    for (auto _ : state)
    {
        ours = converterTiming(folder, root().getChildFile("ours"));
        theirs = ffmpegLoopTiming(folder, root().getChildFile("ffmpeg"));
        state.SetIterationTime(ours.wall);
    }
    state.counters["wendloft_s"] = ours.wall;
    state.counters["ffmpeg_loop_s"] = theirs.wall;
    state.counters["ratio"] = theirs.wall > 0 ? ours.wall / theirs.wall : 0;
    state.counters["processor_ratio"] = theirs.processor > 0 ? ours.processor / theirs.processor : 0;
    wendloft::bench::printBeside("20 x 3 min FLAC -> MP3 320k at LAME quality 2", "ffmpeg loop", ours, theirs);
}
BENCHMARK(BM_FolderOfFlacToMp3)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
} // namespace
