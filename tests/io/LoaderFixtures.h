#pragma once

// Loading a file into a take the way the deck does, for the loader tests.
#include "io/TakeLoader.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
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

// Holds a loader's measuring of a file's exact length back until the file's start, decoded
// into the take beside it, holds at least `frames` frames (or half a minute has passed, or the
// load is cancelled), then runs `then` on the measuring thread before the measuring goes on.
// What it saw stays for the test to check. A load still running when it goes away (a test
// that failed) is cancelled first.
class MeasuringHeldBack
{
public:
    MeasuringHeldBack(TakeLoader& heldLoader, juce::int64 frames, std::function<void()> then = {})
        : loader(heldLoader)
    {
        loader.beforeMeasuring = [this, frames, then](const Take& beingDecoded) {
            for (int waited = 0; beingDecoded.getLength() < frames && waited < 30000 && ! loader.threadShouldExit(); ++waited)
                juce::Thread::sleep(1);
            decodedMeanwhile = beingDecoded.getLength();
            seen = &beingDecoded;
            if (then)
                then();
        };
    }

    ~MeasuringHeldBack()
    {
        loader.cancel();
        loader.beforeMeasuring = nullptr;
    }

    MeasuringHeldBack(const MeasuringHeldBack&) = delete;
    MeasuringHeldBack& operator=(const MeasuringHeldBack&) = delete;

    // The frames decoded into the take while the measuring was held back, and that take.
    std::atomic<juce::int64> decodedMeanwhile { -1 };
    std::atomic<const Take*> seen { nullptr };

private:
    TakeLoader& loader;
};
} // namespace wendloft::test
