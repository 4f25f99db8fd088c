// The real program on a desktop whose message buses take connections and never answer, as a
// stopped or stuck bus daemon does: a Wayland session (the keys go to the desktop's shortcut
// service, the idle time to its idle monitor) with a silent session bus, and a silent system bus
// for the keep-awake hold. The window must come up and keep handling its events while the
// pre-roll asks for the idle time and while a recording asks for the hold.
#include "FocusProbe.h"
#include "ProgramTestSupport.h"
#include "support/SilentBus.h"

namespace wendloft::test
{
namespace
{
// Generous: a window whose message thread waits for a silent bus is held up for a minute and
// a half at a time.
constexpr int answerWithinMs = 5000;

class SilentBusesOnDisplayAndSoundServer : public ProgramOnDisplayAndSoundServer
{
protected:
    void SetUp() override
    {
        ProgramOnDisplayAndSoundServer::SetUp();
        ASSERT_TRUE(sessionBus.isListening() && systemBus.isListening());
        // A pre-roll of system audio, with the system-wide keys on (their default).
        ASSERT_TRUE(juce::File(settings).replaceWithText(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"saveFolder\" val=\""
            + saveFolder.getFullPathName()
            + "\"/>\n  <VALUE name=\"macAudioCaptureEnabled\" val=\"1\"/>\n"
              "  <VALUE name=\"alreadyRolling\" val=\"10.0\"/>\n</PROPERTIES>\n"));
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
} // namespace
} // namespace wendloft::test
