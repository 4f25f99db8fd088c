#pragma once

// Small helpers the benchmarks share: wall-clock and processor seconds, and running a
// command-line tool.
#include <juce_core/juce_core.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <functional>

namespace wendloft::bench
{
using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// How long the work took, in seconds of wall-clock time.
inline double secondsOf(const std::function<void()>& work)
{
    const auto start = Clock::now();
    work();
    return secondsSince(start);
}

// How long the work took, in milliseconds of wall-clock time.
inline double millisecondsOf(const std::function<void()>& work)
{
    return 1000.0 * secondsOf(work);
}

// Processor seconds (user and system) this process and the children it waited for have used.
inline double processorSecondsNow()
{
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
    rusage self {}, children {};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    return seconds(self.ru_utime) + seconds(self.ru_stime) + seconds(children.ru_utime) + seconds(children.ru_stime);
}

// Wall-clock and processor seconds of one piece of work. On a machine busy with other work
// the processor seconds are the steadier figure; the wall-clock ones also hold waits for the
// disk.
struct Timing
{
    double wall = 0;
    double processor = 0;
};

inline Timing timingOf(const std::function<void()>& work)
{
    const auto processor = processorSecondsNow();
    const auto wall = secondsOf(work);
    return { wall, processorSecondsNow() - processor };
}

// "label: ours W s wall (P s processor), peer W s (P s), ratio R wall, R processor".
inline void printBeside(const char* label, const char* peer, Timing ours, Timing theirs)
{
    std::printf("%s: ours %.2f s wall (%.2f s processor), %s %.2f s (%.2f s), ratio %.2f wall, %.2f processor\n", label,
                ours.wall, ours.processor, peer, theirs.wall, theirs.processor, ours.wall / theirs.wall,
                ours.processor / theirs.processor);
}

// Runs a tool with an argument list (no shell) and waits; true when it exits with code 0.
inline bool runTool(const juce::StringArray& arguments)
{
    juce::ChildProcess process;
    if (! process.start(arguments, juce::ChildProcess::wantStdErr))
        return false;
    process.readAllProcessOutput();
    return process.waitForProcessToFinish(-1) && process.getExitCode() == 0;
}
} // namespace wendloft::bench
