/*
 * Runs a ring of fixed audio buffers between one filling thread and one appending thread. The
 * reader gets the slot just past the waiting ones from nextBlock, fills it, and handOver counts it
 * as waiting; the worker appends the slot at nextToAppend to the take outside the lock and only
 * then frees it. All counters sit under one mutex, and one condition variable wakes both sides.
 * When no thread starts, handOver appends each block itself, on the reader's thread. An append
 * that falls short sets fellShort, which drops whatever is still waiting and makes nextBlock
 * return null.
 */
#include "model/TakeAppender.h"

#include <algorithm>

namespace wendloft
{
class TakeAppender::Worker : public juce::Thread
{
public:
    explicit Worker(TakeAppender& a) : juce::Thread("Wendloft append"), appender(a) {}
    // A timeout of -1 waits for as long as the thread still runs.
    ~Worker() override { stopThread(-1); }

    void run() override { appender.appendHandedOver(); }

private:
    TakeAppender& appender;
};

TakeAppender::TakeAppender(Take& t, int channels, int framesPerBlock, int blocksInFlight)
    : take(t), framesIn(static_cast<size_t>(std::max(blocksInFlight, 1)), 0)
{
    for (size_t b = 0; b < framesIn.size(); ++b)
        blocks.emplace_back(std::max(channels, 1), std::max(framesPerBlock, 1));
    worker = std::make_unique<Worker>(*this);
    if (! worker->startThread(juce::Thread::Priority::normal))
    {
        worker.reset(); // no thread to be had: each block goes in as it is handed over
        const std::lock_guard<std::mutex> held(lock);
        appendsWhenHandedOver = true;
    }
}

TakeAppender::~TakeAppender()
{
    finish();
}

juce::AudioBuffer<float>* TakeAppender::nextBlock()
{
    std::unique_lock<std::mutex> held(lock);
    // With four blocks all waiting, the reader sleeps here until the worker frees the front one.
    changed.wait(held, [this] { return waiting < blocks.size() || fellShort; });
    if (fellShort)
        return nullptr;
    return &blocks[(nextToAppend + waiting) % blocks.size()];
}

void TakeAppender::handOver(int frames)
{
    bool appendHere = false;
    {
        const std::lock_guard<std::mutex> held(lock);
        if (fellShort || waiting == blocks.size())
            return;
        const auto slot = (nextToAppend + waiting) % blocks.size();
        // A count beyond the buffer's length is cut to it and a negative one becomes 0, so the
        // append never reads past the buffer.
        framesIn[slot] = std::clamp(frames, 0, blocks[slot].getNumSamples());
        ++waiting;
        appendHere = appendsWhenHandedOver;
    }
    if (appendHere)
        appendHandedOver();
    changed.notify_all();
}

bool TakeAppender::finish()
{
    if (worker != nullptr)
    {
        {
            const std::lock_guard<std::mutex> held(lock);
            finishing = true;
        }
        changed.notify_all();
        worker->waitForThreadToExit(-1);
        worker.reset();
    }
    const std::lock_guard<std::mutex> held(lock);
    return ! fellShort;
}

// The worker's loop: the block at the front is read here while the reader fills the others,
// and is given back only once it is in the take.
void TakeAppender::appendHandedOver()
{
    std::unique_lock<std::mutex> held(lock);
    for (;;)
    {
        // Without a worker there is no sleeping: the loop drains what is waiting and returns once
        // it reaches 0.
        if (! appendsWhenHandedOver)
            changed.wait(held, [this] { return waiting > 0 || finishing; });
        if (waiting == 0)
            return;
        auto& block = blocks[nextToAppend];
        const int frames = framesIn[nextToAppend];
        // The lock is released during the copy so the reader can fill and hand over other slots;
        // this slot stays out of reach because `waiting` still counts it.
        held.unlock();
        const bool whole = take.append(block.getArrayOfReadPointers(), frames) == frames;
        held.lock();
        nextToAppend = (nextToAppend + 1) % blocks.size();
        --waiting;
        fellShort = fellShort || ! whole;
        if (fellShort)
            waiting = 0; // what is left cannot go in either
        changed.notify_all();
    }
}
} // namespace wendloft
