#include "session/TapeOpening.h"

#include "platform/ThreadStarting.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace wendloft
{
// Everything the thread writes; it holds its own reference, so none of it goes before the
// thread is done with it.
struct TapeOpening::Shared
{
    std::atomic<bool> cancelled { false };
    std::atomic<bool> stopped { false };
    std::atomic<double> progress { 0.0 };
    TapeState tape;
    juce::String error;

    std::mutex mutex;
    std::condition_variable ended;
    bool done = false; // under the mutex; set after tape and error
};

TapeOpening::TapeOpening(Reader read) : shared(std::make_shared<Shared>())
{
    // Without a thread to be had, started() says so, and there is nothing to wait for.
    platform::tryStartThread(thread, [state = shared, read = std::move(read)] {
        TapeState tape;
        auto error = read(tape, [&state](double fraction) {
            state->progress = fraction;
            if (! state->cancelled.load())
                return true;
            state->stopped = true;
            return false;
        });
        std::lock_guard lock(state->mutex);
        state->tape = std::move(tape);
        state->error = std::move(error);
        state->done = true;
        state->ended.notify_all();
    });
}

TapeOpening::~TapeOpening()
{
    if (! started())
        return;
    cancel();
    std::unique_lock lock(shared->mutex);
    const bool done = shared->ended.wait_for(lock, std::chrono::milliseconds(endingGraceMs), [this] { return shared->done; });
    lock.unlock();
    if (done)
        thread.join();
    else
        thread.detach(); // a read that hangs (a stalled disk) ends by itself, into `shared`
}

void TapeOpening::cancel()
{
    shared->cancelled = true;
}

bool TapeOpening::isDone() const
{
    std::lock_guard lock(shared->mutex);
    return shared->done;
}

double TapeOpening::getProgress() const
{
    return shared->progress.load();
}

juce::String TapeOpening::getError() const
{
    std::lock_guard lock(shared->mutex);
    return shared->error;
}

bool TapeOpening::wasStopped() const
{
    return shared->stopped.load();
}

TapeState TapeOpening::takeTape()
{
    std::lock_guard lock(shared->mutex);
    return std::move(shared->tape);
}
} // namespace wendloft
