#include "support/Processes.h"

namespace wendloft::test
{
ProcessResult runProcess(const juce::StringArray& arguments, int timeoutMs)
{
    juce::ChildProcess process;
    ProcessResult result;
    if (! process.start(arguments, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
    {
        result.output = "could not start " + arguments[0];
        return result;
    }
    result.output = process.readAllProcessOutput();
    if (! process.waitForProcessToFinish(timeoutMs))
    {
        process.kill();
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
