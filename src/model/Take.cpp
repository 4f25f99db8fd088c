#include "model/Take.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace wendloft
{
namespace
{
int64_t capacityFor(double sampleRate, double maxSeconds)
{
    if (! std::isfinite(sampleRate) || ! std::isfinite(maxSeconds) || sampleRate <= 0.0 || maxSeconds <= 0.0)
        return 0;
    const double frames = std::ceil(maxSeconds * sampleRate);
    if (frames >= static_cast<double>(Take::maxCapacity))
        return Take::maxCapacity;
    return static_cast<int64_t>(frames);
}

size_t slotCountFor(int64_t capacity)
{
    return static_cast<size_t>((capacity + Take::blockFrames - 1) / Take::blockFrames);
}
} // namespace

Take::Take(double rate, int channelCount, double maxSeconds)
    : sampleRate(rate),
      channels(channelCount < 2 ? 1 : 2),
      capacity(capacityFor(rate, maxSeconds)),
      blocks(slotCountFor(capacity))
{
}

Take::Block* Take::makeBlock(size_t index)
{
    auto block = std::unique_ptr<Block>(new (std::nothrow) Block());
    if (block == nullptr)
        return nullptr;
    const size_t sampleCount = static_cast<size_t>(channels) * blockFrames;
    const size_t entryCount = static_cast<size_t>(channels) * overviewPerBlock;
    // Not zeroed: append writes every frame before publishing it, and read never looks past
    // the published length.
    block->samples.reset(new (std::nothrow) float[sampleCount]);
    block->overview.reset(new (std::nothrow) juce::Range<float>[entryCount]());
    if (block->samples == nullptr || block->overview == nullptr)
        return nullptr;
    blocks[index] = std::move(block);
    blocksMade.fetch_add(1, std::memory_order_relaxed);
    return blocks[index].get();
}

// The smallest and largest of count samples, as a left-to-right fold of std::min and
// std::max would give them, kept in registers.
juce::Range<float> Take::foldMinMax(const float* samples, int count, float lo, float hi)
{
    for (int k = 0; k < count; ++k)
    {
        lo = std::min(lo, samples[k]);
        hi = std::max(hi, samples[k]);
    }
    return { lo, hi };
}

void Take::writeRun(Block& block, int offset, const float* const* source, int sourceOffset, int count)
{
    for (int c = 0; c < channels; ++c)
    {
        const float* in = source[c] + sourceOffset;
        float* samples = block.samples.get() + static_cast<size_t>(c) * blockFrames;
        juce::Range<float>* entries = block.overview.get() + static_cast<size_t>(c) * overviewPerBlock;
        std::copy(in, in + count, samples + offset);

        // One overview entry per 256-frame group the run touches: a group the run starts
        // begins at its first sample, a group written before goes on from its entry.
        for (int k = offset; k < offset + count;)
        {
            const int groupEnd = std::min(offset + count, (k / overviewFrames + 1) * overviewFrames);
            auto& entry = entries[k / overviewFrames];
            const bool fresh = k % overviewFrames == 0;
            const float lo = fresh ? samples[k] : entry.getStart();
            const float hi = fresh ? samples[k] : entry.getEnd();
            const int from = fresh ? k + 1 : k;
            const auto range = foldMinMax(samples + from, groupEnd - from, lo, hi);
            entry = { range.getStart(), range.getEnd() };
            k = groupEnd;
        }
    }
}

int Take::append(const float* const* source, int frames)
{
    const int64_t start = length.load(std::memory_order_relaxed);
    const int64_t wanted = std::min<int64_t>(frames, capacity - start);
    if (wanted <= 0)
        return 0;

    int64_t written = 0;
    while (written < wanted)
    {
        const int64_t position = start + written;
        const auto index = static_cast<size_t>(position / blockFrames);
        const int offset = static_cast<int>(position % blockFrames);
        Block* block = blocks[index] != nullptr ? blocks[index].get() : makeBlock(index);
        if (block == nullptr)
            break; // out of memory: keep what fits, the caller reports a full tape
        const int count = static_cast<int>(std::min<int64_t>(blockFrames - offset, wanted - written));
        writeRun(*block, offset, source, static_cast<int>(written), count);
        written += count;
    }

    length.store(start + written, std::memory_order_release);
    return static_cast<int>(written);
}

void Take::read(int64_t start, int frames, float* const* destination) const
{
    if (frames <= 0)
        return;
    const int64_t end = getLength();
    int done = 0;

    auto zero = [&](int count) {
        for (int c = 0; c < channels; ++c)
            std::fill(destination[c] + done, destination[c] + done + count, 0.0f);
        done += count;
    };

    if (start < 0)
        zero(static_cast<int>(std::min<int64_t>(frames, -start)));

    while (done < frames)
    {
        const int64_t position = start + done;
        if (position >= end)
        {
            zero(frames - done);
            break;
        }
        const int offset = static_cast<int>(position % blockFrames);
        const int count = static_cast<int>(std::min<int64_t>({ blockFrames - offset, frames - done, end - position }));
        const Block& block = *blocks[static_cast<size_t>(position / blockFrames)];
        for (int c = 0; c < channels; ++c)
        {
            const float* from = block.samples.get() + static_cast<size_t>(c) * blockFrames + offset;
            std::copy(from, from + count, destination[c] + done);
        }
        done += count;
    }
}

float Take::getSample(int channel, int64_t frame) const
{
    if (channel < 0 || channel >= channels || frame < 0 || frame >= getLength())
        return 0.0f;
    const Block& block = *blocks[static_cast<size_t>(frame / blockFrames)];
    return block.samples[static_cast<size_t>(channel) * blockFrames + static_cast<size_t>(frame % blockFrames)];
}

const Take::Block* Take::blockFor(int64_t frame) const
{
    if (frame < 0)
        return nullptr;
    const auto index = static_cast<size_t>(frame / blockFrames);
    return index < blocks.size() ? blocks[index].get() : nullptr;
}

void Take::mergeSamples(int channel, int64_t from, int64_t to, float& lo, float& hi) const
{
    for (int64_t f = from; f < to; ++f)
    {
        const float x = getSample(channel, f);
        lo = std::min(lo, x);
        hi = std::max(hi, x);
    }
}

void Take::mergeEntries(int channel, int64_t firstEntry, int64_t endEntry, float& lo, float& hi) const
{
    for (int64_t e = firstEntry; e < endEntry; ++e)
    {
        const Block& block = *blocks[static_cast<size_t>(e / overviewPerBlock)];
        const auto& entry = block.overview[static_cast<size_t>(channel) * overviewPerBlock + static_cast<size_t>(e % overviewPerBlock)];
        lo = std::min(lo, entry.getStart());
        hi = std::max(hi, entry.getEnd());
    }
}

juce::Range<float> Take::getMinMax(int channel, int64_t from, int64_t to) const
{
    const int64_t a = std::max<int64_t>(from, 0);
    const int64_t b = std::min(to, getLength());
    if (a >= b || channel < 0 || channel >= channels)
        return {};

    float lo = std::numeric_limits<float>::max();
    float hi = -lo;
    const int64_t firstWhole = std::min(b, (a + overviewFrames - 1) / overviewFrames * overviewFrames);
    const int64_t endWhole = std::max(firstWhole, b / overviewFrames * overviewFrames);
    mergeSamples(channel, a, firstWhole, lo, hi);
    mergeEntries(channel, firstWhole / overviewFrames, endWhole / overviewFrames, lo, hi);
    mergeSamples(channel, endWhole, b, lo, hi);
    return { lo, std::max(hi, lo) };
}

juce::Range<float> Take::getMinMaxCoarse(int channel, int64_t from, int64_t to) const
{
    const int64_t end = getLength();
    const int64_t a = std::max<int64_t>(from, 0);
    const int64_t b = std::min(to, end);
    if (a >= b || channel < 0 || channel >= channels)
        return {};

    const int64_t first = a / overviewFrames;
    const int64_t complete = end / overviewFrames;
    if (first >= complete)
        return getMinMax(channel, a, b);

    float lo = std::numeric_limits<float>::max();
    float hi = -lo;
    const int64_t last = (b - 1) / overviewFrames;
    mergeEntries(channel, first, std::min(last, complete - 1) + 1, lo, hi);
    if (last >= complete)
        mergeSamples(channel, complete * overviewFrames, b, lo, hi);
    return { lo, std::max(hi, lo) };
}

int64_t Take::memoryBytes() const
{
    const int64_t perBlock = static_cast<int64_t>(channels) * (blockFrames * static_cast<int64_t>(sizeof(float))
                                                                + overviewPerBlock * static_cast<int64_t>(sizeof(juce::Range<float>)));
    return blocksMade.load(std::memory_order_relaxed) * perBlock
         + static_cast<int64_t>(blocks.size() * sizeof(std::unique_ptr<Block>));
}
} // namespace wendloft
