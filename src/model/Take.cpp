#include "model/Take.h"

#include "platform/LargePages.h"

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

// Every stretch starts on a large-page boundary and is given back with the same alignment.
constexpr std::align_val_t stretchAlignment { platform::largePageBytes };
// Large pages in each stretch after the first: 32 MiB, some forty stretches for an hour of
// stereo 48 kHz, each resident only as far as it has been written.
constexpr size_t pagesPerStretch = 16;

size_t samplesPerBlock(int channels)
{
    return static_cast<size_t>(channels) * Take::blockFrames;
}

// 4 stereo or 8 mono blocks fill one large page.
size_t blocksPerPage(int channels)
{
    return platform::largePageBytes / (samplesPerBlock(channels) * sizeof(float));
}

size_t overviewEntriesPerBlock(int channels)
{
    return static_cast<size_t>(channels) * (Take::overviewPerBlock + Take::sectionsPerBlock);
}

// The section entries of one channel of a block.
juce::Range<float>* sectionsOf(const Take::Block& block, int channels, int channel)
{
    return block.overview + static_cast<size_t>(channels) * Take::overviewPerBlock
         + static_cast<size_t>(channel) * Take::sectionsPerBlock;
}

void releaseStretch(float* stretch) noexcept
{
    ::operator delete(stretch, stretchAlignment);
}
} // namespace

Take::Take(double rate, int channelCount, double maxSeconds)
    : sampleRate(rate),
      channels(channelCount < 2 ? 1 : 2),
      capacity(capacityFor(rate, maxSeconds)),
      blocks(slotCountFor(capacity)),
      blockRanges(blocks.size() * static_cast<size_t>(channels))
{
    stretchCount = blocks.empty() ? 0 : stretchOf(blocks.size() - 1) + 1;
    stretches = std::make_unique<std::atomic<float*>[]>(stretchCount); // every slot empty
    overviews.resize(stretchCount);
}

Take::~Take()
{
    for (size_t s = 0; s < stretchCount; ++s)
        if (float* stretch = stretches[s].load(std::memory_order_acquire))
            releaseStretch(stretch);
}

// The stretch that holds a block's samples. The first stretch is one large page of blocks in
// ordinary pages, so that a short take holds only what it has written; each later one holds
// pagesPerStretch pages of blocks. A large page never spans two stretches.
size_t Take::stretchOf(size_t index) const
{
    const size_t first = blocksPerPage(channels);
    return index < first ? 0 : 1 + (index - first) / (first * pagesPerStretch);
}

size_t Take::firstBlockOf(size_t stretch) const
{
    const size_t first = blocksPerPage(channels);
    return stretch == 0 ? 0 : first + (stretch - 1) * first * pagesPerStretch;
}

// The blocks a stretch holds: a whole stretch's worth, or fewer in the take's last one.
size_t Take::blockCountOf(size_t stretch) const
{
    const size_t wanted = stretch == 0 ? blocksPerPage(channels) : blocksPerPage(channels) * pagesPerStretch;
    return std::min(wanted, blocks.size() - firstBlockOf(stretch));
}

// A stretch's memory, taken now when neither the writer nor the helper has taken it yet;
// null when it cannot be had. Not zeroed: append writes every frame before publishing it, and
// read never looks past the published length.
float* Take::stretchMemory(size_t stretch)
{
    auto& slot = stretches[stretch];
    if (float* taken = slot.load(std::memory_order_acquire))
        return taken;

    const size_t count = blockCountOf(stretch);
    const size_t pages = (count * samplesPerBlock(channels) * sizeof(float) + platform::largePageBytes - 1) / platform::largePageBytes;
    const size_t bytes = pages * platform::largePageBytes;
    auto* fresh = static_cast<float*>(::operator new(bytes, stretchAlignment, std::nothrow));
    if (fresh == nullptr)
        return nullptr;
    if (stretch != 0)
        platform::preferLargePages(fresh, bytes);

    float* other = nullptr;
    if (slot.compare_exchange_strong(other, fresh, std::memory_order_acq_rel, std::memory_order_acquire))
        return fresh;
    releaseStretch(fresh); // the other thread took it first
    return other;
}

// Points a new block at its samples in its stretch. False when that memory cannot be had.
bool Take::placeSamples(Block& block, size_t index)
{
    const size_t stretch = stretchOf(index);
    float* memory = stretchMemory(stretch);
    if (memory == nullptr)
        return false;
    block.samples = memory + (index - firstBlockOf(stretch)) * samplesPerBlock(channels);
    return true;
}

// The sample memory the first blockCount blocks hold: their samples in the first stretch,
// where pages come in as written; every large page they begin in a later stretch.
int64_t Take::sampleBytesFor(int64_t blockCount) const
{
    const auto perPage = static_cast<int64_t>(blocksPerPage(channels));
    if (blockCount <= perPage)
        return blockCount * static_cast<int64_t>(samplesPerBlock(channels) * sizeof(float));
    return (blockCount + perPage - 1) / perPage * static_cast<int64_t>(platform::largePageBytes);
}

Take::Preparing Take::prepareAhead(int64_t end)
{
    const int64_t last = std::min(end, capacity);
    const auto needed = last <= 0 ? size_t { 0 } : static_cast<size_t>((last + blockFrames - 1) / blockFrames);
    const auto writerBlock = static_cast<int64_t>(length.load(std::memory_order_acquire) / blockFrames);
    const size_t perPage = blocksPerPage(channels);
    // Claims the blocks up to the end of the next page no helper has claimed, so that helpers
    // beside each other each clear a page of their own.
    int64_t claimed = blocksPrepared.load(std::memory_order_relaxed);
    size_t from = 0, to = 0;
    do
    {
        from = static_cast<size_t>(std::max(claimed, writerBlock));
        if (from >= needed)
            return Preparing::allReady;
        to = std::min((from / perPage + 1) * perPage, needed);
    } while (! blocksPrepared.compare_exchange_weak(claimed, static_cast<int64_t>(to), std::memory_order_relaxed));

    const size_t stretch = stretchOf(from);
    float* memory = stretchMemory(stretch);
    if (memory == nullptr)
        return Preparing::failed;
    float* start = memory + (from - firstBlockOf(stretch)) * samplesPerBlock(channels);
    if (! platform::makeResident(start, (to - from) * samplesPerBlock(channels) * sizeof(float)))
        return Preparing::failed;
    return Preparing::madeReady;
}

// A block's overview entries in its stretch's overview memory, which the stretch's first block
// to be made takes; null when that memory cannot be had.
juce::Range<float>* Take::overviewMemory(size_t index)
{
    const size_t stretch = stretchOf(index);
    auto& entries = overviews[stretch];
    if (entries == nullptr)
        entries.reset(new (std::nothrow) juce::Range<float>[blockCountOf(stretch) * overviewEntriesPerBlock(channels)]());
    if (entries == nullptr)
        return nullptr;
    return entries.get() + (index - firstBlockOf(stretch)) * overviewEntriesPerBlock(channels);
}

Take::Block* Take::makeBlock(size_t index)
{
    auto block = std::unique_ptr<Block>(new (std::nothrow) Block());
    if (block == nullptr)
        return nullptr;
    block->overview = overviewMemory(index);
    if (block->overview == nullptr || ! placeSamples(*block, index))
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
        float* samples = block.samples + static_cast<size_t>(c) * blockFrames;
        juce::Range<float>* entries = block.overview + static_cast<size_t>(c) * overviewPerBlock;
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
        updateSections(block, c, offset, count);
    }
}

// Folds the entries written so far into each section the run touched. A section is read only
// once all its frames are published, by which time its last run has folded all 16 entries.
// The fold starts from the widest range, as a reader's merge of entries does, so merging a
// section gives exactly what merging its entries one by one gives.
void Take::updateSections(Block& block, int channel, int offset, int count)
{
    const juce::Range<float>* entries = block.overview + static_cast<size_t>(channel) * overviewPerBlock;
    juce::Range<float>* sections = sectionsOf(block, channels, channel);
    const int lastEntry = (offset + count - 1) / overviewFrames;
    for (int s = offset / overviewFrames / overviewPerSection; s <= lastEntry / overviewPerSection; ++s)
    {
        float lo = std::numeric_limits<float>::max();
        float hi = -lo;
        const int end = std::min((s + 1) * overviewPerSection, lastEntry + 1);
        for (int e = s * overviewPerSection; e < end; ++e)
        {
            lo = std::min(lo, entries[e].getStart());
            hi = std::max(hi, entries[e].getEnd());
        }
        sections[s] = { lo, hi };
    }
}

// Folds the sections of the block's first `written` frames into its entries of the block
// table, from the widest range as the sections are.
void Take::updateBlockRanges(size_t index, const Block& block, int written)
{
    const int sections = (written + overviewFrames * overviewPerSection - 1) / (overviewFrames * overviewPerSection);
    for (int c = 0; c < channels; ++c)
    {
        const juce::Range<float>* section = sectionsOf(block, channels, c);
        float lo = std::numeric_limits<float>::max();
        float hi = -lo;
        for (int s = 0; s < sections; ++s)
        {
            lo = std::min(lo, section[s].getStart());
            hi = std::max(hi, section[s].getEnd());
        }
        blockRanges[index * static_cast<size_t>(channels) + static_cast<size_t>(c)] = { lo, hi };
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
        updateBlockRanges(index, *block, offset + count);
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
            const float* from = block.samples + static_cast<size_t>(c) * blockFrames + offset;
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

namespace
{
void mergeRanges(const juce::Range<float>* ranges, int count, float& lo, float& hi)
{
    for (int k = 0; k < count; ++k)
    {
        lo = std::min(lo, ranges[k].getStart());
        hi = std::max(hi, ranges[k].getEnd());
    }
}
} // namespace

// Block by block: the block table's entry where the range covers a whole block, else whole
// sections where it covers them and single entries at its ends, in the order of the entries
// (a section holds what its entries hold, a block what its sections hold).
void Take::mergeEntries(int channel, int64_t firstEntry, int64_t endEntry, float& lo, float& hi) const
{
    for (int64_t e = firstEntry; e < endEntry;)
    {
        const auto index = static_cast<size_t>(e / overviewPerBlock);
        const auto from = static_cast<int>(e % overviewPerBlock);
        const auto to = static_cast<int>(std::min<int64_t>(endEntry - e + from, overviewPerBlock));
        if (from == 0 && to == overviewPerBlock)
        {
            mergeRanges(blockRanges.data() + index * static_cast<size_t>(channels) + static_cast<size_t>(channel), 1, lo, hi);
            e += overviewPerBlock;
            continue;
        }
        const Block& block = *blocks[index];
        const juce::Range<float>* entries = block.overview + static_cast<size_t>(channel) * overviewPerBlock;
        const int firstSection = (from + overviewPerSection - 1) / overviewPerSection;
        const int endSection = std::max(firstSection, to / overviewPerSection);
        const int sectionsFrom = std::min(firstSection * overviewPerSection, to);
        mergeRanges(entries + from, sectionsFrom - from, lo, hi);
        mergeRanges(sectionsOf(block, channels, channel) + firstSection, endSection - firstSection, lo, hi);
        const int sectionsTo = std::max(sectionsFrom, endSection * overviewPerSection);
        mergeRanges(entries + sectionsTo, to - sectionsTo, lo, hi);
        e += to - from;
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
    const int64_t overviewPerBlockBytes = static_cast<int64_t>(overviewEntriesPerBlock(channels) * sizeof(juce::Range<float>));
    const int64_t made = blocksMade.load(std::memory_order_relaxed);
    const int64_t resident = std::max(made, blocksPrepared.load(std::memory_order_relaxed));
    return sampleBytesFor(resident) + made * overviewPerBlockBytes
         + static_cast<int64_t>(blocks.size() * sizeof(std::unique_ptr<Block>))
         + static_cast<int64_t>(blockRanges.size() * sizeof(juce::Range<float>));
}
} // namespace wendloft
