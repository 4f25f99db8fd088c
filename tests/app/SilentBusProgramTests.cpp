// The real program on a desktop whose message buses take connections and never answer, as a
// stopped or stuck bus daemon does: a Wayland session (the keys go to the desktop's shortcut
// service, the idle time to its idle monitor) with a silent session bus, and a silent system bus
// for the keep-awake hold. The window must come up and keep handling its events while the
// pre-roll asks for the idle time and while a recording asks for the hold, and the program must
// quit cleanly while it still waits for a bus.
#include "FocusProbe.h"
#include "ProgramTestSupport.h"
#include "support/SilentBus.h"

#include <csignal>
#include <functional>

namespace wendloft::test
{
namespace
{
// Generous: a window whose message thread waits for a silent bus is held up for a minute and
// a half at a time.
constexpr int answerWithinMs = 5000;

// Whether `done` holds within waitMs.
bool within(int waitMs, const std::function<bool()>& done)
{
    for (int waited = 0; waited < waitMs; waited += 20)
    {
        if (done())
            return true;
        juce::Thread::sleep(20);
    }
    return done();
}

class SilentBusesOnDisplayAndSoundServer : public ProgramOnDisplayAndSoundServer
{
protected:
    void SetUp() override
    {
        ProgramOnDisplayAndSoundServer::SetUp();
        ASSERT_TRUE(sessionBus.isListening() && systemBus.isListening());
        // A pre-roll of system audio, with the system-wide keys on (their default).
        ASSERT_TRUE(writeSettings(""));
    }

    // The settings of a pre-roll of system audio, and the `more` values given.
    bool writeSettings(const juce::String& more)
    {
        return juce::File(settings).replaceWithText(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"saveFolder\" val=\""
            + saveFolder.getFullPathName()
            + "\"/>\n  <VALUE name=\"macAudioCaptureEnabled\" val=\"1\"/>\n"
              "  <VALUE name=\"alreadyRolling\" val=\"10.0\"/>\n"
            + more + "</PROPERTIES>\n");
    }

    // Probes the window for about `probes` quarter seconds; false at the first probe it leaves
    // unanswered.
    bool keepsAnswering(const juce::String& window, int probes)
    {
        for (int i = 0; i < probes; ++i)
        {
            if (! probe.answers(window, answerWithinMs))
                return false;
            juce::Thread::sleep(250);
        }
        return true;
    }

    FocusProbe probe; // before the program starts
    const SilentBus sessionBus { scratch.file("session bus") };
    const SilentBus systemBus { scratch.file("system bus") };
    const ScopedVariable wayland { "XDG_SESSION_TYPE", "wayland" };
    const ScopedVariable session { "DBUS_SESSION_BUS_ADDRESS", sessionBus.address().c_str() };
    const ScopedVariable system { "DBUS_SYSTEM_BUS_ADDRESS", systemBus.address().c_str() };
};

TEST_F(SilentBusesOnDisplayAndSoundServer, TheWindowKeepsAnsweringWhileThePreRollRunsAndARecordingStarts)
{
    ASSERT_TRUE(probe.isOpen());
    ChildProgram wendloft({ program, "--settings", settings });
    ASSERT_TRUE(wendloft.started());
    const auto windows = mainWindows(60000);
    ASSERT_EQ(windows.size(), 1) << "no main window appeared";
    const auto window = windows[0];

    // The standby check asks for the idle time every half second.
    EXPECT_TRUE(keepsAnswering(window, 12)) << "held up while the pre-roll runs";
    EXPECT_GE(sessionBus.connections(), 1) << "the session bus was never tried";

    ASSERT_TRUE(pressUntil(window, { "r" }, [&] { return mainWindows(8000, "Take .*").size() == 1; }))
        << windowTitle(window);
    // A recording asks for the keep-awake hold.
    EXPECT_TRUE(keepsAnswering(window, 8)) << "held up while the recording starts";
    EXPECT_GE(systemBus.connections(), 1) << "the keep-awake hold was never asked for";
    wendloft.end(SIGKILL); // a take is open: no question on the way out
}

// The program told to quit while the standby check's idle reading waits for the silent session
// bus's handshake: the program ends while its bus thread is still waiting, and that thread must
// touch nothing the program's ending frees. A few starts, each quit as soon as the handshake has
// begun.
TEST_F(SilentBusesOnDisplayAndSoundServer, QuittingWhileTheIdleReadingWaitsForTheBusEndsClean)
{
    // Without the system-wide keys and the song naming, whose shortcut portal and player reader
    // would take the session bus too: every connection it takes is the idle reading's.
    ASSERT_TRUE(writeSettings("  <VALUE name=\"globalHotkeys\" val=\"0\"/>\n"
                              "  <VALUE name=\"nameSongs\" val=\"0\"/>\n"));
    for (int start = 0; start < 3; ++start)
    {
        const auto errors = scratch.file("standard error " + juce::String(start) + ".txt");
        const int connectionsBefore = sessionBus.connections();
        ChildProgram wendloft({ program, "--settings", settings }, errors.getFullPathName().toStdString());
        ASSERT_TRUE(wendloft.started());
        ASSERT_TRUE(within(60000, [&] { return sessionBus.connections() > connectionsBefore; }))
            << "the idle time was never asked for";

        wendloft.signal(SIGINT); // Ctrl+C in the terminal: the program quits as from its window
        int exitCode = -1;
        const bool quit = within(30000, [&] { return wendloft.ended(exitCode); });
        const auto written = errors.loadFileAsString();
        ASSERT_TRUE(quit) << "the program did not quit:\n" << written;
        EXPECT_EQ(exitCode, 0) << written;
        EXPECT_FALSE(written.contains("Sanitizer") || written.contains("runtime error")) << written;
    }
}
} // namespace
} // namespace wendloft::test
