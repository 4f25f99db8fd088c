// Making a take's memory resident ahead of its writer: by hand with prepareAhead, and on the
// toucher's own thread beside a writer.
#include "model/Take.h"
#include "model/TakeToucher.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace wendloft
{
namespace
{
constexpr int64_t takeBlock = Take::blockFrames;
constexpr int64_t stereoBlockBytes = takeBlock * 2 * static_cast<int64_t>(sizeof(float));
constexpr int64_t largePage = int64_t { 2 } << 20;

// A stereo source of `frames` frames whose sample at frame f is (first + f) and -(first + f).
struct RampFrames
{
    RampFrames(int frames, float first) : left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames))
    {
        for (int f = 0; f < frames; ++f)
        {
            left[static_cast<size_t>(f)] = first + static_cast<float>(f);
            right[static_cast<size_t>(f)] = -(first + static_cast<float>(f));
        }
    }
    std::vector<float> left, right;
    const float* pointers[2] = { left.data(), right.data() };
};

void appendRamp(Take& take, int64_t frames, int piece)
{
    for (int64_t done = 0; done < frames;)
    {
        const int n = static_cast<int>(std::min<int64_t>(piece, frames - done));
        RampFrames ramp(n, static_cast<float>(done));
        ASSERT_EQ(take.append(ramp.pointers, n), n);
        done += n;
    }
}

void expectRamp(const Take& take, int64_t frames)
{
    std::vector<float> left(static_cast<size_t>(takeBlock)), right(static_cast<size_t>(takeBlock));
    float* destination[2] = { left.data(), right.data() };
    int wrong = 0;
    for (int64_t start = 0; start < frames; start += takeBlock)
    {
        const int n = static_cast<int>(std::min<int64_t>(takeBlock, frames - start));
        take.read(start, n, destination);
        for (int k = 0; k < n; ++k)
            wrong += left[static_cast<size_t>(k)] != static_cast<float>(start + k)
                     || right[static_cast<size_t>(k)] != -static_cast<float>(start + k);
    }
    EXPECT_EQ(wrong, 0);
}

int64_t blockTableBytes(const Take& take)
{
    return (take.capacity + takeBlock - 1) / takeBlock * static_cast<int64_t>(sizeof(void*));
}

// The overview memory one stereo block brings, as the take counts it.
int64_t overviewBytesPerBlock()
{
    Take probe(48000.0, 2, 10.0);
    const float zero[1] = { 0.0f };
    const float* source[2] = { zero, zero };
    probe.append(source, 1);
    return probe.memoryBytes() - blockTableBytes(probe) - stereoBlockBytes;
}

// The memory of samples a take holds, without its block table and the overview of the blocks
// its writer has made.
int64_t sampleMemory(const Take& take)
{
    const int64_t blocksMade = (take.getLength() + takeBlock - 1) / takeBlock;
    return take.memoryBytes() - blockTableBytes(take) - blocksMade * overviewBytesPerBlock();
}

bool eventually(const std::function<bool()>& condition)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
} // namespace

TEST(TakePrepareAhead, MakesOnePageAtATimeResidentUpToTheEndAndNoFurther)
{
    Take take(48000.0, 2, 200.0);
    EXPECT_EQ(take.prepareAhead(0), Take::Preparing::allReady);
    EXPECT_EQ(sampleMemory(take), 0);

    // Two blocks' worth of frames: both blocks, in the ordinary pages of the first stretch.
    EXPECT_EQ(take.prepareAhead(takeBlock + 1), Take::Preparing::madeReady);
    EXPECT_EQ(sampleMemory(take), 2 * stereoBlockBytes);
    EXPECT_EQ(take.prepareAhead(takeBlock + 1), Take::Preparing::allReady);

    // Further on: the rest of the first page, then whole 2 MiB pages, one per call.
    const struct
    {
        int64_t end;
        int64_t held;
    } steps[] = { { 10 * takeBlock, largePage }, { 10 * takeBlock, 2 * largePage }, { 10 * takeBlock, 3 * largePage } };
    for (const auto& step : steps)
    {
        EXPECT_EQ(take.prepareAhead(step.end), Take::Preparing::madeReady);
        EXPECT_EQ(sampleMemory(take), step.held);
    }
    EXPECT_EQ(take.prepareAhead(10 * takeBlock), Take::Preparing::allReady);
    EXPECT_EQ(take.prepareAhead(take.capacity + 1000 * takeBlock), Take::Preparing::madeReady) << "up to the capacity";

    Take empty(48000.0, 2, 0.0);
    EXPECT_EQ(empty.prepareAhead(takeBlock), Take::Preparing::allReady);
}

TEST(TakePrepareAhead, StartsWhereTheWriterIsAndLeavesWhatItWroteAsItIs)
{
    Take take(48000.0, 2, 200.0);
    appendRamp(take, 6 * takeBlock + 100, 4096);
    const int64_t heldBefore = sampleMemory(take);
    EXPECT_EQ(heldBefore, 2 * largePage);

    // The writer is in the second page: preparing goes on from there, into the third.
    EXPECT_EQ(take.prepareAhead(12 * takeBlock), Take::Preparing::madeReady);
    EXPECT_EQ(sampleMemory(take), 2 * largePage);
    EXPECT_EQ(take.prepareAhead(12 * takeBlock), Take::Preparing::madeReady);
    EXPECT_EQ(sampleMemory(take), 3 * largePage);
    expectRamp(take, 6 * takeBlock + 100);
}

TEST(TakePrepareAhead, AppendingIntoAPreparedStretchTakesNoStretchOnTheWritersThread)
{
    const int firstStretch = 4 * Take::blockFrames;
    RampFrames ramp(firstStretch + 10, 0.0f);
    const float* rest[2] = { ramp.left.data() + firstStretch, ramp.right.data() + firstStretch };

    const auto allocationsOfTheFirstAppendPast = [&](bool prepared) {
        Take take(48000.0, 2, 60.0);
        take.append(ramp.pointers, firstStretch);
        if (prepared)
            std::thread([&] { take.prepareAhead(firstStretch + 10); }).join();
        test::ScopedAllocationCounter counter;
        EXPECT_EQ(take.append(rest, 10), 10);
        EXPECT_EQ(take.getSample(1, firstStretch + 9), -static_cast<float>(firstStretch + 9));
        return counter.allocations();
    };
    EXPECT_EQ(allocationsOfTheFirstAppendPast(false), 3u); // its block, its overview, the stretch
    EXPECT_EQ(allocationsOfTheFirstAppendPast(true), 2u);  // the stretch was there already
}

TEST(TakeToucher, KeepsItsWindowAheadOfTheTakeAndNeverPassesTheEnd)
{
    {
        auto take = std::make_shared<Take>(48000.0, 2, 200.0);
        TakeToucher toucher;
        toucher.follow(take, 4 * largePage, take->capacity);
        ASSERT_TRUE(eventually([&] { return sampleMemory(*take) >= 4 * largePage; }));
        toucher.stop();
        EXPECT_LE(sampleMemory(*take), 5 * largePage) << "the window and at most one page more";
    }
    {
        auto take = std::make_shared<Take>(48000.0, 2, 200.0);
        TakeToucher toucher;
        toucher.follow(take, 64 * largePage, 1000);
        ASSERT_TRUE(eventually([&] { return sampleMemory(*take) > 0; }));
        toucher.stop();
        EXPECT_EQ(sampleMemory(*take), stereoBlockBytes) << "only the block of the frames it may reach";
    }
}

// The toucher makes pages resident while the writer fills them, in every stretch the take
// spans: what the writer wrote is what is read back.
TEST(TakeToucher, WritingBesideItKeepsEverySample)
{
    const int64_t frames = (4 + 64 + 8) * takeBlock + 1234; // into the third stretch
    auto take = std::make_shared<Take>(48000.0, 2, 200.0);
    TakeToucher toucher;
    toucher.follow(take, 8 * largePage, frames);
    appendRamp(*take, frames, 4096);
    toucher.stop();
    ASSERT_EQ(take->getLength(), frames);
    expectRamp(*take, frames);
    EXPECT_LT(sampleMemory(*take), frames * 8 + largePage);
}
} // namespace wendloft
