// A thread is asked to end and waited for; one that cannot end in time is left to end by
// itself, never cancelled, and its object lives until it has.
#include "platform/ThreadEnding.h"
#include "support/ThreadsRefused.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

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

enum ChildEnd
{
    quit = 0,
    didNotStart = 2,
    threadsNotRefused = 3
};

// In a child process: a worker stuck for good is left to end while no watcher thread can be
// started for it, and then the process quits the ordinary way (static objects destroyed).
[[noreturn]] void leaveAStuckThreadWithoutAWatcherAndQuit()
{
    auto probe = std::make_shared<Probe>();
    auto worker = std::make_unique<OwnedThread<StuckWorker>>(20, probe);
    if (! (*worker)->startThread() || ! probe->running.wait(5000))
        std::_Exit(didNotStart);
    {
        const test::NoNewThreads refused;
        if (juce::Thread::launch([] {}))
            std::_Exit(threadsNotRefused);
        worker.reset();
    }
    std::exit(quit);
}

TEST(ThreadEnding, AThreadLeftWithoutAWatcherDoesNotHoldUpQuitting)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        leaveAStuckThreadWithoutAWatcherAndQuit();

    // A generous bound on the quit: one that waits for the stuck thread never ends.
    int status = 0;
    pid_t ended = 0;
    for (int waited = 0; waited < 60000 && ended == 0; waited += 20)
    {
        ended = ::waitpid(child, &status, WNOHANG);
        if (ended == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (ended == 0)
    {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "quitting waited for a thread that never ends";
    }
    ASSERT_EQ(ended, child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    ASSERT_NE(WEXITSTATUS(status), threadsNotRefused) << "this system started a thread past the process limit";
    EXPECT_EQ(WEXITSTATUS(status), quit);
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
