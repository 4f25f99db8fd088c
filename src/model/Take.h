#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace wendloft
{
// One recorded or loaded piece of audio held in memory: 32-bit float, one or two channels,
// at its own rate, with a capacity fixed when it is made. It only grows, by appending, and
// has exactly one writer while any number of readers read it, also while it grows.
//
// Samples live in blocks of 65536 frames, made one at a time as the take grows; every 256
// frames have a min/max overview entry for drawing long stretches, and every 16 entries
// (4096 frames) a section entry over them, and every block one entry in a table over the
// whole take, so that a pixel column of an hours-long view reads a few entries of one small
// table and the sections and entries at its two ends. Block samples are carved
// out of larger stretches of memory: the first 2 MiB of samples in ordinary pages, the rest
// in stretches of 32 MiB that the kernel backs with 2 MiB pages as they are first written
// (the first touch of fresh memory, more than the copy, is what appending a long take costs).
// Helper threads beside the writer (TakeToucher) can take that first touch on themselves:
// prepareAhead makes the next pages resident before the writer gets there.
//
// The writer publishes new frames by storing `length` (release) after their samples and
// overview entries; readers load it once per call (acquire) and never look at frames at or
// beyond it.
//
// Always held as std::shared_ptr<Take>: clips, undo history and playback share one take.
class Take
{
public:
    static constexpr int blockFrames = 65536;
    static constexpr int overviewFrames = 256;
    static constexpr int overviewPerBlock = blockFrames / overviewFrames;
    static constexpr int overviewPerSection = 16;
    static constexpr int sectionsPerBlock = overviewPerBlock / overviewPerSection;
    // The longest a take may be, whatever the rate: a bound on the block table for rates
    // or lengths that come from damaged files.
    static constexpr int64_t maxCapacity = int64_t { 1 } << 36;

    struct Block
    {
        float* samples = nullptr;                         // channel after channel, 65536 each
        // Channel after channel, 256 each; then the section entries, channel after channel,
        // 16 each. Carved out of the overview memory of the block's stretch.
        juce::Range<float>* overview = nullptr;
    };

    // What one call of prepareAhead did.
    enum class Preparing
    {
        madeReady, // one more stretch of memory is resident
        allReady,  // everything below the frame asked for was ready already
        failed,    // the memory could not be had or made resident
    };

    // A channel count below 2 makes a mono take, anything larger a stereo one. The capacity
    // is maxSeconds x sampleRate rounded up; a rate or length that is not a positive finite
    // number gives a take of capacity 0.
    Take(double sampleRate, int channels, double maxSeconds);

    ~Take();

    Take(const Take&) = delete;
    Take& operator=(const Take&) = delete;

    // For the one writer: appends as many frames as fit and returns how many it took (0 when
    // frames <= 0 or the take is full). When memory for a new block cannot be had, it takes
    // the frames that fit in the blocks it has and returns that count; it never throws.
    int append(const float* const* source, int frames);

    // Fills destination channel c for every take channel c (a mono take writes channel 0
    // only) with frames start .. start + frames - 1; frames outside 0 .. length-1 read as 0.
    void read(int64_t start, int frames, float* const* destination) const;

    // One sample; 0 for a channel or frame outside the take.
    float getSample(int channel, int64_t frame) const;

    // The exact smallest and largest sample of one channel over frames from .. to-1;
    // (0, 0) for an empty range or a bad channel.
    juce::Range<float> getMinMax(int channel, int64_t from, int64_t to) const;

    // The same from whole overview entries, widened to the 256-frame groups the range
    // touches; for drawing when many frames fall on one pixel.
    juce::Range<float> getMinMaxCoarse(int channel, int64_t from, int64_t to) const;

    // The block that holds a frame, or nullptr when the frame lies beyond the table or its
    // block has not been made yet.
    const Block* blockFor(int64_t frame) const;

    // Frames written so far, as published to readers.
    int64_t getLength() const { return length.load(std::memory_order_acquire); }

    // For helper threads beside the writer: makes the sample memory of the next frames
    // resident, from the writer's position (or where the pages claimed by earlier calls end,
    // when that is further) up to at most one 2 MiB page, never at or beyond frame `end`. The
    // kernel takes and clears the pages here, so appends there find them in place. Each call
    // claims its page before clearing it, so helpers calling at once clear different pages. It
    // never writes to the samples, so the writer may append at the same time.
    Preparing prepareAhead(int64_t end);

    // Bytes of sample and overview memory the take holds now, counting each 2 MiB page a
    // block has begun, or a helper has made resident, in a large-page stretch as a whole one.
    int64_t memoryBytes() const;

    const double sampleRate;
    const int channels;
    const int64_t capacity;
    std::atomic<int64_t> length { 0 };

private:
    Block* makeBlock(size_t index);
    size_t stretchOf(size_t index) const;
    size_t firstBlockOf(size_t stretch) const;
    size_t blockCountOf(size_t stretch) const;
    float* stretchMemory(size_t stretch);
    juce::Range<float>* overviewMemory(size_t index);
    bool placeSamples(Block& block, size_t index);
    int64_t sampleBytesFor(int64_t blockCount) const;
    static juce::Range<float> foldMinMax(const float* samples, int count, float lo, float hi);
    void writeRun(Block& block, int offset, const float* const* source, int sourceOffset, int count);
    void updateSections(Block& block, int channel, int offset, int count);
    void updateBlockRanges(size_t index, const Block& block, int written);
    void mergeSamples(int channel, int64_t from, int64_t to, float& lo, float& hi) const;
    void mergeEntries(int channel, int64_t firstEntry, int64_t endEntry, float& lo, float& hi) const;

    std::vector<std::unique_ptr<Block>> blocks;
    // Per block, channel after channel, the smallest and largest sample written to it so far;
    // read only for blocks whose frames are all published.
    std::vector<juce::Range<float>> blockRanges;
    // The memory block samples live in, one slot per stretch, each taken by whichever of the
    // writer and the helpers needs it first.
    std::unique_ptr<std::atomic<float*>[]> stretches;
    size_t stretchCount = 0;
    // The overview entries of each stretch's blocks, one array per stretch, made by the writer
    // with the stretch's first block: a few allocations for a long take rather than one per
    // block, each of which could make the allocator grow its heap (a change of the process's
    // memory map, which waits for the helpers' pages in hand).
    std::vector<std::unique_ptr<juce::Range<float>[]>> overviews;
    std::atomic<int64_t> blocksMade { 0 };
    // Blocks from the first whose sample memory a helper has claimed to make resident (or
    // found written already).
    std::atomic<int64_t> blocksPrepared { 0 };
};
// The frames a take holds, or 0 when there is no take.
inline int64_t lengthOf(const std::shared_ptr<Take>& take)
{
    return take != nullptr ? take->getLength() : 0;
}
} // namespace wendloft
