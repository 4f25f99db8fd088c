// Saving and opening a tape with one hour of stereo 48 kHz audio, beside copying the same
// bytes and syncing them to the disk with dd (save) and reading them out of the archive with
// unzip (open), with the peak memory each adds above what the process held before.

#include "BenchMemory.h"
#include "BenchTools.h"
#include "io/TapeFile.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>

namespace
{
using wendloft::bench::mebibytes;
using wendloft::bench::peakResidentBytes;
using wendloft::bench::residentBytes;
using wendloft::bench::runTool;

// One hour is 48000 × 3600 = 172,800,000 frames per channel.
constexpr double rate = 48000.0;
constexpr int64_t oneHour = static_cast<int64_t>(rate) * 3600;

// Resets the kernel's peak-resident counter, so VmHWM afterwards is this step's peak.
void resetPeak()
{
    // The temporary stream is closed at the end of this statement, so the reset is done before the
    // next resident reading. Where the file cannot be opened, the write is ignored.
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Repeats one 4096-frame block of noise until an hour is filled. The right channel is the left
// negated.
std::shared_ptr<wendloft::Take> oneHourTake()
{
    auto take = std::make_shared<wendloft::Take>(rate, 2, 86400.0);
    std::vector<float> left(4096), right(4096);
    uint32_t seed = 1;
    for (size_t k = 0; k < left.size(); ++k)
    {
        // Unsigned arithmetic wraps modulo 2^32, so the generator never overflows into undefined
        // behaviour.
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits give 0 to 16777215; dividing by 2^24 maps them into [0, 1), and
        // subtracting 0.5 centres them. For example, a seed of 0 gives -0.5.
        left[k] = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
        right[k] = -left[k];
    }
    const float* source[2] = { left.data(), right.data() };
    // Advances by what append reports. 172,800,000 frames are 42,187 full blocks plus a last one
    // of 2048 frames.
    for (int64_t done = 0; done < oneHour;)
        done += take->append(source, static_cast<int>(std::min<int64_t>(4096, oneHour - done)));
    return take;
}

wendloft::bench::Timing commandTiming(const juce::StringArray& command)
{
    return wendloft::bench::timingOf([&] { benchmark::DoNotOptimize(runTool(command)); });
}

// Builds a tape with one track holding a single clip over the whole take. The destructor removes
// the folder together with the saved tape and the dd copy.
struct Fixture
{
    Fixture()
    {
        folder.createDirectory();
        auto& track = tape.addTrack();
        wendloft::Clip clip;
        clip.take = oneHourTake();
        clip.edit = wendloft::EditState::whole(clip.take->getLength());
        track.appendClip(clip);
    }
    ~Fixture() { folder.deleteRecursively(); }
    // Declared before target, so it is set up first; target is built from it.
    juce::File folder = juce::File::createTempFile("tapefile-bench");
    juce::File target = folder.getChildFile("hour.wendloft");
    wendloft::TapeState tape;
};

void saveAndOpenOneHour(benchmark::State& state)
{
    Fixture f;
    for (auto _ : state)
    {
        resetPeak();
        // Taken after the reset, so the peak minus this value is what saving added.
        const auto before = residentBytes();
        juce::String error;
        const auto save = wendloft::bench::timingOf([&] { error = wendloft::TapeFile::save(f.tape, f.target, {}); });
        const auto saveExtra = peakResidentBytes() - before;
        if (error.isNotEmpty())
        {
            state.SkipWithError(error.toRawUTF8());
            return;
        }
        const auto saved = f.target.getFullPathName();
        // conv=fsync makes the copy include flushing to the disk, as the save's timing does.
        const auto dd = commandTiming({ "dd", "if=" + saved, "of=" + f.folder.getChildFile("copy").getFullPathName(), "bs=1M",
                                           "conv=fsync", "status=none" });
        // unzip's output goes to /dev/null, not through a pipe into this process.
        const auto unzip = commandTiming({ "sh", "-c", "unzip -p \"$1\" > /dev/null", "sh", saved });

        // Reset again so the open's peak does not carry the save's.
        resetPeak();
        const auto beforeOpen = residentBytes();
        wendloft::TapeState opened;
        const auto open = wendloft::bench::timingOf([&] { error = wendloft::TapeFile::load(f.target, opened, {}); });
        const auto openExtra = peakResidentBytes() - beforeOpen;

        // Every rate uses the saved file's size, so ours and the tools' are over the same bytes.
        // The time ratios above 1 mean slower than the tool.
        const double mib = mebibytes(f.target.getSize());
        state.counters["save_MiB_per_s"] = mib / save.wall;
        state.counters["dd_MiB_per_s"] = mib / dd.wall;
        state.counters["save_time_over_dd"] = save.wall / dd.wall;
        state.counters["save_extra_peak_MiB"] = mebibytes(saveExtra);
        state.counters["open_MiB_per_s"] = mib / open.wall;
        state.counters["unzip_MiB_per_s"] = mib / unzip.wall;
        state.counters["open_time_over_unzip"] = open.wall / unzip.wall;
        state.counters["open_extra_peak_MiB"] = mebibytes(openExtra);
        // Guards tracks[0] when the load produced no tracks.
        const auto takeBytes = opened.tracks.empty() ? 0 : opened.tracks[0].take->memoryBytes();
        state.counters["opened_take_MiB"] = mebibytes(takeBytes);
        wendloft::bench::printBeside("tape save one hour", "dd bs=1M conv=fsync", save, dd);
        wendloft::bench::printBeside("tape open one hour", "unzip -p > /dev/null", open, unzip);
        std::printf("tape open peak %.0f MiB above the start, for a take of %.0f MiB\n", mebibytes(openExtra), mebibytes(takeBytes));
    }
}
BENCHMARK(saveAndOpenOneHour)->Iterations(1)->Unit(benchmark::kSecond);
} // namespace
