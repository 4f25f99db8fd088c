#pragma once

#include "platform/WakeSemaphore.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace wendloft
{
// A few helper threads that share a real-time thread's work: the caller hands over a batch
// of numbered jobs, runs jobs itself alongside the helpers, and returns once every job of
// the batch has run. The helpers are started by the constructor and sleep between batches.
//
// On the caller's side a batch never allocates, frees, locks or sleeps: it writes the batch,
// publishes it with one atomic store, wakes helpers with semaphore posts (which never
// block), and claims jobs from an atomic counter like any helper. It then spins until the
// jobs that helpers claimed are done; each of those is already running, and every job no
// helper has claimed yet is run by the caller itself, so it never waits for a helper that
// has not woken up.
//
// Which thread runs which job changes from batch to batch. Jobs must therefore write only
// what belongs to their own number, using the scratch of the lane they are given (lane 0 is
// the caller, 1.. the helpers; one job at a time per lane). Helpers take on the caller's
// floating-point mode (flush-to-zero and rounding) for each batch, so a job computes the same
// bits on any thread.
class RenderWorkers
{
public:
    using Job = void (*)(void* context, int job, int lane);

    // Starts `helpers` threads (none when 0 or less), at real-time priority where the
    // system allows it, else at the highest normal one.
    explicit RenderWorkers(int helpers);
    ~RenderWorkers();
    RenderWorkers(const RenderWorkers&) = delete;
    RenderWorkers& operator=(const RenderWorkers&) = delete;

    // How many helpers suit this machine: none on one or two cores, where they would only
    // compete with the caller; else up to three, leaving cores for the rest of the system.
    static int helpersForThisMachine();

    // The caller plus the helpers: how many scratch lanes a job may be given.
    int getLaneCount() const { return static_cast<int>(helpers.size()) + 1; }

    // Runs job(context, k, lane) once for every k in [0, jobs) and returns when all are done.
    // One caller at a time. Batches of more than maxJobs run on the caller alone.
    void run(int jobs, Job job, void* context) noexcept;

    static constexpr int maxJobs = 0xffff;

private:
    class Helper;

    // The ticket holds the batch number, the batch's size and the next unclaimed job, so a
    // helper that read it checks a claim against the size of that same batch: a helper
    // holding a ticket of the last batch can then never claim a job while the caller is
    // writing the next one (its claim fails on the changed ticket instead).
    static constexpr int indexBits = 16;
    static constexpr int sizeShift = 16;
    static constexpr int batchShift = 32;

    void helpWithBatch(int lane) noexcept;
    void runClaimed(int index, int lane) noexcept;
    void helperLoop(int lane);

    std::vector<std::unique_ptr<Helper>> helpers;
    platform::WakeSemaphore wake;
    std::atomic<bool> stopping { false };

    // The batch: written by the caller before `ticket` publishes it (release), read by a
    // helper only after a claim on `ticket` succeeded (acquire), and left alone by the caller
    // until every claimed job has reported to `finished`.
    Job batchJob = nullptr;
    void* batchContext = nullptr;
    uint64_t batchFloatMode = 0;
    std::atomic<uint64_t> ticket { 0 }; // batch number, batch size, next unclaimed job
    std::atomic<int> finished { 0 };    // jobs of the current batch that have run
    std::atomic<int> callerCpu { -1 };  // the processor the caller ran the last batch from
    uint32_t batchNumber = 0;
};
} // namespace wendloft
