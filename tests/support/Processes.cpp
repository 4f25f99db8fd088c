#include "support/Processes.h"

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
    result.output = process.readAllProcessOutput();
    if (! process.waitForProcessToFinish(timeoutMs))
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
