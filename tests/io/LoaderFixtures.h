#pragma once

// Loading a file into a take the way the deck does, for the loader tests.
#include "io/TakeLoader.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace wendloft::test
{
// Starts the loader on the file and waits for it to finish (a minute at the most): the take it
// made, or null with `error` set when the loader refused to start.
inline std::shared_ptr<Take> loadAndWait(TakeLoader& loader, const juce::File& file, juce::String& error)
{
    error = loader.start(file);
    if (error.isNotEmpty())
        return nullptr;
    for (int waited = 0; loader.isThreadRunning() && waited < 60000; waited += 2)
        juce::Thread::sleep(2);
    return loader.take;
}
} // namespace wendloft::test
