// The clean-up panel on a harness Session: the keys it lights from the settings, the choices
// it writes back as they are made, and what CLEAN UP THE TAKE asks of the Session.
#include "support/SessionHarness.h"
#include "support/TapeFixtures.h"
#include "ui/PanelProbe.h"
#include "ui/UiTestSupport.h"
#include "ui/panels/CleanUpPanel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <set>
#include <thread>

namespace wendloft::test
{
namespace
{
constexpr double cleanUpRate = 48000.0;

// The captions of each row's keys, in row order (the three rows each start with OFF).
const char* const rowCaptions[3][4] = { { "OFF", "FIND IT", "50 HZ", "60 HZ" },
                                        { "OFF", "LIGHT", "MEDIUM", "HEAVY" },
                                        { "OFF", "-6 DB", "-12 DB", "-18 DB" } };

class CleanUpPanelTest : public SessionTest
{
protected:
    CleanUpPanelTest() { startSession(); }

    // The lit key of each row as its index; -1 for a row with none or more than one lit.
    static std::vector<int> litKeys(ui::CleanUpPanel& panel)
    {
        std::vector<int> result;
        for (int row = 0; row < 3; ++row)
        {
            int found = -1, count = 0;
            for (int i = 0; i < 4; ++i)
            {
                // OFF appears once per row: the n-th OFF belongs to row n.
                const int nth = i == 0 ? row : 0;
                if (lit(panel, rowCaptions[row][i], nth))
                {
                    found = i;
                    ++count;
                }
            }
            result.push_back(count == 1 ? found : -1);
        }
        return result;
    }

    static void pick(ui::CleanUpPanel& panel, int row, int index)
    {
        press(panel, rowCaptions[row][index], index == 0 ? row : 0);
    }

    // A quiet tone with three loud clicks in it.
    void showClickyTake()
    {
        const std::set<int64_t> clicks { 12000, 36000, 60000 };
        auto take = makeTake(cleanUpRate, 2, (int64_t) (1.5 * cleanUpRate), [&](int, int64_t i) {
            const float tone = 0.1f * (float) std::sin(2.0 * std::numbers::pi * 440.0 * (double) i / cleanUpRate);
            return clicks.contains(i) ? 0.95f : tone;
        });
        auto clip = clipOf(take);
        clip.takeName = "Clicky";
        session->showDemoTape(tapeWith({ clip }, cleanUpRate), "Clicky", Session::View::simple);
    }

    void waitWhileBusy()
    {
        const auto until = juce::Time::getMillisecondCounterHiRes() + 20000.0;
        while (session->getMode() == Session::Mode::busy && juce::Time::getMillisecondCounterHiRes() < until)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            session->update();
        }
        ASSERT_NE(session->getMode(), Session::Mode::busy) << session->getStatus();
    }
};

TEST_F(CleanUpPanelTest, AFirstOpeningFindsTheHumAndLeavesClicksAndHissOff)
{
    ui::CleanUpPanel panel(*session);
    EXPECT_EQ(panel.getBounds(), juce::Rectangle<int>(0, 0, 440, 300));
    EXPECT_EQ(litKeys(panel), (std::vector<int> { 1, 0, 0 }));

    const auto sent = panel.settingsChosen();
    EXPECT_EQ(sent.hum, 1);
    EXPECT_EQ(sent.harmonics, 8);
    EXPECT_EQ(sent.clicks, 0);
    EXPECT_EQ(sent.hissDb, 0.0f);
}

TEST_F(CleanUpPanelTest, EachChoiceIsSavedAtOnceAndTheNextOpeningStartsFromIt)
{
    {
        ui::CleanUpPanel panel(*session);
        pick(panel, 0, 3); // 60 HZ
        pick(panel, 1, 3); // HEAVY
        pick(panel, 2, 3); // -18 DB
        EXPECT_EQ(litKeys(panel), (std::vector<int> { 3, 3, 3 }));
        EXPECT_EQ(session->getSettings().getIntValue("cleanHum", -1), 3);
        EXPECT_EQ(session->getSettings().getIntValue("cleanClicks", -1), 3);
        EXPECT_EQ(session->getSettings().getIntValue("cleanHiss", -1), 3);

        const auto sent = panel.settingsChosen();
        EXPECT_EQ(sent.hum, 3);
        EXPECT_EQ(sent.clicks, 3);
        EXPECT_EQ(sent.hissDb, 18.0f);
        EXPECT_EQ(sent.learnStart, 0);
        EXPECT_EQ(sent.learnEnd, 0);

        pick(panel, 1, 1); // LIGHT: the row's other keys go dark
        EXPECT_EQ(litKeys(panel), (std::vector<int> { 3, 1, 3 }));
        // The panel goes without cleaning, as when a click outside closes it.
    }
    ui::CleanUpPanel again(*session);
    EXPECT_EQ(litKeys(again), (std::vector<int> { 3, 1, 3 }));
    EXPECT_EQ(again.settingsChosen().hissDb, 18.0f);
}

TEST_F(CleanUpPanelTest, StoredValuesOutsideTheKeysAreClampedUntilTheUserPicks)
{
    struct Case
    {
        int hum, clicks, hiss;
        std::vector<int> shown;
    };
    const Case cases[] = { { 1, 0, 7, { 1, 0, 3 } }, { 9, 2, -2, { 3, 2, 0 } }, { -5, 44, 2, { 0, 3, 2 } } };
    for (const auto& c : cases)
    {
        auto& settings = session->getSettings();
        settings.setValue("cleanHum", c.hum);
        settings.setValue("cleanClicks", c.clicks);
        settings.setValue("cleanHiss", c.hiss);
        ui::CleanUpPanel panel(*session);
        EXPECT_EQ(litKeys(panel), c.shown) << c.hum << " " << c.clicks << " " << c.hiss;
        EXPECT_EQ(panel.settingsChosen().hissDb, 6.0f * (float) c.shown[2]);
        // Reading wrote nothing back.
        EXPECT_EQ(settings.getIntValue("cleanHiss"), c.hiss);
        pick(panel, 2, 1);
        EXPECT_EQ(settings.getIntValue("cleanHiss"), 1);
    }
}

TEST_F(CleanUpPanelTest, CleanUpTheTakeHandsTheChoicesToTheSessionWhateverItAnswers)
{
    // Without a take the Session says why.
    {
        ui::CleanUpPanel panel(*session);
        press(panel, "CLEAN UP THE TAKE");
        EXPECT_EQ(session->getStatus(), "Record or load a take first, then CLEAN UP.");
        EXPECT_FALSE(session->isStatusError());
    }

    showClickyTake();
    const auto source = session->getTake();
    {
        // Every row OFF: the Session asks for a choice.
        ui::CleanUpPanel panel(*session);
        pick(panel, 0, 0);
        press(panel, "CLEAN UP THE TAKE");
        EXPECT_EQ(session->getStatus(), "Choose what to take out first: hum, clicks or hiss.");
        EXPECT_EQ(session->getMode(), Session::Mode::stopped);
    }
    {
        // Clicks only: the Session's job repairs them into a new take, one undo step.
        ui::CleanUpPanel panel(*session);
        pick(panel, 1, 2); // MEDIUM
        const auto steps = SessionProbe::undoCount(*session);
        press(panel, "CLEAN UP THE TAKE");
        EXPECT_EQ(session->getJobKind(), "cleanup");
        EXPECT_EQ(session->getStatus(), "Cleaning up the take...");
        waitWhileBusy();
        EXPECT_TRUE(session->getStatus().contains(" fixed.")) << session->getStatus();
        EXPECT_NE(session->getTake(), source);
        EXPECT_EQ(SessionProbe::undoCount(*session), steps + 1);
    }
}

TEST_F(CleanUpPanelTest, CleanUpTheTakeClosesThePanelWhateverTheSessionSaid)
{
    ui::CleanUpPanel panel(*session);
    BoxedPanel boxed(panel);
    pick(panel, 2, 2);
    EXPECT_TRUE(boxed.box.isVisible()) << "choosing keeps the panel open";
    press(panel, "CLEAN UP THE TAKE");
    EXPECT_EQ(session->getStatus(), "Record or load a take first, then CLEAN UP.");
    EXPECT_FALSE(boxed.box.isVisible());
}

TEST_F(CleanUpPanelTest, TheChoiceKeysExplainThemselvesInThePanelsOwnWindow)
{
    ui::CleanUpPanel panel(*session);
    const std::string hissTip = "How far the hiss is turned down. Select a stretch with only the hiss in it first, "
                                "or the quietest parts are used.";
    const std::pair<const char*, std::string> tips[] = {
        { "FIND IT", "Finds whether the hum is at 50 Hz (Europe, Asia, Africa, Australia) or 60 Hz (the Americas), "
                     "and how exactly" },
        { "50 HZ", "Mains hum at 50 Hz, and its multiples (100, 150, ... Hz)" },
        { "60 HZ", "Mains hum at 60 Hz, and its multiples (120, 180, ... Hz)" },
        { "LIGHT", "The odd click - a dusty record, a bad cable. Drums and notes are left alone." },
        { "MEDIUM", "Clicks and pops, smaller ones too" },
        { "HEAVY", "Crackle: many small clicks, as on an old or worn record" },
        { "-6 DB", hissTip },
        { "-12 DB", hissTip },
        { "-18 DB", hissTip },
        { "CLEAN UP THE TAKE", "The take is cleaned, and the clean one takes its place - UNDO brings the old one back" },
    };
    for (const auto& [caption, tip] : tips)
    {
        auto* key = keyCaptioned(panel, caption);
        ASSERT_NE(key, nullptr) << caption;
        EXPECT_EQ(key->getTooltip().toStdString(), tip) << caption;
        EXPECT_FALSE(key->getWantsKeyboardFocus()) << caption;
    }
    for (int row = 0; row < 3; ++row)
        EXPECT_TRUE(keyCaptioned(panel, "OFF", row)->getTooltip().isEmpty());

    // A call-out box is a window of its own: the panel brings the tooltip window that shows
    // these there.
    bool tipWindow = false;
    for (auto* child : panel.getChildren())
        tipWindow = tipWindow || dynamic_cast<juce::TooltipWindow*>(child) != nullptr;
    EXPECT_TRUE(tipWindow);
}

TEST_F(CleanUpPanelTest, ThePanelIsPaintedOnItsFaceWithTheChosenKeysLit)
{
    ui::CleanUpPanel panel(*session);
    const auto image = paintComponent(panel);
    // Corners stay clear (the face is rounded); inside the face nothing is transparent.
    EXPECT_EQ(pixelAt(image, 0, 0).getAlpha(), 0);
    EXPECT_EQ(countPixels(image, { 8, 8, 424, 284 }, [](juce::Colour c) { return c.getAlpha() < 255; }), 0);
    // A lit key paints differently from the same key dark.
    const auto findIt = keyCaptioned(panel, "FIND IT");
    ASSERT_NE(findIt, nullptr);
    const auto litArea = findIt->getBounds();
    pick(panel, 0, 2);
    const auto after = paintComponent(panel);
    EXPECT_FALSE(sameImages(image.getClippedImage(litArea), after.getClippedImage(litArea)));
}
} // namespace
} // namespace wendloft::test
