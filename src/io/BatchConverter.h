#pragma once

#include "io/BatchConvert.h"
#include "io/BatchSources.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace wendloft::batch
{
// The engine behind the batch window: a list of files to convert, filled from added files and
// folders on its own thread, and converted one after the other with convertFile. Every public
// operation is called on the message thread; the window polls the getters and the counters.
class Converter : public juce::Thread
{
public:
    enum class JobState : int
    {
        waiting = 0,
        unreadable = 1,
        converting = 2,
        done = 3,
        failed = 4,
        cancelled = 5,
    };

    struct Job
    {
        juce::File source;
        SourceInfo info;
        JobState state = JobState::waiting;
        double progress = 0.0;    // 0..1 while converting, 1 when done
        juce::File output;        // the converted file once done
        juce::String message;     // why it failed or was left out, or the conversion's notes
        juce::String identity;    // identityOf the source when the job was made
    };

    // Counts of the files handed to add since the counts were last reset.
    struct Added
    {
        int added = 0;          // jobs made, unreadable ones included
        int alreadyListed = 0;  // a job for the same file existed
        int unreadable = 0;     // jobs made unreadable
        int notSound = 0;       // files in added folders with no sound-file extension
    };

    // Job counts by state; waiting counts the converting job too.
    struct Summary
    {
        int done = 0;
        int failed = 0;
        int cancelled = 0;
        int unreadable = 0;
        int waiting = 0;
    };

    Converter();
    ~Converter() override;

    // Starts adding on the converter's thread and returns an empty text, or, when no thread
    // can be had for the converter, does nothing and returns the sentence that says so. (The
    // list is filled only through here, so a converter with files to convert has its thread.)
    juce::String add(const juce::Array<juce::File>& files, bool includeSubfolders);
    Added getLastAdded() const;
    void remove(const std::vector<int>& rows);
    void clear();
    void convertAll(const Settings& settings);
    void cancel();

    std::optional<std::pair<int, double>> getConvertingProgress() const;
    std::vector<Job> getJobs() const;
    int getNumJobs() const;
    double getOverallProgress() const;
    Summary getSummary() const;

    // Read by the window to know when to refresh; `paused` is written by it.
    std::atomic<bool> adding { false };
    std::atomic<bool> converting { false };
    std::atomic<bool> cancelRequested { false };
    std::atomic<bool> paused { false };
    std::atomic<int> changes { 0 };
    std::atomic<int> progressTicks { 0 };

private:
    void run() override;
    // Starts the thread again when it could not be started before; false when it still can't.
    bool hasThread();
    void scan(const juce::Array<juce::File>& items, bool subfolders);
    void collectFolder(const juce::File& folder, bool subfolders, juce::Array<juce::File>& candidates, int& notSound);
    void convertQueue();
    bool shouldStop() const;
    bool reportProgress(size_t row, double value);

    mutable juce::CriticalSection lock;
    std::vector<Job> jobs;
    std::set<juce::String> identities;
    Added lastAdded;
    juce::Array<juce::File> pending;
    bool includeSubfolders = false;
    bool convertRequested = false;
    Settings settings;
};

// The bit rates offered for a format: none for the WAV and FLAC formats.
std::vector<int> bitRatesFor(SaveFormat format);
} // namespace wendloft::batch
