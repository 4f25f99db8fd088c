// A thread is asked to end and waited for; one that cannot end in time is left to end by
// itself, never cancelled, and its object lives until it has.
#include "platform/ThreadEnding.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace wendloft::platform
{
namespace
{
// What a test sees of a worker: it signals when it runs, then works until it is released
// (not at its exit request, like a read that blocks), and notes its end and its deletion.
struct Probe
{
    juce::WaitableEvent running;
    juce::WaitableEvent release;
    std::atomic<bool> ranToItsEnd { false };
    std::atomic<bool> deleted { false };
};

class StuckWorker : public juce::Thread
{
public:
    explicit StuckWorker(std::shared_ptr<Probe> shared) : juce::Thread("Stuck worker"), probe(std::move(shared)) {}

    ~StuckWorker() override
    {
        endThread(*this, -1);
        probe->deleted = true;
    }

    void run() override
    {
        probe->running.signal();
        probe->release.wait(-1);
        // Its own memory after the wait: freed memory here is a sanitizer report.
        for (auto& value : work)
            value += 1;
        probe->ranToItsEnd = true;
    }

private:
    std::shared_ptr<Probe> probe;
    std::array<int, 64> work {};
};

bool eventually(const std::function<bool()>& done)
{
    for (int i = 0; i < 1000; ++i)
    {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

TEST(ThreadEnding, AThreadThatEndsInTimeIsWaitedForAndDeletedAtOnce)
{
    auto probe = std::make_shared<Probe>();
    {
        OwnedThread<StuckWorker> worker(5000, probe);
        ASSERT_TRUE(worker->startThread());
        ASSERT_TRUE(probe->running.wait(5000));
        probe->release.signal();
    }
    EXPECT_TRUE(probe->ranToItsEnd);
    EXPECT_TRUE(probe->deleted) << "the owner deletes what has ended";
}

TEST(ThreadEnding, AThreadStuckPastItsWaitIsLeftToEndAndNeverCancelled)
{
    auto probe = std::make_shared<Probe>();
    {
        OwnedThread<StuckWorker> worker(20, probe);
        ASSERT_TRUE(worker->startThread());
        ASSERT_TRUE(probe->running.wait(5000));
        EXPECT_FALSE(endThread(*worker, 20)) << "still stuck";
    }
    EXPECT_FALSE(probe->deleted) << "the owner went away without deleting a running thread's object";
    EXPECT_FALSE(probe->ranToItsEnd);

    probe->release.signal();
    EXPECT_TRUE(eventually([&] { return probe->deleted.load(); })) << "deleted once its thread returned";
    EXPECT_TRUE(probe->ranToItsEnd) << "the thread worked on to its own end";
}

TEST(ThreadEnding, EndingAThreadThatNeverRanOrHasEndedReturnsAtOnce)
{
    auto probe = std::make_shared<Probe>();
    StuckWorker idle(probe);
    EXPECT_TRUE(endThread(idle, 0));
    leaveThreadToEnd(nullptr, 0);
}
} // namespace
} // namespace wendloft::platform
