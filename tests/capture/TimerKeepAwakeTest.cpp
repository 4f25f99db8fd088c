// The record timer and the hold on idle sleep that logind makes or refuses on the test bus: the
// status line and the timer panel say the computer is kept awake only once the hold is made,
// and when it is not, that it could not be and that the user should set it not to sleep.
#include "FakeLogind.h"
#include "platform/BusThread.h"
#include "support/SessionHarness.h"
#include "support/TestServices.h"
#include "ui/panels/TimerPanel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

namespace wendloft::test
{
namespace
{
TEST(TimerKeepAwakeOnTestBus, SaysTheComputerIsKeptAwakeOnlyOnceTheHoldIsMade)
{
    const auto address = testBusAddress();
    ASSERT_FALSE(address.empty()) << missingTestBus();
    setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);

    const juce::String timer = "TIMER: REC at 13:00, for 1:00:00";
    const juce::String beforeTheAnswer = timer + ". Keep Wendloft open.";
    const juce::String kept = timer + ". Keep Wendloft open; the computer is kept awake until then.";
    const juce::String notKept = timer + ". Keep Wendloft open; the computer could not be kept awake, so set your "
                                         "computer not to sleep until then.";
    const juce::String keptFootnote = "Keep Wendloft open. The computer is kept awake until it is done.";
    const juce::String notKeptFootnote = "Keep Wendloft open. The computer could not be kept awake: set your computer "
                                         "not to sleep until it is done.";
    struct Case
    {
        const char* what;
        std::optional<FakeLogind::Inhibit> logind;
        bool held;
    };
    const Case cases[] = {
        { "logind makes the hold", FakeLogind::Inhibit::grant, true },
        { "logind refuses the hold", FakeLogind::Inhibit::refuse, false },
        { "no logind on the bus", std::nullopt, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::optional<FakeLogind> logind;
        if (c.logind)
        {
            logind.emplace(address, *c.logind);
            ASSERT_TRUE(logind->isServing());
        }

        // The program's hold, asked for on the bus thread; the rest of the world is the rig's.
        SessionRig rig;
        auto env = rig.environment();
        env.keepAwake = SessionEnvironment::system().keepAwake;
        becomeMessageThread();
        const auto settingsFile = freshSettingsFile();
        auto session = std::make_unique<Session>(env, settingsFile);

        session->setTimer({ true, rig.state->wall + juce::RelativeTime::hours(1), 3600.0 });
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (session->getStatus() == beforeTheAnswer && std::chrono::steady_clock::now() < giveUp)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            session->update();
        }
        EXPECT_EQ(session->getStatus(), c.held ? kept : notKept);
        EXPECT_EQ(session->isStatusError(), ! c.held);
        EXPECT_EQ(ui::TimerPanel(*session).footnote(), c.held ? keptFootnote : notKeptFootnote);
        if (logind)
        {
            EXPECT_EQ(logind->inhibitors().size(), c.held ? 1u : 0u);
        }

        session.reset();
        settingsFile.getParentDirectory().deleteRecursively();
    }
    // The release has gone out before other tests hold the computer awake from this thread.
    juce::WaitableEvent released;
    ASSERT_TRUE(platform::runOnBusThread([&released] { released.signal(); }));
    EXPECT_TRUE(released.wait(10000));
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}
} // namespace
} // namespace wendloft::test
