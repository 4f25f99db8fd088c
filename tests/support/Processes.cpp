/*
 * Runs child programs with a time limit: while runProcess reads all output, a watchdog thread
 * waits on a condition variable and kills the child if reading has not finished within timeoutMs.
 * runPython builds a python3 -c command line and hands it to runProcess with its default limit.
 */
#include "support/Processes.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace wendloft::test
{
ProcessResult runProcess(const juce::StringArray& arguments, int timeoutMs, bool withErrors)
{
    juce::ChildProcess process;
    ProcessResult result;
    const int streams = juce::ChildProcess::wantStdOut | (withErrors ? juce::ChildProcess::wantStdErr : 0);
    if (! process.start(arguments, streams))
    {
        result.output = "could not start " + arguments[0];
        return result;
    }
    result.started = true;
    // Reading waits for the program to close its output, which a hung program never does: a
    // watchdog ends it once its time is up.
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (! done.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return finished; }))
        {
            result.timedOut = true;
            process.kill();
        }
    });
    auto output = process.readAllProcessOutput();
    // Covers a program that closed its output but keeps running.
    const bool exited = process.waitForProcessToFinish(timeoutMs);
    {
        // finished is set under the mutex before the notify, so the watchdog's predicate sees it
        // and does not kill a program that is done.
        std::lock_guard lock(mutex);
        finished = true;
    }
    done.notify_one();
    watchdog.join();
    result.output = output;
    // Either the watchdog fired or the wait ran out; exitCode stays -1 and the note marks the
    // output as cut short.
    if (result.timedOut || ! exited)
    {
        process.kill();
        result.timedOut = true;
        result.output << "\n(timed out)";
        return result;
    }
    result.exitCode = static_cast<int>(process.getExitCode());
    return result;
}

ProcessResult runPython(const juce::String& script, const juce::StringArray& arguments)
{
    juce::StringArray command { "python3", "-c", script };
    command.addArray(arguments);
    return runProcess(command);
}
} // namespace wendloft::test
