// A click that Xlib read while the program waited for an answer from the X server still
// reaches the window, with nothing arriving after it to wake JUCE's message loop.
#include <gtest/gtest.h>

// JUCE's display connection, with the X headers JUCE keeps to itself (after gtest: X's macros
// would break its names).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "app/QueuedXEvents.h"
#include "support/JuceOnTestDisplay.h"
#include "support/MessageLoop.h"
#include "support/Processes.h"
#include "support/TestServices.h"
#include "support/XErrorsLogged.h"

#include <cstdlib>
#include <optional>

namespace wendloft::test
{
namespace
{
class PressCounter final : public juce::Component
{
public:
    int presses = 0;

    void mouseDown(const juce::MouseEvent&) override { ++presses; }
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::black); }
};

class QueuedXEventsOnTestDisplay : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(testDisplay().empty()) << missingService("WENDLOFT_TEST_DISPLAY", "The test display (Xvfb)");
        becomeMessageThread();
        onTestDisplay.emplace(testDisplay());
        ASSERT_TRUE(onTestDisplay->connected());
    }
    void TearDown() override { onTestDisplay.reset(); }

    // Reads what the server has sent into Xlib's queue, as a request waiting for its answer
    // does, until both halves of the click are there: the socket is left with nothing to read.
    static int readAheadTheClick(::Display* display)
    {
        int queued = 0;
        for (int attempt = 0; attempt < 100; ++attempt)
        {
            const juce::XWindowSystemUtilities::ScopedXLock lock;
            XSync(display, False);
            const int now = XEventsQueued(display, QueuedAlready);
            if (now > 0 && now == queued)
                break;
            queued = now;
            juce::Thread::sleep(20);
        }
        return queued;
    }

    XErrorsLogged xErrors;
    std::optional<JuceOnTestDisplay> onTestDisplay;
};

TEST_F(QueuedXEventsOnTestDisplay, AClickXlibReadWhileWaitingForAnAnswerReachesTheWindow)
{
    const QueuedXEvents queuedXEvents;
    PressCounter window;
    window.setBounds(100, 100, 200, 200);
    window.addToDesktop(0);
    window.setVisible(true);
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    ASSERT_NE(display, nullptr);
    ASSERT_TRUE(runMessagesUntil([&] { return window.isShowing(); }, 5000));
    runMessagesFor(300); // the window is mapped and drawn, and nothing more is on its way

    ASSERT_EQ(runProcess({ "xdotool", "mousemove", "200", "200", "click", "1" }, 10000).exitCode, 0);
    ASSERT_GT(readAheadTheClick(display), 0) << "the click never came";
    EXPECT_TRUE(runMessagesUntil([&] { return window.presses == 1; }, 3000)) << "the click stayed in Xlib's queue";
}
} // namespace
} // namespace wendloft::test
