// Appending read blocks to a take on the appender's thread: order, whole blocks, a full take.
#include "model/Take.h"
#include "model/TakeAppender.h"
#include "support/ThreadsRefused.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace wendloft
{
namespace
{
// Fills channel c of the block with frames whose value is the frame's place in the whole
// stream, negated on the second channel, so a block out of order or cut shows at once.
void fillFrom(juce::AudioBuffer<float>& block, int64_t first, int frames)
{
    for (int c = 0; c < block.getNumChannels(); ++c)
        for (int f = 0; f < frames; ++f)
            block.setSample(c, f, (c == 0 ? 1.0f : -1.0f) * static_cast<float>(first + f));
}

int64_t framesOutOfPlace(const Take& take)
{
    int64_t wrong = 0;
    for (int64_t f = 0; f < take.getLength(); ++f)
        for (int c = 0; c < take.channels; ++c)
            wrong += take.getSample(c, f) != (c == 0 ? 1.0f : -1.0f) * static_cast<float>(f);
    return wrong;
}

// Hands over blocks of the given sizes in turn; false when the appender refused a block.
bool handOverAll(TakeAppender& appender, const std::vector<int>& sizes)
{
    int64_t offset = 0;
    for (const int n : sizes)
    {
        auto* block = appender.nextBlock();
        if (block == nullptr)
            return false;
        fillFrom(*block, offset, n);
        appender.handOver(n);
        offset += n;
    }
    return true;
}
} // namespace

TEST(TakeAppenderTest, BlocksGoInWholeAndInTheOrderHandedOver)
{
    struct Case
    {
        int channels;
        int blocksInFlight;
        std::vector<int> sizes;
    };
    const std::vector<Case> cases {
        { 2, 4, std::vector<int>(40, 4096) },       // many more blocks than are in flight
        { 2, 1, { 4096, 100, 4096, 1, 0, 4096 } },  // one block at a time, short and empty ones
        { 1, 3, { 4096, 4096, 17 } },               // a mono take keeps the first channel
    };
    for (const auto& c : cases)
    {
        Take take(48000.0, c.channels, 60.0);
        int64_t total = 0;
        for (const int n : c.sizes)
            total += n;
        TakeAppender appender(take, 2, 4096, c.blocksInFlight);
        ASSERT_TRUE(handOverAll(appender, c.sizes));
        EXPECT_TRUE(appender.finish());
        EXPECT_EQ(take.getLength(), total);
        EXPECT_EQ(framesOutOfPlace(take), 0);
    }
}

TEST(TakeAppenderTest, AFullTakeStopsTheReaderAndIsReported)
{
    Take take(1000.0, 2, 10.0); // room for 10,000 frames
    TakeAppender appender(take, 2, 4096, 2);
    bool refused = false;
    int64_t offset = 0;
    for (int b = 0; b < 100 && ! refused; ++b)
    {
        auto* block = appender.nextBlock();
        refused = block == nullptr;
        if (! refused)
        {
            fillFrom(*block, offset, 4096);
            appender.handOver(4096);
            offset += 4096;
        }
    }
    EXPECT_TRUE(refused);
    EXPECT_FALSE(appender.finish());
    EXPECT_EQ(take.getLength(), take.capacity);
    EXPECT_EQ(framesOutOfPlace(take), 0);
}

TEST(TakeAppenderTest, OnlyHandedOverBlocksGoIn)
{
    Take take(48000.0, 2, 60.0);
    {
        TakeAppender appender(take, 2, 256);
        ASSERT_TRUE(handOverAll(appender, { 256, 256 }));
        // A block asked for and never handed over (a read that failed) stays out, and the next
        // ask gives the same block.
        auto* unused = appender.nextBlock();
        ASSERT_NE(unused, nullptr);
        fillFrom(*unused, 9999, 256);
        EXPECT_EQ(appender.nextBlock(), unused);
    } // ending without finish still appends what was handed over
    EXPECT_EQ(take.getLength(), 512);
    EXPECT_EQ(framesOutOfPlace(take), 0);
}

// With no thread of its own to be had, the appender appends each block on the reader's thread
// as it is handed over: the reader never waits for a block, the blocks go in whole and in
// order, and a full take still stops the reader. Runs in a copy of the test program where no
// thread can be started.
TEST(TakeAppenderTest, AppendsOnTheReadersThreadWhenNoThreadCanBeStarted)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            test::refuseNewThreads();
            Take take(48000.0, 2, 60.0);
            int notYetIn = 0;
            {
                TakeAppender appender(take, 2, 4096, 2);
                int64_t offset = 0;
                for (const int n : { 4096, 4096, 100, 4096, 0, 4096, 4096 }) // more blocks than in flight
                {
                    auto* block = appender.nextBlock();
                    if (block == nullptr)
                        test::endCopyOfTestProgram(2);
                    fillFrom(*block, offset, n);
                    appender.handOver(n);
                    offset += n;
                    notYetIn += take.getLength() != offset;
                }
                std::fprintf(stderr, "whole %d\n", (int) appender.finish());
            }
            std::fprintf(stderr, "length %d, not yet in %d, out of place %d\n", (int) take.getLength(), notYetIn,
                         (int) framesOutOfPlace(take));

            Take small(1000.0, 2, 10.0); // room for 10,000 frames
            TakeAppender appender(small, 2, 4096, 2);
            int handedOver = 0;
            for (auto* block = appender.nextBlock(); block != nullptr && handedOver < 100; block = appender.nextBlock())
            {
                fillFrom(*block, handedOver * 4096, 4096);
                appender.handOver(4096);
                ++handedOver;
            }
            std::fprintf(stderr, "full after %d, whole %d, length %d, out of place %d\n", handedOver,
                         (int) appender.finish(), (int) small.getLength(), (int) framesOutOfPlace(small));
            test::endCopyOfTestProgram(0);
        },
        ::testing::ExitedWithCode(0),
        ::testing::AllOf(::testing::HasSubstr("whole 1\nlength 20580, not yet in 0, out of place 0\n"),
                         ::testing::HasSubstr("full after 3, whole 0, length 10000, out of place 0\n")));
}
} // namespace wendloft
