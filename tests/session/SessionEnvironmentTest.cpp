// The program's environment asks the desktop's message buses on the bus thread. When no thread
// can be had for it, the idle reading and the keep-awake hold are given up instead of ending
// the program, and the next ones go out once threads can be had again.
#include "platform/BusThread.h"
#include "session/SessionEnvironment.h"
#include "support/ScratchFolder.h"
#include "support/SilentBus.h"
#include "support/ThreadsRefused.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace wendloft::test
{
namespace
{
// In a copy of the test program of its own, where the bus thread has not been started yet:
// idle readings and a hold while no thread can be had, then a release and a reading once threads
// can be had again, each against a bus of its own that never answers and counts connections.
void askTheBusesWhileNoThreadCanBeHad()
{
    const ScratchFolder scratch;
    const SilentBus sessionBus(scratch.file("session bus"));
    const SilentBus systemBus(scratch.file("system bus"));
    setenv("XDG_SESSION_TYPE", "wayland", 1); // the idle time comes from the session bus
    setenv("DBUS_SESSION_BUS_ADDRESS", sessionBus.address().c_str(), 1);
    setenv("DBUS_SYSTEM_BUS_ADDRESS", systemBus.address().c_str(), 1);
    auto env = SessionEnvironment::system();
    double idle[2] { -1.0, -1.0 };
    {
        const NoNewThreads refused;
        idle[0] = env.secondsSinceLastInput();
        idle[1] = env.secondsSinceLastInput();
        env.keepAwake(true, {});
    }
    // No hold was made, so its release asks nothing; the idle reading asks again.
    env.keepAwake(false, {});
    env.secondsSinceLastInput();
    juce::WaitableEvent allRan; // the calls run in their order
    const bool ran = platform::runOnBusThread([&allRan] { allRan.signal(); }) && allRan.wait(30000);
    std::fprintf(stderr, "idle %g %g|ran %d|session bus %d|system bus %d\n", idle[0], idle[1], (int) ran,
                 sessionBus.connections(), systemBus.connections());
}

TEST(DesktopEnvironment, BusCallsThatFindNoThreadAreGivenUpAndTheNextOnesGoOut)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            askTheBusesWhileNoThreadCanBeHad();
            endCopyOfTestProgram(0);
        },
        ::testing::ExitedWithCode(0), ::testing::HasSubstr("idle 0 0|ran 1|session bus 1|system bus 0\n"));
}
} // namespace
} // namespace wendloft::test
