#include "model/RenderWorkers.h"

#include "platform/CpuPlacement.h"
#include "platform/FloatMode.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <thread>

namespace wendloft
{
namespace
{
// A hint to the processor inside a spin: the other hyper-thread gets the core meanwhile.
void spinPause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}
} // namespace

class RenderWorkers::Helper : public juce::Thread
{
public:
    Helper(RenderWorkers& pool, int laneNumber) : juce::Thread("Wendloft render helper"), owner(pool), lane(laneNumber) {}
    ~Helper() override { stopThread(-1); }

    void run() override { owner.helperLoop(lane); }

private:
    RenderWorkers& owner;
    int lane;
};

RenderWorkers::RenderWorkers(int count)
{
    for (int lane = 1; lane <= count; ++lane)
        helpers.push_back(std::make_unique<Helper>(*this, lane));
    juce::Thread::RealtimeOptions realtime;
    realtime.priority = 8;
    for (auto& helper : helpers)
        if (!helper->startRealtimeThread(realtime))
            helper->startThread(juce::Thread::Priority::highest);
}

RenderWorkers::~RenderWorkers()
{
    stopping.store(true);
    for (auto& helper : helpers)
    {
        helper->signalThreadShouldExit();
        wake.post(getLaneCount());
    }
    helpers.clear(); // each helper's destructor waits for its thread to end
}

int RenderWorkers::helpersForThisMachine()
{
    const auto cores = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(cores / 2 - 1, 0, 3);
}

void RenderWorkers::run(int jobs, Job job, void* context) noexcept
{
    if (jobs <= 0)
        return;
    if (helpers.empty() || jobs == 1 || jobs > maxJobs)
    {
        for (int k = 0; k < jobs; ++k)
            job(context, k, 0);
        return;
    }
    batchJob = job;
    batchContext = context;
    batchFloatMode = platform::currentFloatMode();
    callerCpu.store(platform::currentCpu(), std::memory_order_relaxed);
    finished.store(0, std::memory_order_relaxed);
    ++batchNumber;
    ticket.store(static_cast<uint64_t>(batchNumber) << batchShift | static_cast<uint64_t>(jobs) << sizeShift,
                 std::memory_order_release);

    const int wanted = std::min(jobs - 1, static_cast<int>(helpers.size()));
    for (int k = 0; k < wanted; ++k)
        wake.post(wanted);
    helpWithBatch(0);
    // Only jobs that helpers claimed and are running now can be left.
    while (finished.load(std::memory_order_acquire) < jobs)
        spinPause();
}

void RenderWorkers::helpWithBatch(int lane) noexcept
{
    constexpr uint64_t field = (uint64_t { 1 } << indexBits) - 1;
    uint64_t seen = ticket.load(std::memory_order_acquire);
    for (;;)
    {
        const auto index = static_cast<int>(seen & field);
        const auto size = static_cast<int>((seen >> sizeShift) & field);
        if (index >= size)
            return;
        // Success synchronises with the caller's publishing store (every claim continues its
        // release sequence), so the batch's job, context and mode are visible from here on.
        if (ticket.compare_exchange_weak(seen, seen + 1, std::memory_order_acq_rel, std::memory_order_acquire))
            runClaimed(index, lane);
        else
            continue; // `seen` holds the ticket now there
        seen = ticket.load(std::memory_order_acquire);
    }
}

void RenderWorkers::runClaimed(int index, int lane) noexcept
{
    if (lane != 0)
        platform::applyFloatMode(batchFloatMode);
    batchJob(batchContext, index, lane);
    finished.fetch_add(1, std::memory_order_release); // publishes the job's writes to the caller
}

void RenderWorkers::helperLoop(int lane)
{
    for (;;)
    {
        wake.wait();
        // Woken onto the caller's processor, a helper would hold the caller up until it
        // sleeps again; it steps aside first.
        const int cpu = platform::currentCpu();
        if (cpu >= 0 && cpu == callerCpu.load(std::memory_order_relaxed))
            platform::moveOffCpu(cpu);
        if (stopping.load())
            return;
        helpWithBatch(lane);
    }
}
} // namespace wendloft
