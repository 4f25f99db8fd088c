/*
 * Wraps an unnamed POSIX semaphore shared by this process's threads and starting at zero; post
 * caps the pending count, and wait retries when a signal interrupts it.
 */
#include "platform/WakeSemaphore.h"

#include <cerrno>

namespace wendloft::platform
{
WakeSemaphore::WakeSemaphore()
{
    sem_init(&semaphore, 0, 0);
}

WakeSemaphore::~WakeSemaphore()
{
    sem_destroy(&semaphore);
}

void WakeSemaphore::post(int most)
{
    int waiting = 0;
    // With most 2 and two wake-ups already pending, this post adds nothing.
    if (sem_getvalue(&semaphore, &waiting) == 0 && waiting >= most)
        return;
    sem_post(&semaphore);
}

void WakeSemaphore::wait()
{
    while (sem_wait(&semaphore) != 0 && errno == EINTR)
    {
    }
}
} // namespace wendloft::platform
