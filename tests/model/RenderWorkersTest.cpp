#include "model/RenderWorkers.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <vector>

namespace wendloft
{
namespace
{
constexpr int mostJobs = 40;

// What the jobs of one batch did: how often each ran, on which lane, and whether a lane was
// ever given a second job while it still ran one.
struct Ledger
{
    std::array<std::atomic<int>, mostJobs> runs {};
    std::array<std::atomic<int>, mostJobs> lanes {};
    std::array<std::atomic<bool>, 8> laneBusy {};
    std::atomic<int> overlaps { 0 };
    std::atomic<int> badLanes { 0 };
    int laneCount = 1;

    static void job(void* context, int k, int lane)
    {
        auto& self = *static_cast<Ledger*>(context);
        if (lane < 0 || lane >= self.laneCount)
        {
            self.badLanes.fetch_add(1);
            return;
        }
        if (self.laneBusy[static_cast<size_t>(lane)].exchange(true))
            self.overlaps.fetch_add(1);
        // A little work, so batches really overlap with the helpers.
        volatile float sink = 0.0f;
        for (int i = 0; i < 200 * (k % 5 + 1); ++i)
            sink = sink + static_cast<float>(i);
        self.runs[static_cast<size_t>(k)].fetch_add(1);
        self.lanes[static_cast<size_t>(k)].store(lane);
        self.laneBusy[static_cast<size_t>(lane)].store(false);
    }
};
} // namespace

TEST(RenderWorkers, EveryJobOfEveryBatchRunsOnceOnOneLaneAtATime)
{
    for (int helpers : { 0, 1, 3 })
    {
        RenderWorkers workers(helpers);
        ASSERT_EQ(workers.getLaneCount(), helpers + 1);
        std::array<int, 8> jobsPerLane {};
        const int sizes[] = { 0, 1, 2, 3, 5, 16, 17, 32, 40 };
        for (int batch = 0; batch < 900; ++batch)
        {
            const int jobs = sizes[batch % std::size(sizes)];
            Ledger ledger;
            ledger.laneCount = workers.getLaneCount();
            workers.run(jobs, &Ledger::job, &ledger);
            // Everything a job wrote is there when run returns.
            for (int k = 0; k < mostJobs; ++k)
                ASSERT_EQ(ledger.runs[static_cast<size_t>(k)].load(), k < jobs ? 1 : 0)
                    << "helpers " << helpers << ", batch " << batch << ", job " << k;
            ASSERT_EQ(ledger.overlaps.load(), 0);
            ASSERT_EQ(ledger.badLanes.load(), 0);
            for (int k = 0; k < jobs; ++k)
                ++jobsPerLane[static_cast<size_t>(ledger.lanes[static_cast<size_t>(k)].load())];
        }
        EXPECT_GT(jobsPerLane[0], 0) << "the caller takes jobs itself";
        if (helpers == 0)
        {
            EXPECT_EQ(jobsPerLane[1], 0);
        }
    }
}

// A job computes the same bits on a helper as on the caller: with flush-to-zero on in the
// caller, a product that would be a denormal is 0 on every lane; with it off, it is not.
TEST(RenderWorkers, HelpersComputeInTheCallersFloatingPointMode)
{
    struct Products
    {
        std::array<float, 32> values {};
        std::array<int, 32> lanes {};
        static void job(void* context, int k, int lane)
        {
            auto& self = *static_cast<Products*>(context);
            // Long enough that the helpers wake up in time to take some of the jobs.
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
            while (std::chrono::steady_clock::now() < until)
            {
            }
            volatile float tiny = 1.0e-30f;
            volatile float small = 1.0e-12f;
            self.values[static_cast<size_t>(k)] = tiny * small; // 1e-42: a denormal
            self.lanes[static_cast<size_t>(k)] = lane;
        }
    };
    RenderWorkers workers(3);
    bool helperSeen = false;
    for (int round = 0; round < 50 || (!helperSeen && round < 1000); ++round)
    {
        Products flushed;
        {
            const juce::ScopedNoDenormals noDenormals;
            workers.run(32, &Products::job, &flushed);
        }
        Products kept;
        workers.run(32, &Products::job, &kept);
        for (size_t k = 0; k < 32; ++k)
        {
            helperSeen = helperSeen || flushed.lanes[k] != 0 || kept.lanes[k] != 0;
            ASSERT_EQ(flushed.values[k], 0.0f) << "lane " << flushed.lanes[k];
            ASSERT_NE(kept.values[k], 0.0f) << "lane " << kept.lanes[k];
        }
    }
    EXPECT_TRUE(helperSeen) << "no job ran on a helper";
}
} // namespace wendloft
