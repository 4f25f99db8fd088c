#pragma once

#include <semaphore.h>

namespace wendloft::platform
{
// A counting semaphore for waking sleeping helper threads from a real-time thread: `post`
// never blocks, allocates or takes a lock (POSIX allows it even in a signal handler), so an
// audio callback may call it; `wait` sleeps until a post arrives.
class WakeSemaphore
{
public:
    WakeSemaphore();
    ~WakeSemaphore();
    WakeSemaphore(const WakeSemaphore&) = delete;
    WakeSemaphore& operator=(const WakeSemaphore&) = delete;

    // Adds one wake-up, unless `most` are already waiting to be taken: a sleeper that is
    // slow to run then finds a bounded number of stale wake-ups, not one per post.
    void post(int most);
    // Sleeps until a wake-up is there and takes it.
    void wait();

private:
    sem_t semaphore {};
};
} // namespace wendloft::platform
