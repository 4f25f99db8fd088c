/*
 * Tests three system-facing calls of the capture code: the microphone permission query and
 * request, the sleep hold behind keepPcAwake, and the idle-time reading. The permission test
 * forces each microphone state through overrideMicrophoneAccess, makes this thread the message
 * thread and runs messages until the request's callback fires. The keep-awake tests point
 * DBUS_SYSTEM_BUS_ADDRESS at a private test bus where FakeLogind records inhibitors, or at an
 * address with no bus, no logind or a silent listener. They check that a hold is taken once,
 * released once and tried again after a failure.
 */
#include "FakeLogind.h"
#include "support/MessageLoop.h"
#include "support/ScratchFolder.h"
#include "support/SilentBus.h"
#include "support/TestServices.h"

#include "capture/InputPermission.h"
#include "platform/MicrophoneAccess.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>

using wendloft::InputAccess;
using wendloft::keepPcAwake;
using wendloft::platform::MicrophoneAccess;
using wendloft::test::FakeLogind;

namespace
{
// One row of the permission table: system is the state forced on the platform layer, with nullopt
// meaning no override; expected is what inputAccess should report, and granted is what the
// request's callback should receive.
struct AccessCase
{
    std::optional<MicrophoneAccess> system;
    InputAccess expected;
    bool granted;
};
} // namespace

TEST(InputPermission, AnswersArriveLaterOnTheMessageThread)
{
    // The callback is checked to run on the message thread, so this thread takes that role before
    // any request is made.
    wendloft::test::becomeMessageThread();
    const AccessCase cases[] = {
        { std::nullopt, InputAccess::allowed, true }, // what this system gives
        { MicrophoneAccess::granted, InputAccess::allowed, true },
        { MicrophoneAccess::notDetermined, InputAccess::notAsked, false },
        { MicrophoneAccess::denied, InputAccess::refused, false },
    };
    for (const auto& c : cases)
    {
        wendloft::platform::overrideMicrophoneAccess(c.system);
        EXPECT_EQ(wendloft::inputAccess(), c.expected);
        std::optional<bool> answer;
        bool onMessageThread = false;
        // The lambda writes to this iteration's locals by reference, so each case waits for it
        // below before the loop moves on.
        wendloft::requestInputAccess([&](bool granted) {
            answer = granted;
            onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
        });
        EXPECT_FALSE(answer.has_value()); // never during the call
        // ASSERT rather than EXPECT, because the checks after this dereference answer.
        ASSERT_TRUE(wendloft::test::runMessagesUntil([&] { return answer.has_value(); }, 2000));
        EXPECT_EQ(*answer, c.granted);
        EXPECT_TRUE(onMessageThread);
    }
    // Clears the override so later tests see the real system again.
    wendloft::platform::overrideMicrophoneAccess(std::nullopt);
}

class KeepAwakeOnTestBus : public testing::Test
{
protected:
    void SetUp() override
    {
        address = wendloft::test::testBusAddress();
        ASSERT_FALSE(address.empty()) << wendloft::test::missingTestBus();
        // The third argument 1 overwrites any address an earlier test left.
        setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    }

    // Releases any hold the test left, so none outlives it.
    void TearDown() override { keepPcAwake(false); }

    std::string address;
};

TEST_F(KeepAwakeOnTestBus, HoldsOneInhibitorUntilReleased)
{
    FakeLogind logind(address);
    ASSERT_TRUE(logind.isServing());

    keepPcAwake(true);
    // The second call is expected to add no inhibitor, because a hold is already in place.
    keepPcAwake(true);
    auto held = logind.inhibitors();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].what, "sleep:idle");
    EXPECT_EQ(held[0].who, "Wendloft");
    EXPECT_EQ(held[0].why, "Wendloft recording or timer");
    EXPECT_EQ(held[0].mode, "block");
    EXPECT_FALSE(FakeLogind::isReleased(held[0]));

    keepPcAwake(false);
    EXPECT_TRUE(FakeLogind::isReleased(held[0], 2000));
    // A second release takes nothing new, and the released inhibitor stays listed, so the count is
    // still 1.
    keepPcAwake(false);
    EXPECT_EQ(logind.inhibitors().size(), 1u);

    // A hold after a release is a new inhibitor, the second that logind has seen.
    keepPcAwake(true);
    held = logind.inhibitors();
    ASSERT_EQ(held.size(), 2u);
    EXPECT_FALSE(FakeLogind::isReleased(held[1]));
}

TEST_F(KeepAwakeOnTestBus, AFailedHoldIsQuietAndTriedAgain)
{
    // No bus at all.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/wendloft-no-bus", 1);
    keepPcAwake(true);
    keepPcAwake(false);
    keepPcAwake(true);

    // A bus without logind.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    // The bus exists, but no logind serves on it yet, so this hold fails as well.
    keepPcAwake(true);

    FakeLogind logind(address);
    ASSERT_TRUE(logind.isServing());
    // Once logind appears, the same call takes the hold: a failed hold is not remembered as held,
    // so the next request tries again.
    keepPcAwake(true);
    const auto held = logind.inhibitors();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_FALSE(FakeLogind::isReleased(held[0]));
    keepPcAwake(false);
    EXPECT_TRUE(FakeLogind::isReleased(held[0], 2000));
}

// A system bus that takes the connection and never answers, as a stopped bus daemon does: the
// hold is given up on after a couple of seconds (sd-bus alone waits a minute and a half), and
// the next try leaves that bus alone.
TEST(KeepAwakeOnASilentBus, IsGivenUpOnAndThenLeftAlone)
{
    const wendloft::test::ScratchFolder scratch;
    const wendloft::test::SilentBus bus(scratch.file("bus"));
    ASSERT_TRUE(bus.isListening());
    setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().c_str(), 1);
    const auto started = std::chrono::steady_clock::now();
    keepPcAwake(true);
    keepPcAwake(false);
    keepPcAwake(true);
    keepPcAwake(false);
    EXPECT_EQ(bus.connections(), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

TEST(IdleTime, IsZeroWithoutADisplay)
{
    // With DISPLAY unset there is no display to ask, and the reading is expected to be 0.0.
    unsetenv("DISPLAY");
    EXPECT_EQ(wendloft::secondsSinceLastInput(), 0.0);
}
