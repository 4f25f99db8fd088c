#pragma once

#include "io/TapeFile.h"
#include "model/Tape.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <thread>

namespace wendloft
{
// Reads one tape file on a thread of its own. The reading can be told to stop (the reader sees
// it at its next progress report), and it never keeps its owner waiting long: destroyed before
// the reading ended, it tells the reading to stop, gives it a moment to end, and otherwise
// leaves the thread to finish by itself into the state the two share.
class TapeOpening
{
public:
    // Reads the tape, reporting progress 0..1; empty on success, else the sentence.
    using Reader = std::function<juce::String(TapeState&, const TapeFile::Progress&)>;

    // How long a reading told to stop is waited for when the opening goes.
    static constexpr int endingGraceMs = 500;

    // Starts the reading; see started() for whether it got a thread.
    explicit TapeOpening(Reader read);
    ~TapeOpening();

    TapeOpening(const TapeOpening&) = delete;
    TapeOpening& operator=(const TapeOpening&) = delete;

    // False when no thread could be had for the reading (the system's limit of threads or
    // memory is reached): nothing is read, and the opening is never done.
    bool started() const { return thread.joinable(); }

    // Asks the reading to stop at its next progress report.
    void cancel();

    bool isDone() const;
    double getProgress() const;

    // Once done: the reader's sentence (empty on success), whether the reading ended because it
    // was told to stop, and the tape it read (taken out once).
    juce::String getError() const;
    bool wasStopped() const;
    TapeState takeTape();

private:
    struct Shared;
    std::shared_ptr<Shared> shared;
    std::thread thread;
};
} // namespace wendloft
