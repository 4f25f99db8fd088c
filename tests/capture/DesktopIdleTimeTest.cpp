// The idle time on a Wayland desktop, where XWayland sees only what is typed into X11 windows:
// the desktop's own idle monitor on the session bus answers, and X11 only when it has none.
#include "FakeIdleMonitor.h"
#include "support/ChildProgram.h"
#include "support/ScratchFolder.h"
#include "support/SilentBus.h"
#include "support/WaylandOnTestBus.h"

#include "capture/InputPermission.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

using wendloft::test::FakeIdleMonitor;
using Kind = FakeIdleMonitor::Kind;

namespace
{
// A session bus of the test's own, which it can hold still as a machine too busy to run the
// bus would.
class BusOfItsOwn
{
public:
    // The daemon says its address once it takes connections (its socket is there a moment
    // before).
    explicit BusOfItsOwn(const juce::File& folder)
        : socket(folder.getChildFile("bus")),
          said(folder.getChildFile("said")),
          address("unix:path=" + socket.getFullPathName().toStdString()),
          daemon({ "dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=2", "--address=" + address },
                 said.getFullPathName().toStdString())
    {
        for (int waited = 0; waited < 10000 && ! isRunning(); waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    bool isRunning() const { return daemon.started() && said.loadFileAsString().contains("unix:"); }

    // The bus held still while it lives.
    class Held
    {
    public:
        explicit Held(const BusOfItsOwn& heldBus) : bus(heldBus) { bus.daemon.signal(SIGSTOP); }
        ~Held() { bus.daemon.signal(SIGCONT); }
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;

    private:
        const BusOfItsOwn& bus;
    };

    const juce::File socket, said;
    const std::string address;

private:
    wendloft::test::ChildProgram daemon;
};

class IdleTimeOnTestBus : public wendloft::test::WaylandOnTestBus
{
protected:
    std::unique_ptr<FakeIdleMonitor> start(Kind kind, std::uint32_t idleMs, bool answers = true)
    {
        auto monitor = std::make_unique<FakeIdleMonitor>(std::getenv("DBUS_SESSION_BUS_ADDRESS"), kind, idleMs, answers);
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

// On a machine too busy to run the bus, a monitor that kept silent before is not asked again
// because the bus could not say who holds its name; one that went unanswered only because the
// bus stood still is asked again once the bus runs.
TEST_F(IdleTimeOnTestBus, AMonitorIsNotJudgedByABusTooBusyToSayWhoHoldsItsName)
{
    const wendloft::test::ScratchFolder scratch;
    const BusOfItsOwn bus(scratch.folder);
    ASSERT_TRUE(bus.isRunning()) << "dbus-daemon could not be started";
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.address.c_str(), 1);
    const auto mutter = start(Kind::mutter, 1000, false);
    const auto screenSaver = start(Kind::screenSaver, 3000);
    EXPECT_DOUBLE_EQ(wendloft::secondsSinceLastInput(), 3.0);
    {
        const BusOfItsOwn::Held held(bus);
        EXPECT_EQ(wendloft::secondsSinceLastInput(), 0.0);
    }
    EXPECT_DOUBLE_EQ(wendloft::secondsSinceLastInput(), 3.0) << "the screen saver was blamed for the bus's silence";
    EXPECT_EQ(mutter->questions(), 1) << "GNOME's silent monitor was asked again";
}

// A session bus that takes the connection and never answers, as a stopped bus daemon does: the
// idle time comes from X11 (here without a display: 0) once the bus has kept silent through a
// couple of seconds (sd-bus alone waits a minute and a half), and the next look leaves that bus
// alone instead of waiting for it again.
TEST(IdleTimeOnASilentBus, IsGivenUpOnAndThenLeftAlone)
{
    const wendloft::test::ScratchFolder scratch;
    const wendloft::test::SilentBus bus(scratch.file("bus"));
    ASSERT_TRUE(bus.isListening());
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    setenv("XDG_SESSION_TYPE", "wayland", 1);
    unsetenv("DISPLAY");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(wendloft::secondsSinceLastInput(), 0.0);
    EXPECT_EQ(wendloft::secondsSinceLastInput(), 0.0);
    EXPECT_EQ(bus.connections(), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    unsetenv("XDG_SESSION_TYPE");
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}
} // namespace
