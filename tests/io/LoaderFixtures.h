#pragma once

// Loading a file into a take the way the deck does, for the loader tests.
#include "io/TakeLoader.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace wendloft::test
{
// Starts the loader on the file and waits for it to finish (a minute at the most): the take it
// made, or null with `error` set when the loader refused to start or could not open the file.
inline std::shared_ptr<Take> loadAndWait(TakeLoader& loader, const juce::File& file, juce::String& error)
{
    error = loader.start(file);
    if (error.isNotEmpty())
        return nullptr;
    for (int waited = 0; loader.isThreadRunning() && waited < 60000; waited += 2)
        juce::Thread::sleep(2);
    if (loader.take == nullptr)
        error = loader.takeFailure();
    return loader.take;
}

// What the loader says of a file it cannot open (empty when it made a take of it).
inline juce::String refusalOf(TakeLoader& loader, const juce::File& file)
{
    juce::String error;
    const auto take = loadAndWait(loader, file, error);
    return take == nullptr ? error : juce::String();
}

// Waits (a minute at the most) until the loader has opened its file or given up on it.
inline void waitWhileOpening(const TakeLoader& loader)
{
    for (int waited = 0; loader.isOpening() && waited < 60000; waited += 1)
        juce::Thread::sleep(1);
}
} // namespace wendloft::test
