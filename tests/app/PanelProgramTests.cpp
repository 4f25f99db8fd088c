// The real program on the test display: the deck's TIMER and CLEAN UP keys open their panels
// in call-out windows, and the panels' keys set the timer and clean the take.
#include "ProgramTestSupport.h"

namespace wendloft::test
{
namespace
{
class ProgramPanelsOnTestDisplay : public ProgramOnTestDisplay
{
protected:
    // Where a point of the simple deck's design (1200 x 780) lies in the main window, which
    // scales the deck to fit and centres it.
    static juce::Point<int> onDeck(const juce::String& window, juce::Point<int> design)
    {
        const auto size = windowSize(window);
        const double scale = std::min(size.x / 1200.0, size.y / 780.0);
        return { (int) std::lround((size.x - 1200.0 * scale) / 2.0 + design.x * scale),
                 (int) std::lround((size.y - 780.0 * scale) / 2.0 + design.y * scale) };
    }

    // The program's visible windows other than `mainWindow` (a call-out panel), waiting up to
    // waitMs for one to appear.
    static juce::StringArray otherWindows(const juce::String& mainWindow, int waitMs)
    {
        juce::StringArray others;
        for (int waited = 0; waited <= waitMs; waited += 250)
        {
            const auto result = runProcess({ "xdotool", "search", "--onlyvisible", "--class", "^Wendloft$" }, 10000,
                                           false);
            others.clear();
            others.addTokens(result.output, "\n", "");
            others.removeEmptyStrings();
            others.removeString(mainWindow);
            if (! others.isEmpty())
                break;
            juce::Thread::sleep(250);
        }
        return others;
    }

    // Whether the program's windows other than `mainWindow` are gone within waitMs.
    static bool otherWindowsGone(const juce::String& mainWindow, int waitMs)
    {
        for (int waited = 0; waited <= waitMs; waited += 250)
        {
            if (otherWindows(mainWindow, 0).isEmpty())
                return true;
            juce::Thread::sleep(250);
        }
        return false;
    }

    // Clicks a point of a panel (in its design units) shown in a call-out window, whose border
    // is the same on every side.
    static bool clickOnPanel(const juce::String& callOut, juce::Point<int> panelSize, juce::Point<int> at)
    {
        const int border = (windowSize(callOut).x - panelSize.x) / 2;
        return clickIn(callOut, { border + at.x, border + at.y });
    }

    // The settings file's text once it holds `wanted` (the program writes it a few seconds
    // after a change), or its last text.
    juce::String settingsHolding(const juce::String& wanted) const
    {
        juce::String text;
        for (int waited = 0; waited < 20000; waited += 250)
        {
            text = juce::File(settings).loadFileAsString();
            if (text.contains(wanted))
                break;
            juce::Thread::sleep(250);
        }
        return text;
    }
};

TEST_F(ProgramPanelsOnTestDisplay, TheTimerAndCleanUpKeysOpenPanelsThatSetTheTimerAndCleanTheTake)
{
    const auto song = scratch.file("tone.wav");
    writeToneWav(song);
    ChildProgram wendloft({ program, "--settings", settings, song.getFullPathName().toStdString() });
    ASSERT_TRUE(wendloft.started());
    const auto windows = mainWindows(60000, "tone");
    ASSERT_EQ(windows.size(), 1) << "no main window appeared";
    const auto window = windows[0];
    ASSERT_EQ(settledWindowSize(window, fittedWindowSize()), fittedWindowSize());

    // TIMER opens the timer panel; SET THE TIMER sets its first-opening choices and closes it.
    ASSERT_TRUE(clickIn(window, onDeck(window, { 1031, 626 })));
    auto panels = otherWindows(window, 10000);
    ASSERT_EQ(panels.size(), 1) << "the timer panel did not open";
    ASSERT_TRUE(clickOnPanel(panels[0], { 420, 236 }, { 175, 182 }));
    EXPECT_TRUE(otherWindowsGone(window, 10000)) << "the timer panel stayed open";
    const auto timerSettings = settingsHolding("timerForValue");
    EXPECT_TRUE(timerSettings.contains("name=\"timerStartAt\" val=\"21:00\"")) << timerSettings;
    EXPECT_TRUE(timerSettings.contains("name=\"timerForValue\" val=\"1:00\"")) << timerSettings;

    // CLEAN UP opens the clean-up panel; 50 HZ is remembered and CLEAN UP THE TAKE puts a
    // cleaned take in place: the title marks the take as changed.
    ASSERT_TRUE(clickIn(window, onDeck(window, { 952, 626 })));
    panels = otherWindows(window, 10000);
    ASSERT_EQ(panels.size(), 1) << "the clean-up panel did not open";
    ASSERT_TRUE(clickOnPanel(panels[0], { 440, 300 }, { 307, 64 }));
    ASSERT_TRUE(clickOnPanel(panels[0], { 440, 300 }, { 267, 238 }));
    EXPECT_EQ(mainWindows(30000, "tone \\*").size(), 1) << "the take was not cleaned: " << windowTitle(window);
    EXPECT_TRUE(otherWindowsGone(window, 10000)) << "the clean-up panel stayed open";
    const auto cleanSettings = settingsHolding("cleanHum");
    EXPECT_TRUE(cleanSettings.contains("name=\"cleanHum\" val=\"2\"")) << cleanSettings;
}
} // namespace
} // namespace wendloft::test
