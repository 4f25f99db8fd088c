#pragma once

#include "model/Take.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <condition_variable>
#include <mutex>
#include <vector>

namespace wendloft
{
// Appends the blocks a reader fills to a take on a thread of its own, so that copying into the
// take, working out its overview and the first touch of its memory happen while the reader
// decodes its next blocks. The blocks go in whole and in the order they were handed over.
//
// The reader asks for a block, fills it and hands it over; it waits only while every block is
// still waiting to be appended. All memory is made when the appender is made.
class TakeAppender
{
public:
    // `channels` channels of `framesPerBlock` frames in each of `blocksInFlight` blocks.
    TakeAppender(Take& take, int channels, int framesPerBlock, int blocksInFlight = 4);
    // Finishes: appends what was handed over and ends the thread.
    ~TakeAppender();

    TakeAppender(const TakeAppender&) = delete;
    TakeAppender& operator=(const TakeAppender&) = delete;

    // The next block to fill, waiting while none is free; null once an append has fallen short
    // (the take is full or out of memory), so the reader can stop. The same block comes back
    // until it is handed over.
    juce::AudioBuffer<float>* nextBlock();
    // Hands over the block nextBlock gave, holding its first `frames` frames.
    void handOver(int frames);
    // Waits until every block handed over is appended and ends the thread: true when every one
    // went in whole.
    bool finish();

private:
    class Worker;
    void appendHandedOver();

    Take& take;
    std::vector<juce::AudioBuffer<float>> blocks;
    std::vector<int> framesIn;
    std::mutex lock;
    std::condition_variable changed;
    size_t nextToAppend = 0;
    size_t waiting = 0; // blocks handed over and not yet appended
    bool finishing = false;
    bool fellShort = false;
    bool appendsWhenHandedOver = false; // set once, when no thread could be started; under `lock`
    std::unique_ptr<Worker> worker;
};
} // namespace wendloft
