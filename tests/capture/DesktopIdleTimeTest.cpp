// The idle time on a Wayland desktop, where XWayland sees only what is typed into X11 windows:
// the desktop's own idle monitor on the session bus answers, and X11 only when it has none.
#include "FakeIdleMonitor.h"
#include "support/WaylandOnTestBus.h"

#include "capture/InputPermissionMac.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

using wendloft::test::FakeIdleMonitor;
using Kind = FakeIdleMonitor::Kind;

namespace
{
class IdleTimeOnTestBus : public wendloft::test::WaylandOnTestBus
{
protected:
    std::unique_ptr<FakeIdleMonitor> start(Kind kind, std::uint32_t idleMs, bool answers = true)
    {
        auto monitor = std::make_unique<FakeIdleMonitor>(address, kind, idleMs, answers);
        EXPECT_TRUE(monitor->isServing()) << "the idle monitor could not join the test bus";
        return monitor;
    }
};

TEST_F(IdleTimeOnTestBus, OnWaylandTheDesktopsIdleMonitorAnswers)
{
    struct Case
    {
        const char* what;
        std::optional<std::uint32_t> mutterMs, screenSaverMs;
        double expected;
    };
    const Case cases[] = {
        { "GNOME's monitor", 12345u, std::nullopt, 12.345 },
        { "the screen saver's", std::nullopt, 4000u, 4.0 },
        { "GNOME's before the screen saver's", 2000u, 9000u, 2.0 },
        { "neither: X11, here without a display", std::nullopt, std::nullopt, 0.0 },
    };
    for (const auto& c : cases)
    {
        std::unique_ptr<FakeIdleMonitor> mutter, screenSaver;
        if (c.mutterMs)
            mutter = start(Kind::mutter, *c.mutterMs);
        if (c.screenSaverMs)
            screenSaver = start(Kind::screenSaver, *c.screenSaverMs);
        EXPECT_DOUBLE_EQ(wendloft::secondsSinceLastInput(), c.expected) << c.what;
    }
}

TEST_F(IdleTimeOnTestBus, AnX11DesktopIsNotAskedOverTheBus)
{
    const auto mutter = start(Kind::mutter, 12345);
    setenv("XDG_SESSION_TYPE", "x11", 1);
    EXPECT_EQ(wendloft::secondsSinceLastInput(), 0.0);
    EXPECT_EQ(mutter->questions(), 0);
}

TEST_F(IdleTimeOnTestBus, AMonitorThatKeepsSilentIsLeftAloneUntilAnotherProgramTakesItsName)
{
    auto mutter = start(Kind::mutter, 1000, false);
    const auto screenSaver = start(Kind::screenSaver, 3000);
    EXPECT_DOUBLE_EQ(wendloft::secondsSinceLastInput(), 3.0);
    EXPECT_DOUBLE_EQ(wendloft::secondsSinceLastInput(), 3.0);
    EXPECT_EQ(mutter->questions(), 1);

    mutter.reset();
    mutter = start(Kind::mutter, 5000);
    EXPECT_DOUBLE_EQ(wendloft::secondsSinceLastInput(), 5.0);
}
} // namespace
