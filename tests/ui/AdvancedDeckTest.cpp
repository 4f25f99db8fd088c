// The advanced deck on a harness Session: HIDE EFFECTS and HIDE MASTER give the lanes the
// strips' room and are remembered, SPLIT and SCISSORS act through the Session and follow its
// mode, and the face carries the transport band and the name plate.
#include "support/SessionHarness.h"
#include "support/TapeFixtures.h"
#include "ui/DeckHarness.h"
#include "ui/UiTestSupport.h"
#include "ui/deck/AdvancedDeck.h"
#include "ui/look/SkinList.h"

#include <gtest/gtest.h>

namespace wendloft::test
{
namespace
{
using Mode = Session::Mode;

class AdvancedDeckTest : public SessionTest
{
protected:
    AdvancedDeckTest()
    {
        ui::DeckBase::inputLister = [] { return std::vector<InputDevice> {}; };
        startSession();
        session->setView(Session::View::advanced);
        deck = makeDeck();
    }
    ~AdvancedDeckTest() override
    {
        deck.reset();
        ui::DeckBase::inputLister = [] { return listInputDevices(); };
    }

    std::unique_ptr<ui::AdvancedDeck> makeDeck()
    {
        auto made = std::make_unique<ui::AdvancedDeck>(*session);
        made->setDialogs(std::make_unique<AnsweredDialogs>(std::make_shared<AnsweredDialogs::Log>()));
        return made;
    }

    void showTape()
    {
        auto clip = clipOf(constantTake(smallRate, (int64_t) (20 * smallRate), 0.25f));
        clip.takeName = "Song";
        session->showDemoTape(tapeWith({ clip }, smallRate), "Song", Session::View::advanced);
    }

    std::unique_ptr<ui::AdvancedDeck> deck;
};

TEST_F(AdvancedDeckTest, HidingTheStripsGivesTheLanesTheirRoomAndRenamesTheKeys)
{
    struct Row
    {
        bool effects, master;
        int lanesWidth;
        const char *effectsCaption, *masterCaption;
    };
    const Row rows[] = {
        { true, true, 1044, "HIDE EFFECTS", "HIDE MASTER" },
        { true, false, 1236, "HIDE EFFECTS", "SHOW MASTER" },
        { false, true, 1236, "SHOW EFFECTS", "HIDE MASTER" },
        { false, false, 1432, "SHOW EFFECTS", "SHOW MASTER" },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(juce::String(row.effectsCaption) + " / " + row.masterCaption);
        if (deck->showTrackEffects != row.effects)
            click(deck->hideEffectsKey);
        if (deck->showMasterStrip != row.master)
            click(deck->hideMasterKey);
        ASSERT_EQ(deck->showTrackEffects, row.effects);
        ASSERT_EQ(deck->showMasterStrip, row.master);
        EXPECT_EQ(deck->lanesWidth(), row.lanesWidth);
        EXPECT_EQ(deck->lanes.getBounds(), juce::Rectangle<int>(40, 290, row.lanesWidth, 362));
        EXPECT_EQ(deck->trackChannelStrip.isVisible(), row.effects);
        EXPECT_EQ(deck->masterChannelStrip.isVisible(), row.master);
        EXPECT_EQ(deck->trackChannelStrip.getX(), row.master ? 1100 : 1292);
        EXPECT_EQ(deck->masterChannelStrip.getBounds(), juce::Rectangle<int>(1292, 70, 180, 766));
        EXPECT_EQ(deck->hideEffectsKey.getButtonText(), row.effectsCaption);
        EXPECT_EQ(deck->hideMasterKey.getButtonText(), row.masterCaption);
        EXPECT_EQ(session->getSettings().getBoolValue("showTrackEffects", true), row.effects);
        EXPECT_EQ(session->getSettings().getBoolValue("showMasterStrip", true), row.master);
    }
}

TEST_F(AdvancedDeckTest, TheStripChoicesSurviveANewDeckAndARestart)
{
    click(deck->hideEffectsKey);
    click(deck->hideMasterKey);
    deck = makeDeck();
    EXPECT_FALSE(deck->showTrackEffects);
    EXPECT_FALSE(deck->showMasterStrip);
    EXPECT_EQ(deck->lanesWidth(), 1432);
    EXPECT_EQ(deck->hideEffectsKey.getButtonText(), "SHOW EFFECTS");

    click(deck->hideEffectsKey);
    deck.reset();
    startSession(); // the Session saves its settings as it goes and reads them back
    deck = makeDeck();
    EXPECT_TRUE(deck->showTrackEffects);
    EXPECT_FALSE(deck->showMasterStrip);
    EXPECT_EQ(deck->lanesWidth(), 1236);
}

TEST_F(AdvancedDeckTest, ScissorsFollowTheModeAndShowTheirFlagOnTheNextTick)
{
    showTape();
    const std::pair<Mode, bool> modes[] = { { Mode::noTake, true },           { Mode::stopped, true },
                                            { Mode::playing, true },          { Mode::paused, true },
                                            { Mode::winding, true },          { Mode::recording, false },
                                            { Mode::recordingPaused, false }, { Mode::loading, false },
                                            { Mode::busy, false } };
    for (const auto& [mode, enabled] : modes)
    {
        SessionProbe::setMode(*session, mode);
        deck->refreshTick();
        EXPECT_EQ(deck->scissorsKey.isEnabled(), enabled) << (int) mode;
    }
    SessionProbe::setMode(*session, Mode::stopped);
    deck->refreshTick();

    bool broadcast = false;
    struct Listener final : juce::ChangeListener
    {
        explicit Listener(bool& heard) : flag(heard) {}
        void changeListenerCallback(juce::ChangeBroadcaster*) override { flag = true; }
        bool& flag;
    } listener(broadcast);
    session->addChangeListener(&listener);
    click(deck->scissorsKey);
    session->dispatchPendingMessages();
    session->removeChangeListener(&listener);
    EXPECT_TRUE(session->isScissorsArmed());
    EXPECT_TRUE(broadcast);
    EXPECT_EQ(deck->scissorsKey.getButtonText(), "SCISSORS"); // until the next tick
    deck->refreshTick();
    EXPECT_EQ(deck->scissorsKey.getButtonText(), "SCISSORS ON");
    EXPECT_TRUE(deck->scissorsKey.getToggleState());

    click(deck->scissorsKey);
    deck->refreshTick();
    EXPECT_FALSE(session->isScissorsArmed());
    EXPECT_EQ(deck->scissorsKey.getButtonText(), "SCISSORS");
    EXPECT_FALSE(deck->scissorsKey.getToggleState());
}

TEST_F(AdvancedDeckTest, SplitCutsTheSelectedTracksClipAtThePlayheadWhileEditingIsPossible)
{
    deck->refreshTick();
    EXPECT_FALSE(deck->splitKey.isEnabled()); // nothing to split on an empty tape
    showTape();
    session->setPosition((int64_t) (8 * smallRate));
    deck->refreshTick();
    ASSERT_TRUE(deck->splitKey.isEnabled());
    click(deck->splitKey);
    ASSERT_EQ(session->getTape().tracks[0].clips.size(), 1u);
    EXPECT_EQ(session->getTape().tracks[0].clipSpan(1, smallRate).getStart(), (int64_t) (8 * smallRate));

    SessionProbe::setMode(*session, Mode::busy);
    deck->refreshTick();
    EXPECT_FALSE(deck->splitKey.isEnabled());
}

TEST_F(AdvancedDeckTest, EachTickBringsTheLanesAndBothStripsUpToTheTape)
{
    showTape();
    deck->refreshTick();
    const int rows = deck->lanes.numHeaders();
    session->addTrack();
    session->selectTrack(rows);
    session->renameTrack(rows, "Added");
    deck->refreshTick();
    EXPECT_EQ(deck->lanes.numHeaders(), rows + 1);
    EXPECT_EQ(deck->trackChannelStrip.getShownTitle(), "Added");
    EXPECT_EQ(deck->masterChannelStrip.getShownTitle(), "MASTER");
}

TEST_F(AdvancedDeckTest, TheZoomKeysZoomTheLanesAndFitShowsTheWholeTape)
{
    showTape();
    deck->setSize(ui::AdvancedDeck::width, ui::AdvancedDeck::height);
    deck->refreshTick();
    const double fitted = deck->lanes.getTimeline().framesPerPixel;
    ASSERT_GT(fitted, 0.0);
    deck->zoomBy(0.625);
    EXPECT_NEAR(deck->lanes.getTimeline().framesPerPixel, fitted * 0.625, fitted * 0.01);
    deck->zoomToFit();
    EXPECT_NEAR(deck->lanes.getTimeline().framesPerPixel, fitted, fitted * 0.01);
}

TEST_F(AdvancedDeckTest, TheDeckShowsItsLampSwitchesAndHidesPitchFx)
{
    for (auto* child : deck->getChildren())
    {
        auto* button = dynamic_cast<juce::Button*>(child);
        if (button == nullptr)
            continue;
        const auto caption = button->getButtonText();
        if (caption == "PITCH / FX" || caption == "AUTO REC" || caption == "LOOP")
        {
            EXPECT_EQ(button->isVisible(), caption != "PITCH / FX") << caption;
        }
    }
}

class AdvancedDeckFace : public UiTest
{
};

TEST_F(AdvancedDeckFace, TheBandLiesDarkUnderTheKeysAndThePlateCarriesTheBrandInTheWaveColour)
{
    SessionRig rig;
    const auto settings = freshSettingsFile();
    auto session = makeSession(rig, settings);
    session->setView(Session::View::advanced);
    ui::DeckBase::inputLister = [] { return std::vector<InputDevice> {}; };
    {
        ui::AdvancedDeck deck(*session);
        const auto image = paintComponent(deck);
        EXPECT_EQ(image.getWidth(), 1500);
        // Below the transport keys, near the band's bottom: the gradient's dark end.
        const auto band = pixelAt(image, 600, 830);
        EXPECT_LT(band.getBrightness(), 0.12f) << colourName(band);
        const auto wave = ui::skin().wave;
        EXPECT_GT(countPixels(image, { 856, 715, 228, 50 }, [&](juce::Colour c) { return closeColours(c, wave, 24); }),
                  20);
        // The plate's dark gradient between the lines of text.
        EXPECT_LT(pixelAt(image, 862, 716).getBrightness(), 0.2f);
    }
    ui::DeckBase::inputLister = [] { return listInputDevices(); };
    session.reset();
    settings.getParentDirectory().deleteRecursively();
}
} // namespace
} // namespace wendloft::test
