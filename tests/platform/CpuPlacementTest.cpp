#include "platform/CpuPlacement.h"

#include <gtest/gtest.h>

#include <sched.h>

namespace wendloft::platform
{
TEST(CpuPlacement, MovingOffAProcessorLandsElsewhereAndKeepsEveryProcessorAllowed)
{
    cpu_set_t before;
    CPU_ZERO(&before);
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    if (CPU_COUNT(&before) < 2)
        GTEST_SKIP() << "one processor: nowhere to move to";
    // The scheduler may move the thread back at any moment after, so one move seen is proof.
    bool moved = false;
    for (int round = 0; round < 5; ++round)
    {
        const int here = currentCpu();
        ASSERT_GE(here, 0);
        moveOffCpu(here);
        moved = moved || currentCpu() != here;
        cpu_set_t after;
        CPU_ZERO(&after);
        ASSERT_EQ(sched_getaffinity(0, sizeof after, &after), 0);
        EXPECT_TRUE(CPU_EQUAL(&before, &after));
    }
    EXPECT_TRUE(moved);
}
} // namespace wendloft::platform
