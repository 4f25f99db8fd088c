// The record timer panel on a harness Session: what it shows from the settings, the texts it
// accepts and refuses as they are typed, the timer SET THE TIMER hands the Session (with the
// Session's own sentence for it), what it remembers, and TURN IT OFF.
#include "model/TimeText.h"
#include "support/SessionHarness.h"
#include "ui/PanelProbe.h"
#include "ui/UiTestSupport.h"
#include "ui/panels/TimerPanel.h"

#include <gtest/gtest.h>

namespace wendloft::test
{
namespace
{
// The panel's three refusal sentences, one each for the start time, the stop time and the length.
// They are compared word for word with the preview.
constexpr const char* startError = "Type the time to start as 21:30.";
constexpr const char* stopError = "Type the time to stop as 23:00.";
constexpr const char* lengthError = "Type how long as 1:30 (an hour and a half) or 45 (minutes).";

class TimerPanelTest : public SessionTest
{
protected:
    // The clock is set before startSession, so the Session starts with the real time.
    TimerPanelTest()
    {
        // The Session's clock is the real one here, so that it and the panel agree on today.
        rig.state->wall = juce::Time::getCurrentTime();
        startSession();
    }

    // The start box is the panel's first text box and the stop box its second; at() throws when
    // fewer exist.
    static juce::TextEditor& startBox(ui::TimerPanel& panel) { return *textBoxes(panel).at(0); }
    static juce::TextEditor& stopBox(ui::TimerPanel& panel) { return *textBoxes(panel).at(1); }

    // A missing key reads as "(none)", so a test can tell that nothing was stored.
    juce::String setting(const char* key) { return session->getSettings().getValue(key, "(none)"); }
};

TEST_F(TimerPanelTest, AFirstOpeningStartsAtNineInTheEveningForAnHour)
{
    ui::TimerPanel panel(*session);
    // With no settings stored, the panel is 420 by 236, with AT and FOR lit and both boxes
    // enabled. TURN IT OFF is greyed while no timer is on.
    EXPECT_EQ(panel.getBounds(), juce::Rectangle<int>(0, 0, 420, 236));
    EXPECT_TRUE(lit(panel, "AT"));
    EXPECT_FALSE(lit(panel, "NOW"));
    EXPECT_TRUE(lit(panel, "FOR"));
    EXPECT_FALSE(lit(panel, "UNTIL"));
    EXPECT_FALSE(lit(panel, "UNTIL STOP"));
    EXPECT_EQ(startBox(panel).getText(), "21:00");
    EXPECT_EQ(stopBox(panel).getText(), "1:00");
    EXPECT_TRUE(startBox(panel).isEnabled());
    EXPECT_TRUE(stopBox(panel).isEnabled());
    ASSERT_NE(keyCaptioned(panel, "TURN IT OFF"), nullptr);
    EXPECT_FALSE(keyCaptioned(panel, "TURN IT OFF")->isEnabled());

    const auto line = panel.preview();
    EXPECT_FALSE(line.error);
    // nextAt gives the next 21:00 from now, which is tomorrow once 21:00 has passed. Comparing the
    // day of the month picks the word the preview must use.
    const auto start = TimeText::nextAt(21 * 60, juce::Time::getCurrentTime());
    const bool today = start.getDayOfMonth() == juce::Time::getCurrentTime().getDayOfMonth();
    EXPECT_EQ(line.text, juce::String("REC at 21:00 ") + (today ? "today" : "tomorrow") + ", STOP after 1:00:00 (at 22:00)");

    // A panel built while the timer is on enables TURN IT OFF.
    SessionProbe::setTimerOn(*session, true);
    ui::TimerPanel whileOn(*session);
    EXPECT_TRUE(keyCaptioned(whileOn, "TURN IT OFF")->isEnabled());
}

TEST_F(TimerPanelTest, AnOlderFilesLengthIsShownAndSavedUnderItsNewKey)
{
    // Only the old key holds the length. Pressing SET THE TIMER writes it under timerForValue, and
    // 2:00 reads as two hours, 7200 s.
    session->getSettings().setValue("timerStopValue", "2:00");
    ui::TimerPanel panel(*session);
    EXPECT_EQ(stopBox(panel).getText(), "2:00");
    press(panel, "SET THE TIMER");
    EXPECT_EQ(setting("timerForValue"), "2:00");
    EXPECT_EQ(session->getTimer().seconds, 7200.0);
}

// One typed row: the keys pressed, the texts typed, and either the expected refusal or the timer
// expected from them.
struct TypedCase
{
    const char* what;
    int start;          // 0 NOW, 1 AT
    const char* startText;
    int stop;           // 0 UNTIL STOP, 1 FOR, 2 UNTIL
    const char* stopText;
    const char* error;  // null when the texts are good
    int startMinute;    // for AT: the clock time the timer starts at
    double seconds;     // the length it records (0: until STOP)
};

TEST_F(TimerPanelTest, TypedTextsAreReadAsTheyAreTypedAndGoodOnesSetTheSessionsTimer)
{
    // Lengths read as hours:minutes, optionally with seconds, or as plain minutes, so 45 is 2700 s
    // and 1:30:15 is 5415 s. UNTIL counts to the next such clock time: 23:00 to 01:00 is 7200 s,
    // and a stop equal to the start is a whole day. When both boxes are wrong, the start's error
    // is the one shown. NOW neither reads the start box nor refuses it.
    const TypedCase cases[] = {
        { "four digits are a clock time", 1, "0930", 1, "45", nullptr, 9 * 60 + 30, 45 * 60.0 },
        { "a dot for the colon", 1, "9.30", 1, "1:30", nullptr, 9 * 60 + 30, 90 * 60.0 },
        { "hours, minutes and seconds", 1, "21:00", 1, "1:30:15", nullptr, 21 * 60, 5415.0 },
        { "until a clock time the next day", 1, "23:00", 2, "01:00", nullptr, 23 * 60, 7200.0 },
        { "until the start time is a whole day", 1, "06:15", 2, "06:15", nullptr, 6 * 60 + 15, 86400.0 },
        { "AT with STOP by hand", 1, "7:05", 0, "", nullptr, 7 * 60 + 5, 0.0 },
        { "24:00 is no time", 1, "24:00", 1, "1:00", startError, 0, 0.0 },
        { "one digit of minutes", 1, "9:5", 1, "1:00", startError, 0, 0.0 },
        { "three digits", 1, "930", 1, "1:00", startError, 0, 0.0 },
        { "75 minutes in an hour", 1, "21:00", 1, "1:75", lengthError, 0, 0.0 },
        { "no length at all", 1, "21:00", 1, "0", lengthError, 0, 0.0 },
        { "words for a length", 1, "21:00", 1, "an hour", lengthError, 0, 0.0 },
        { "a stop time past midnight", 1, "21:00", 2, "25:00", stopError, 0, 0.0 },
        { "both wrong: the start's error", 1, "late", 1, "0", startError, 0, 0.0 },
        { "NOW ignores the start box", 0, "late", 1, "10", nullptr, -1, 600.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case rebuilds the Session on a fresh settings file, so keys stored by an earlier
        // case cannot show through.
        session.reset();
        settingsFile = freshSettingsFile();
        startSession();
        // The stop choice is stored as FOR before the panel is built, so the panel opens with FOR
        // chosen.
        session->getSettings().setValue("timerStopChoice", 1);
        ui::TimerPanel panel(*session);
        // The stop box holds separate texts for FOR and for UNTIL, so the keys are pressed before
        // the texts are typed.
        press(panel, c.start == 0 ? "NOW" : "AT");
        press(panel, c.stop == 0 ? "UNTIL STOP" : c.stop == 1 ? "FOR" : "UNTIL");
        typeInto(startBox(panel), c.startText);
        // UNTIL STOP greys the stop box, so nothing is typed into it.
        if (c.stop != 0)
            typeInto(stopBox(panel), c.stopText);

        const auto line = panel.preview();
        if (c.error != nullptr)
        {
            EXPECT_TRUE(line.error);
            EXPECT_EQ(line.text, c.error);
            press(panel, "SET THE TIMER");
            EXPECT_EQ(panel.preview().text, c.error);
            EXPECT_FALSE(session->getTimer().on);
            EXPECT_EQ(setting("timerStartAt"), "(none)") << "nothing is stored";
            continue;
        }

        EXPECT_FALSE(line.error) << line.text;
        EXPECT_TRUE(line.text.startsWith("REC ")) << line.text;
        // The time is taken before the press, so nextAt from it gives the same start the panel
        // computed. For NOW, the start must fall within five seconds of it.
        const auto before = juce::Time::getCurrentTime();
        press(panel, "SET THE TIMER");
        const auto& timer = session->getTimer();
        ASSERT_TRUE(timer.on);
        if (c.startMinute >= 0)
            EXPECT_EQ(timer.start, TimeText::nextAt(c.startMinute, before));
        else
            EXPECT_NEAR((double) (timer.start - before).inMilliseconds(), 0.0, 5000.0);
        EXPECT_EQ(timer.seconds, c.seconds);

        // The Session's own sentence for the timer goes to the status line.
        const auto described = session->describeTimer();
        // describeTimer begins with the start as hours and minutes, then gives either the length
        // or until STOP. The status line must begin with that sentence followed by a full stop.
        EXPECT_TRUE(described.startsWith("TIMER: REC at " + timer.start.formatted("%H:%M"))) << described;
        EXPECT_TRUE(described.contains(c.seconds > 0.0 ? ", for " + formatTime(c.seconds, false)
                                                       : juce::String(", until STOP")))
            << described;
        EXPECT_TRUE(session->getStatus().startsWith(described + ". ")) << session->getStatus();
        EXPECT_FALSE(session->isStatusError());

        // Choices are stored as their numbers, and the start text is stored as typed.
        EXPECT_EQ(setting("timerStartChoice"), juce::String(c.start));
        EXPECT_EQ(setting("timerStopChoice"), juce::String(c.stop));
        EXPECT_EQ(setting("timerStartAt"), c.startText);
        // Only the key for the chosen stop kind is checked: a length under timerForValue, a clock
        // time under timerUntilValue.
        if (c.stop == 1)
        {
            EXPECT_EQ(setting("timerForValue"), c.stopText);
        }
        if (c.stop == 2)
        {
            EXPECT_EQ(setting("timerUntilValue"), c.stopText);
        }
    }
}

TEST_F(TimerPanelTest, ThePreviewSaysWhenItStartsAndStops)
{
    ui::TimerPanel panel(*session);
    typeInto(startBox(panel), "23:00");
    press(panel, "UNTIL");
    // From 23:00 until 01:00, the preview counts two hours and names the stop time.
    typeInto(stopBox(panel), "01:00");
    const auto start = TimeText::nextAt(23 * 60, juce::Time::getCurrentTime());
    const bool today = start.getDayOfMonth() == juce::Time::getCurrentTime().getDayOfMonth();
    EXPECT_EQ(panel.preview().text,
              juce::String("REC at 23:00 ") + (today ? "today" : "tomorrow") + ", STOP after 2:00:00 (at 01:00)");

    press(panel, "NOW");
    press(panel, "UNTIL STOP");
    // With NOW and UNTIL STOP, the preview gives neither a time nor a length.
    EXPECT_EQ(panel.preview().text, "REC now, STOP by hand");
}

TEST_F(TimerPanelTest, StartingNowUntilThisMinuteRecordsUntilThatMinuteTomorrow)
{
    ui::TimerPanel panel(*session);
    press(panel, "NOW");
    press(panel, "UNTIL");
    const auto now = juce::Time::getCurrentTime();
    // The stop is this very minute, which from now means the same minute tomorrow.
    typeInto(stopBox(panel), now.formatted("%H:%M"));
    press(panel, "SET THE TIMER");
    const auto& timer = session->getTimer();
    ASSERT_TRUE(timer.on);
    // A whole day, less the seconds of this minute already past (a minute that turned while
    // the test ran leaves one more minute off).
    EXPECT_LE(timer.seconds, 86400.0);
    EXPECT_GT(timer.seconds, 86400.0 - 120.0);
}

TEST_F(TimerPanelTest, AFailedSetKeepsItsErrorWhileTypingUntilAKeyIsChosen)
{
    ui::TimerPanel panel(*session);
    // 1:75 is refused on SET THE TIMER, and typing a good length afterwards does not by itself
    // clear that error.
    typeInto(stopBox(panel), "1:75");
    press(panel, "SET THE TIMER");
    EXPECT_EQ(panel.preview().text, lengthError);
    typeInto(stopBox(panel), "1:15");
    EXPECT_EQ(panel.preview().text, lengthError) << "the stored error stays";
    EXPECT_TRUE(panel.preview().error);
    // Pressing a key recomputes the preview from the boxes: 1:15 from 21:00 stops at 22:15.
    press(panel, "FOR");
    EXPECT_FALSE(panel.preview().error) << panel.preview().text;
    EXPECT_TRUE(panel.preview().text.endsWith("STOP after 1:15:00 (at 22:15)")) << panel.preview().text;
}

TEST_F(TimerPanelTest, TheStopBoxKeepsTheLengthAndTheClockTimeApart)
{
    ui::TimerPanel panel(*session);
    // FOR's length and UNTIL's clock time are kept apart. The first switch to UNTIL shows its
    // default 23:00, and each key brings back the text last typed under it.
    typeInto(stopBox(panel), "2:30");
    press(panel, "UNTIL");
    EXPECT_EQ(stopBox(panel).getText(), "23:00");
    typeInto(stopBox(panel), "22:15");
    press(panel, "FOR");
    EXPECT_EQ(stopBox(panel).getText(), "2:30");
    press(panel, "UNTIL");
    EXPECT_EQ(stopBox(panel).getText(), "22:15");

    // UNTIL STOP keeps the box's text, greyed; a text that does not read is replaced when its
    // choice is made again.
    press(panel, "UNTIL STOP");
    EXPECT_FALSE(stopBox(panel).isEnabled());
    EXPECT_EQ(stopBox(panel).getText(), "22:15");
    press(panel, "FOR");
    // An unreadable length is replaced by the default 1:00 when FOR is chosen again.
    typeInto(stopBox(panel), "soon");
    press(panel, "UNTIL");
    press(panel, "FOR");
    EXPECT_EQ(stopBox(panel).getText(), "1:00");

    // Choosing keys alone stores nothing.
    EXPECT_EQ(setting("timerForValue"), "(none)");
    EXPECT_EQ(setting("timerStopChoice"), "(none)");
}

TEST_F(TimerPanelTest, SettingUntilStopLeavesTheRememberedLengthAsItWas)
{
    auto& settings = session->getSettings();
    // A stored stop choice of 2 opens the panel on UNTIL.
    settings.setValue("timerForValue", "2:00");
    settings.setValue("timerStopChoice", 2);
    ui::TimerPanel panel(*session);
    EXPECT_TRUE(lit(panel, "UNTIL"));
    typeInto(stopBox(panel), "22:45");
    press(panel, "UNTIL STOP");
    press(panel, "SET THE TIMER");
    // Setting with UNTIL STOP stores choice 0 and the until text in the box. The remembered length
    // stays 2:00, and the timer records until STOP, shown as 0 s.
    EXPECT_EQ(setting("timerStopChoice"), "0");
    EXPECT_EQ(setting("timerForValue"), "2:00");
    EXPECT_EQ(setting("timerUntilValue"), "22:45");
    EXPECT_EQ(session->getTimer().seconds, 0.0);

    // The next opening starts from what was set.
    ui::TimerPanel again(*session);
    EXPECT_TRUE(lit(again, "UNTIL STOP"));
    EXPECT_FALSE(stopBox(again).isEnabled());
}

TEST_F(TimerPanelTest, StoredChoicesOutOfRangeAreClamped)
{
    auto& settings = session->getSettings();
    // Stored choices above the range fall to the top choices, AT and UNTIL. An unreadable until
    // text is replaced by 23:00.
    settings.setValue("timerStartChoice", 5);
    settings.setValue("timerStopChoice", 9);
    settings.setValue("timerUntilValue", "nonsense");
    ui::TimerPanel panel(*session);
    EXPECT_TRUE(lit(panel, "AT"));
    EXPECT_TRUE(lit(panel, "UNTIL"));
    EXPECT_EQ(stopBox(panel).getText(), "23:00");

    // Below the range, they fall to NOW, which greys the start box, and to UNTIL STOP.
    settings.setValue("timerStartChoice", -1);
    settings.setValue("timerStopChoice", -3);
    ui::TimerPanel other(*session);
    EXPECT_TRUE(lit(other, "NOW"));
    EXPECT_FALSE(startBox(other).isEnabled());
    EXPECT_TRUE(lit(other, "UNTIL STOP"));
}

TEST_F(TimerPanelTest, TurnItOffClearsTheTimerAndStoresNothing)
{
    SessionProbe::setTimerOn(*session, true);
    ui::TimerPanel panel(*session);
    // The start text typed before TURN IT OFF is not stored, and the status shows the fixed off
    // sentence.
    typeInto(startBox(panel), "08:00");
    press(panel, "TURN IT OFF");
    EXPECT_FALSE(session->getTimer().on);
    EXPECT_EQ(session->getStatus(), "The timer is off.");
    EXPECT_EQ(setting("timerStartAt"), "(none)");
}

TEST_F(TimerPanelTest, SetTheTimerClosesThePanelOnlyOnceTheTextsAreGood)
{
    ui::TimerPanel panel(*session);
    // BoxedPanel puts the panel in a box whose visibility shows whether the panel closed.
    BoxedPanel boxed(panel);
    ASSERT_TRUE(boxed.box.isVisible());
    // 25:00 is refused, so the press leaves the box open and the preview shows the start error.
    typeInto(startBox(panel), "25:00");
    press(panel, "SET THE TIMER");
    EXPECT_TRUE(boxed.box.isVisible()) << "a refused text keeps the panel open";
    EXPECT_EQ(panel.preview().text, startError);

    typeInto(startBox(panel), "20:30");
    press(panel, "SET THE TIMER");
    EXPECT_FALSE(boxed.box.isVisible());
    EXPECT_TRUE(session->getTimer().on);
}

TEST_F(TimerPanelTest, TurnItOffClosesThePanel)
{
    SessionProbe::setTimerOn(*session, true);
    ui::TimerPanel panel(*session);
    BoxedPanel boxed(panel);
    // TURN IT OFF closes the box with nothing typed.
    press(panel, "TURN IT OFF");
    EXPECT_FALSE(boxed.box.isVisible());
}

TEST_F(TimerPanelTest, ErrorsAreDrawnInTheirOwnColour)
{
    ui::TimerPanel panel(*session);
    // The panel is painted before and after typing the refused length 0.
    const auto good = paintComponent(panel);
    typeInto(stopBox(panel), "0");
    const auto bad = paintComponent(panel);
    // The rectangle covers the preview line. Pixels within 24 of the error colour are counted:
    // there must be none with good texts and more than ten with the error.
    const juce::Rectangle<int> line { 90, 132, 314, 28 };
    const auto errorColour = juce::Colour(0xffffa08a);
    const auto near = [&](juce::Colour c) { return closeColours(c, errorColour, 24); };
    EXPECT_EQ(countPixels(good, line, near), 0);
    EXPECT_GT(countPixels(bad, line, near), 10);
}
} // namespace
} // namespace wendloft::test
