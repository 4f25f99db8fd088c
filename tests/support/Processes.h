#pragma once

#include <juce_core/juce_core.h>

namespace wendloft::test
{
struct ProcessResult
{
    int exitCode = -1;
    juce::String output; // standard output and standard error together
};

// Runs a program with its arguments (no shell) and waits for it, up to a time limit.
ProcessResult runProcess(const juce::StringArray& arguments, int timeoutMs = 60000);

// Runs python3 with a short script given as text; arguments follow it as sys.argv[1:].
ProcessResult runPython(const juce::String& script, const juce::StringArray& arguments = {});
} // namespace wendloft::test
