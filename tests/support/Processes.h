#pragma once

#include <juce_core/juce_core.h>

namespace wendloft::test
{
struct ProcessResult
{
    int exitCode = -1;   // -1 when the program did not start or did not finish in time
    juce::String output; // standard output, and standard error unless left out
    bool started = false;
    bool timedOut = false;
};

// Runs a program found on the PATH (or by absolute path) with its arguments (no shell) and
// reads its output until the program closes it; then waits up to timeoutMs for it to exit,
// and kills it after that. Standard error is part of the output unless withErrors is false.
ProcessResult runProcess(const juce::StringArray& arguments, int timeoutMs = 60000, bool withErrors = true);

// Runs python3 with a short script given as text; arguments follow it as sys.argv[1:].
ProcessResult runPython(const juce::String& script, const juce::StringArray& arguments = {});
} // namespace wendloft::test
