#pragma once

// Small helpers the benchmarks share: wall-clock seconds and running a command-line tool.
#include <juce_core/juce_core.h>

#include <chrono>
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
