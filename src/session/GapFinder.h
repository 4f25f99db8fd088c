#pragma once

#include "model/Edit.h"
#include "model/Take.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace wendloft
{
// What counts as a gap between songs: blocks of 50 ms whose level stays at or below the
// threshold for at least minGapSeconds, with songs of at least minSongSeconds between them.
struct GapSearch
{
    float thresholdDb = -45.0f; // -100 or below: only digital silence is quiet
    double minGapSeconds = 1.0;
    double minSongSeconds = 20.0;
};

// The take frames in the middle of each silent gap of an edited take's kept part that makes
// a good place for an album divider: silence at the very start or end is no gap, and a gap
// closer than a minimum song to the previous divider (or to the end) is dropped. Reads the
// whole kept part; `cancel`, when given and set, ends the search early with no result.
std::vector<int64_t> findGaps(const Take& take, const EditState& edit, const GapSearch& search,
                              const std::atomic<bool>* cancel = nullptr);

// Runs findGaps on a thread of its own, so a take of hours is searched without holding up
// the message thread. One search at a time; a new one cancels the one running.
class GapFinder
{
public:
    GapFinder() = default;
    ~GapFinder();
    GapFinder(const GapFinder&) = delete;
    GapFinder& operator=(const GapFinder&) = delete;

    // False when no thread could be had for the search (the system's limit of threads or
    // memory is reached): nothing is searched.
    bool start(std::shared_ptr<Take> take, const EditState& edit, const GapSearch& search);
    // Stops a running search and forgets it.
    void cancel();
    // A search ran to its end and its result has not been collected yet.
    bool hasResult() const { return thread.joinable() && done.load(); }
    // The searched take, edit and the gaps found; ends the search.
    struct Result
    {
        std::shared_ptr<Take> take;
        EditState edit;
        std::vector<int64_t> gaps;
    };
    Result collect();
    bool isSearching() const { return thread.joinable(); }

private:
    std::thread thread;
    std::atomic<bool> stopRequested { false };
    std::atomic<bool> done { false };
    Result result;
};
} // namespace wendloft
