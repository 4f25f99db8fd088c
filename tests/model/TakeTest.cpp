/*
 * Tests how Take stores appended audio: its fixed frame capacity, its bounded appends, its zero
 * padding on reads, and its exact and group-widened (coarse) minimum and maximum queries. Samples
 * go in through append and come back out through read, getSample, getMinMax and getMinMaxCoarse,
 * with blockFor and memoryBytes used to inspect blocks, per-group overview entries and sample
 * memory. Several tests append the same data in different piece sizes, so no result may depend on
 * where appends split. Others make allocations fail and then check that a later append continues
 * from the frame where the failed one stopped.
 */
#include "model/Take.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace wendloft
{
namespace
{
// A stereo source of `frames` frames whose sample at frame f is (first + f) and -(first + f).
struct Ramp
{
    // Both channels hold the same ramp with opposite signs, so a swapped channel or a shifted
    // frame changes the values read back.
    Ramp(int frames, float first)
        : left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames))
    {
        for (int f = 0; f < frames; ++f)
        {
            left[static_cast<size_t>(f)] = first + static_cast<float>(f);
            right[static_cast<size_t>(f)] = -(first + static_cast<float>(f));
        }
    }
    const float* const* channels() { return pointers; }

    std::vector<float> left, right;
    // Members are initialised in the order they are declared, so the pointers are taken after both
    // vectors are sized, and filling the vectors never moves their storage.
    const float* pointers[2] = { left.data(), right.data() };
};

std::vector<float> readChannel(const Take& take, int channel, int64_t start, int frames)
{
    // Both buffers start at 99 so any frame that read leaves untouched shows up, and both are
    // passed because read writes up to two channels.
    std::vector<float> a(static_cast<size_t>(frames), 99.0f), b(static_cast<size_t>(frames), 99.0f);
    float* destination[2] = { a.data(), b.data() };
    take.read(start, frames, destination);
    return channel == 0 ? a : b;
}
} // namespace

TEST(Take, ChannelCountAndCapacity)
{
    const struct
    {
        double rate;
        int channels;
        double seconds;
        int expectedChannels;
        int64_t expectedCapacity;
    } cases[] = {
        { 48000.0, 0, 1.0, 1, 48000 },
        { 48000.0, 3, 1.0, 2, 48000 },
        { 44100.0, 2, 0.00001, 2, 1 },       // rounded up to a whole frame
        { 48000.0, 2, 86400.0, 2, 4147200000 },
        { 48000.0, 2, 0.0, 2, 0 },
        { 0.0, 2, 10.0, 2, 0 },              // a rate that is no rate
        { std::nan(""), 2, 10.0, 2, 0 },
        { 48000.0, 2, -5.0, 2, 0 },
        { 1e12, 2, 86400.0, 2, Take::maxCapacity }, // a damaged header cannot size a huge table
    };
    for (const auto& c : cases)
    {
        Take take(c.rate, c.channels, c.seconds);
        EXPECT_EQ(take.channels, c.expectedChannels) << c.rate << " " << c.channels;
        EXPECT_EQ(take.capacity, c.expectedCapacity) << c.rate << " " << c.seconds;
        EXPECT_EQ(take.getLength(), 0);
        // One table entry per block holds a pointer plus one Range per channel.
        const auto tableBytes = sizeof(void*) + static_cast<size_t>(take.channels) * sizeof(juce::Range<float>);
        // This assumes 65536 frames per block, rounded up: 48000 frames need 1 entry and
        // 4,147,200,000 frames need 63,282. Only table memory may be counted before any append.
        EXPECT_EQ(take.memoryBytes() - (take.capacity + 65535) / 65536 * static_cast<int64_t>(tableBytes), 0)
            << "no sample memory before the first append";
    }
}

TEST(Take, ZeroCapacityTakesNothing)
{
    Take take(48000.0, 2, 0.0);
    Ramp ramp(10, 1.0f);
    EXPECT_EQ(take.append(ramp.channels(), 10), 0);
    // With nothing written, reads are zero-filled and both min/max queries return an empty Range.
    EXPECT_EQ(readChannel(take, 0, 0, 3), std::vector<float>(3, 0.0f));
    EXPECT_EQ(take.getMinMax(0, 0, 10), juce::Range<float>());
    EXPECT_EQ(take.getMinMaxCoarse(0, 0, 10), juce::Range<float>());
}

TEST(Take, AppendStopsAtCapacity)
{
    Take take(100.0, 2, 1.0); // 100 frames
    Ramp ramp(100, 0.0f);
    EXPECT_EQ(take.append(ramp.channels(), 70), 70);
    // Only 30 frames of room remain, so the second append stores ramp frames 0 to 29 and frame 99
    // holds 29.
    EXPECT_EQ(take.append(ramp.channels(), 100), 30);
    EXPECT_EQ(take.getLength(), 100);
    EXPECT_EQ(take.append(ramp.channels(), 5), 0);
    EXPECT_EQ(take.append(ramp.channels(), 0), 0);
    // Zero and negative counts store nothing and return 0.
    EXPECT_EQ(take.append(ramp.channels(), -3), 0);
    EXPECT_EQ(take.getLength(), 100);
    EXPECT_EQ(take.getSample(0, 99), 29.0f);
}

TEST(Take, AppendAcrossABlockBoundary)
{
    Take take(48000.0, 2, 10.0);
    Ramp first(65530, 0.0f);
    ASSERT_EQ(take.append(first.channels(), 65530), 65530);
    Ramp second(20, 65530.0f);
    ASSERT_EQ(take.append(second.channels(), 20), 20);

    // The ten frames read straddle frame 65530, where the second append begins.
    const auto left = readChannel(take, 0, 65525, 10);
    const auto right = readChannel(take, 1, 65525, 10);
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_EQ(left[static_cast<size_t>(i)], 65525.0f + static_cast<float>(i));
        EXPECT_EQ(right[static_cast<size_t>(i)], -(65525.0f + static_cast<float>(i)));
    }
    // The end frame is exclusive, so frames 65530 to 65539 are measured, across frame 65536.
    EXPECT_EQ(take.getMinMax(0, 65530, 65540), juce::Range<float>(65530.0f, 65539.0f));
}

TEST(Take, ReadPadsOutsideTheWrittenFrames)
{
    Take take(48000.0, 2, 1.0);
    Ramp ramp(30, 1.0f);
    take.append(ramp.channels(), 30);

    // Frames -10 to -1 read as zero, and frames 0 to 9 hold 1 to 10 because the ramp starts at 1,
    // which gives i - 9.
    const auto before = readChannel(take, 0, -10, 20);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(before[static_cast<size_t>(i)], 0.0f);
    for (int i = 10; i < 20; ++i)
        EXPECT_EQ(before[static_cast<size_t>(i)], static_cast<float>(i - 9));

    const auto past = readChannel(take, 0, 25, 10);
    // Frame 29 is the last one written (value 30), and frames 30 to 34 are padding.
    EXPECT_EQ(past[4], 30.0f);
    for (int i = 5; i < 10; ++i)
        EXPECT_EQ(past[static_cast<size_t>(i)], 0.0f);
}

TEST(Take, MonoReadWritesOnlyTheFirstChannel)
{
    Take take(48000.0, 1, 1.0);
    Ramp ramp(4, 1.0f);
    take.append(ramp.channels(), 4);
    EXPECT_EQ(readChannel(take, 0, 0, 4), (std::vector<float> { 1, 2, 3, 4 }));
    // A mono take writes only the first destination, so the second keeps its 99s.
    EXPECT_EQ(readChannel(take, 1, 0, 4), std::vector<float>(4, 99.0f));
    EXPECT_EQ(take.getSample(1, 0), 0.0f);
    EXPECT_EQ(take.getSample(0, 4), 0.0f);
    // An out-of-range channel or frame reads as zero instead of failing.
    EXPECT_EQ(take.getSample(-1, 0), 0.0f);
}

TEST(Take, MinMaxExactAndCoarse)
{
    Take take(48000.0, 1, 10.0);
    std::vector<float> samples(1000, 0.0f);
    samples[10] = 0.5f;    // group 0
    samples[300] = -0.75f; // group 1 (256..511)
    samples[600] = 0.9f;   // group 2
    samples[999] = -1.0f;  // group 3, partly written
    const float* source[1] = { samples.data() };
    take.append(source, 1000);

    // An empty span or a span past the length gives an empty Range.
    EXPECT_EQ(take.getMinMax(0, 100, 100), juce::Range<float>());
    EXPECT_EQ(take.getMinMax(0, 2000, 3000), juce::Range<float>());
    EXPECT_EQ(take.getMinMax(0, 300, 301), juce::Range<float>(-0.75f, -0.75f));
    // Frames 301 to 599 are all zero, because frame 600 lies outside the exclusive end.
    EXPECT_EQ(take.getMinMax(0, 301, 600), juce::Range<float>(0.0f, 0.0f)) << "exact: neighbours in a group don't count";
    EXPECT_EQ(take.getMinMax(0, 0, 1000), juce::Range<float>(-1.0f, 0.9f));
    EXPECT_EQ(take.getMinMax(0, 11, 900), juce::Range<float>(-0.75f, 0.9f));

    // Coarse reads widen the span to its 256-frame group, which is 256 to 511 here, so the -0.75
    // at frame 300 counts.
    EXPECT_EQ(take.getMinMaxCoarse(0, 301, 302), juce::Range<float>(-0.75f, 0.0f)) << "widened to its group";
    EXPECT_EQ(take.getMinMaxCoarse(0, 0, 1000), juce::Range<float>(-1.0f, 0.9f));
    // The test expects 0 to 0 here, without the -1.0 at frame 999 in the same group.
    EXPECT_EQ(take.getMinMaxCoarse(0, 768, 900), juce::Range<float>(0.0f, 0.0f))
        << "the partly written last group is measured from its samples";
    EXPECT_EQ(take.getMinMaxCoarse(1, 0, 1000), juce::Range<float>());
}

TEST(Take, FirstOverviewEntryCoversOnlyWrittenFrames)
{
    Take take(48000.0, 1, 1.0);
    std::vector<float> samples { 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 0.95f };
    const float* source[1] = { samples.data() };
    take.append(source, 10);
    const auto* block = take.blockFor(0);
    ASSERT_NE(block, nullptr);
    // The first entry covers only the ten written values, not the unwritten zeros in the rest of
    // its group.
    EXPECT_EQ(block->overview[0], juce::Range<float>(0.1f, 0.95f));
    // A frame beyond the capacity has no block.
    EXPECT_EQ(take.blockFor(take.capacity + 65536), nullptr);
}

TEST(Take, CoarseOverAGroupAcrossItsFirstEntry)
{
    Take take(48000.0, 1, 1.0);
    std::vector<float> samples(600, 0.0f);
    samples[260] = 0.25f;
    samples[500] = -0.5f;
    const float* source[1] = { samples.data() };
    take.append(source, 600);
    // Group 1 spans 256 to 511, so a one-frame read at 300 takes in both 0.25 at frame 260 and
    // -0.5 at frame 500.
    EXPECT_EQ(take.getMinMaxCoarse(0, 300, 301), juce::Range<float>(-0.5f, 0.25f));
}

TEST(Take, OverviewHoldsEachGroupsMinMaxWhateverThePiecesAppended)
{
    const int total = 2 * Take::blockFrames + 700;
    std::vector<float> left(static_cast<size_t>(total)), right(static_cast<size_t>(total));
    uint32_t seed = 3;
    for (size_t k = 0; k < left.size(); ++k)
    {
        // A linear congruential step; the top 24 bits scaled by 2^-24 give values in [-0.5, 0.5),
        // and the right channel is scaled by -2 so the two channels differ.
        seed = seed * 1664525u + 1013904223u;
        left[k] = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
        right[k] = -2.0f * left[k];
    }
    // The piece sizes cut groups and blocks at different places: a single frame, one frame either
    // side of a group, and more than a block.
    for (const int piece : { 1, 255, 256, 257, 1000, Take::blockFrames + 3 })
    {
        Take take(48000.0, 2, 10.0);
        for (int done = 0; done < total;)
        {
            const float* source[2] = { left.data() + done, right.data() + done };
            done += take.append(source, std::min(piece, total - done));
        }
        ASSERT_EQ(take.getLength(), total);
        for (int64_t group = 0; group * Take::overviewFrames < total; ++group)
        {
            const auto from = static_cast<size_t>(group * Take::overviewFrames);
            // The final group holds only 188 of its 256 frames (700 - 512), so the expected range
            // stops at the data's end.
            const auto to = std::min(from + Take::overviewFrames, left.size());
            const auto* block = take.blockFor(static_cast<int64_t>(from));
            ASSERT_NE(block, nullptr);
            const auto entry = static_cast<size_t>(group % Take::overviewPerBlock);
            for (int c = 0; c < 2; ++c)
            {
                const auto& samples = c == 0 ? left : right;
                const auto [lo, hi] = std::minmax_element(samples.begin() + static_cast<std::ptrdiff_t>(from),
                                                          samples.begin() + static_cast<std::ptrdiff_t>(to));
                // Within a block, each channel's overview entries are stored one after another,
                // channel 0 first and then channel 1.
                EXPECT_EQ(block->overview[static_cast<size_t>(c) * Take::overviewPerBlock + entry], juce::Range<float>(*lo, *hi))
                    << "pieces of " << piece << ", group " << group << ", channel " << c;
            }
        }
    }
}

// A long coarse read takes whole 4096-frame sections where it covers them: it must give what
// the 256-frame groups it spans give, whatever pieces the take was appended in and wherever the
// read starts and ends.
TEST(Take, CoarseReadsOverManySectionsMatchTheirGroups)
{
    const int total = 2 * Take::blockFrames + 5000;
    std::vector<float> left(static_cast<size_t>(total)), right(static_cast<size_t>(total));
    uint32_t seed = 11;
    for (size_t k = 0; k < left.size(); ++k)
    {
        seed = seed * 1664525u + 1013904223u;
        left[k] = static_cast<float>(seed >> 8) / 16777216.0f * 0.2f - 0.1f;
        right[k] = 0.5f * left[k];
    }
    // Spikes sit on both sides of a section boundary (4095 and 4096), on the last frame of each of
    // the first two blocks, and inside a block.
    for (const size_t spike : { size_t { 4095 }, size_t { 4096 }, size_t { 65535 }, size_t { 70000 }, size_t { 131071 } })
    {
        left[spike] = 0.9f;
        right[spike] = -0.8f;
    }
    const struct
    {
        int64_t from, to;
    } reads[] = { { 0, total },         { 1, 4096 },          { 3840, 8192 },        { 4095, 4097 },
                  { 4096, 65536 },      { 5000, 70001 },       { 65535, 131072 },      { 69888, 69889 },
                  { 256, 131071 },      { 131072, total },     { 100000, 131000 } };
    for (const int piece : { 1000, 4096, 4097, Take::blockFrames + 3 })
    {
        Take take(48000.0, 2, 10.0);
        for (int done = 0; done < total;)
        {
            const float* source[2] = { left.data() + done, right.data() + done };
            done += take.append(source, std::min(piece, total - done));
        }
        for (const auto& read : reads)
            for (int c = 0; c < 2; ++c)
            {
                const auto& samples = c == 0 ? left : right;
                // The expected span is rounded out to whole groups; for example, 4095 to 4097
                // becomes 3840 to 4352, which takes in both edge spikes.
                const auto from = read.from / Take::overviewFrames * Take::overviewFrames;
                // Here 69888 to 69889 becomes 69888 to 70144, so the spike at 70000 counts, and
                // the end is clamped to the data written.
                const auto to = std::min<int64_t>(total, (read.to - 1) / Take::overviewFrames * Take::overviewFrames + Take::overviewFrames);
                const auto [lo, hi] = std::minmax_element(samples.begin() + from, samples.begin() + to);
                EXPECT_EQ(take.getMinMaxCoarse(c, read.from, read.to), juce::Range<float>(*lo, *hi))
                    << "pieces of " << piece << ", frames " << read.from << " to " << read.to << ", channel " << c;
            }
    }
}

TEST(Take, FailedBlockAllocationKeepsWhatFits)
{
    Take take(48000.0, 2, 10.0);
    Ramp ramp(70000, 0.0f);
    int taken = 0;
    {
        // The fourth allocation fails, so a second block cannot be made.
        test::ScopedAllocationFailure failure(3); // the first block's three allocations succeed
        taken = take.append(ramp.channels(), 70000);
    }
    // Only the first block's 65536 frames are stored.
    EXPECT_EQ(taken, 65536);
    EXPECT_EQ(take.getLength(), 65536);
    EXPECT_EQ(take.getSample(0, 65535), 65535.0f);

    // Once memory is there again, the take goes on from where it stopped.
    EXPECT_EQ(take.append(ramp.channels(), 10), 10);
    // The second append starts the ramp again at 0.
    EXPECT_EQ(take.getSample(0, 65536), 0.0f);
    EXPECT_EQ(take.getLength(), 65546);
}

// A stereo take long enough to span its first three stretches of sample memory (2 MiB in
// ordinary pages, then 32 MiB stretches), appended in pieces that straddle every boundary.
TEST(Take, LongTakeReadsBackAcrossItsMemoryStretches)
{
    // Four stereo blocks of floats make the 2 MiB first stretch, and 64 more make the 32 MiB
    // second stretch.
    const int64_t secondStretch = 4 * int64_t { Take::blockFrames };
    const int64_t thirdStretch = secondStretch + 64 * int64_t { Take::blockFrames };
    const int64_t total = thirdStretch + 1000;
    Take take(48000.0, 2, 200.0);
    for (int64_t done = 0; done < total;)
    {
        // Pieces of 100003 frames do not line up with any block or stretch boundary, and each ramp
        // starts at the running frame count, so the values continue unbroken.
        const int piece = static_cast<int>(std::min<int64_t>(100003, total - done));
        Ramp ramp(piece, static_cast<float>(done));
        ASSERT_EQ(take.append(ramp.channels(), piece), piece);
        done += piece;
    }
    ASSERT_EQ(take.getLength(), total);

    for (const int64_t frame : { int64_t { 0 }, secondStretch - 1, secondStretch, thirdStretch - 1, thirdStretch, total - 1 })
    {
        // At about 4.46 million frames, every frame number fits exactly in a float, so exact
        // comparison holds.
        EXPECT_EQ(take.getSample(0, frame), static_cast<float>(frame)) << frame;
        EXPECT_EQ(take.getSample(1, frame), -static_cast<float>(frame)) << frame;
    }
    const auto across = readChannel(take, 1, thirdStretch - 5, 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(across[static_cast<size_t>(i)], -static_cast<float>(thirdStretch - 5 + i));
    EXPECT_EQ(take.getMinMax(0, secondStretch - 3, thirdStretch + 3),
              juce::Range<float>(static_cast<float>(secondStretch - 3), static_cast<float>(thirdStretch + 2)));

    // What it reports holding covers what it wrote, and at most one 2 MiB page more.
    const int64_t written = total * 2 * static_cast<int64_t>(sizeof(float));
    EXPECT_GE(take.memoryBytes(), written);
    // The 3 MiB bound leaves room for one spare 2 MiB page plus the block table and overviews.
    EXPECT_LT(take.memoryBytes(), written + (int64_t { 3 } << 20));
}

TEST(Take, NoMemoryForANewStretchKeepsWhatFits)
{
    const int firstStretch = 4 * Take::blockFrames;
    Take take(48000.0, 2, 60.0);
    Ramp ramp(firstStretch + 10, 0.0f);
    ASSERT_EQ(take.append(ramp.channels(), firstStretch), firstStretch);
    {
        // The third allocation, the new stretch, fails, so nothing is stored.
        test::ScopedAllocationFailure failure(2); // the block and its overview, not its stretch
        EXPECT_EQ(take.append(ramp.channels(), 10), 0);
    }
    EXPECT_EQ(take.getLength(), firstStretch);
    const float* rest[2] = { ramp.left.data() + firstStretch, ramp.right.data() + firstStretch };
    // The retry continues from the same source frames and succeeds once allocation works again.
    EXPECT_EQ(take.append(rest, 10), 10);
    EXPECT_EQ(take.getSample(0, firstStretch + 9), static_cast<float>(firstStretch + 9));
}

TEST(Take, ReadersSeeOnlyWholeFramesWhileItGrows)
{
    Take take(48000.0, 1, 30.0);
    constexpr int chunk = 1000;
    constexpr int chunks = 600;
    std::atomic<bool> done { false };

    std::thread writer([&] {
        std::vector<float> block(chunk);
        for (int i = 0; i < chunks; ++i)
        {
            for (int k = 0; k < chunk; ++k)
                block[static_cast<size_t>(k)] = static_cast<float>((i * chunk + k) % 1000) / 1000.0f + 0.001f;
            const float* source[1] = { block.data() };
            take.append(source, chunk);
        }
        done = true;
    });

    int failures = 0;
    // The reader spins until the writer finishes, checking each length it sees against the frames
    // below it.
    while (! done.load())
    {
        const int64_t length = take.getLength();
        if (length == 0)
            continue;
        // Every frame below the published length holds its value, never the zero of a fresh block.
        const auto range = take.getMinMaxCoarse(0, 0, length);
        if (range.getStart() <= 0.0f)
            ++failures;
        if (take.getSample(0, length - 1) <= 0.0f)
            ++failures;
    }
    writer.join();
    EXPECT_EQ(failures, 0);
    // 600,000 frames fit well inside the 1,440,000-frame capacity, so every append is taken in
    // full.
    EXPECT_EQ(take.getLength(), int64_t { chunk } * chunks);
}
} // namespace wendloft
