// The deck's PITCH / FX key on the test display: it opens the pitch and slowed + reverb panel in
// a call-out box, on track 1 in the simple view and on the selected track in the advanced view.
#include "support/SessionHarness.h"
#include "support/TapeFixtures.h"
#include "ui/DeckHarness.h"
#include "ui/panels/FxPanel.h"

#include <gtest/gtest.h>

namespace wendloft::test
{
namespace
{
constexpr double rate = 8000.0;

class PitchKeyOnTestDisplay : public SessionTest
{
protected:
    PitchKeyOnTestDisplay()
    {
        startSession();
        auto clip = clipOf(constantTake(rate, (int64_t) (4 * rate), 0.25f));
        clip.takeName = "Song";
        auto tape = tapeWith({ clip, clip }, rate);
        tape.tracks[0].name = "Lead";
        tape.tracks[1].name = "Bed";
        session->showDemoTape(tape, "Song", Session::View::simple);
        deck = std::make_unique<TestDeck>(*session);
    }

    ~PitchKeyOnTestDisplay() override
    {
        closeBoxes();
        deck.reset();
    }

    static juce::CallOutBox* openBox()
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* box = dynamic_cast<juce::CallOutBox*>(desktop.getComponent(i)))
                return box;
        return nullptr;
    }

    static void closeBoxes()
    {
        while (auto* box = openBox())
        {
            box->dismiss();
            runMessagesUntil([box] { return openBox() != box; }, 5000);
        }
    }

    // Presses PITCH / FX and returns the title of the panel it opens.
    juce::String titleOfOpenedPanel()
    {
        deck->refreshTick();
        deck->pitchKey.triggerClick();
        runMessagesUntil([] { return openBox() != nullptr; }, 5000);
        auto* box = openBox();
        if (box == nullptr)
            return "no box";
        for (auto* child : box->getChildren())
            if (auto* panel = dynamic_cast<ui::FxPanel*>(child))
            {
                EXPECT_EQ(panel->getWidth(), ui::FxPanel::designWidth);
                EXPECT_EQ(panel->getHeight(), ui::FxPanel::designHeight);
                return panel->title();
            }
        return "no panel";
    }

    std::unique_ptr<TestDeck> deck;
};

TEST_F(PitchKeyOnTestDisplay, OpensThePanelOnTheShownTrack)
{
    EXPECT_EQ(titleOfOpenedPanel(), "PITCH / SLOWED + REVERB");
    closeBoxes();
    session->setView(Session::View::advanced);
    session->selectTrack(1);
    EXPECT_EQ(titleOfOpenedPanel(), "PITCH / SLOWED + REVERB  -  Bed");
}
} // namespace
} // namespace wendloft::test
