#include "platform/CpuPlacement.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <thread>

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

// The processors a thread may run on, as taskset narrows them, not all the machine has.
TEST(CpuPlacement, CountsTheProcessorsTheThreadMayRunOn)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    EXPECT_EQ(usableCpuCount(), CPU_COUNT(&allowed));
    int first = 0;
    while (! CPU_ISSET(first, &allowed))
        ++first;
    std::thread([first] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
        EXPECT_EQ(usableCpuCount(), 1);
    }).join();
}
} // namespace wendloft::platform
