// The advanced deck's channel strips on a harness Session: every control reaches its field of the
// track's or the master's mix through its knob law, one undo step per gesture (a second gesture
// on the same control within 700 ms joins it), the track strip follows the selected track, and
// a refresh repaints only what changed.
#include "support/SessionHarness.h"
#include "support/TapeFixtures.h"
#include "ui/DeckHarness.h"
#include "ui/UiTestSupport.h"
#include "ui/WidgetTestSupport.h"
#include "ui/deck/ChannelStrip.h"
#include "ui/look/SkinList.h"
#include "ui/look/TapeLookAndFeel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace wendloft::test
{
namespace
{
using Kind = ui::ChannelStrip::Kind;
// The exact fader, grip and band rectangles asserted further down hold for a strip of this size.
constexpr int stripWidth = 180;
constexpr int stripHeight = 766;

// Exposes the strip's protected controls and reduction so tests can drive and read them directly.
class StripUnderTest final : public ui::ChannelStrip
{
public:
    using ChannelStrip::ChannelStrip;
    using ChannelStrip::fader;
    using ChannelStrip::fxKey;
    using ChannelStrip::lowCutSwitch;
    using ChannelStrip::meter;
    using ChannelStrip::meterRight;
    using ChannelStrip::muteKey;
    using ChannelStrip::panKnob;
    using ChannelStrip::shownReduction;
    using ChannelStrip::soloKey;
    using ChannelStrip::speedKnob;
    using ChannelStrip::tapeKnob;

    // Searches getKnobs by caption. On a miss it adds a non-fatal failure and still returns a
    // reference (the first knob), so the test can carry on.
    ui::TapeKnob& knob(const juce::String& caption)
    {
        for (const auto& spec : getKnobs())
            if (spec.label == caption)
                return *spec.knob;
        ADD_FAILURE() << "no knob " << caption;
        return *getKnobs().front().knob;
    }
};

class ChannelStripTest : public SessionTest
{
protected:
    ChannelStripTest()
    {
        // The order matters: the session is started, skin 0 is fixed and the look-and-feel is made
        // the default before any strip is built. The three-track tape with Bass selected is then
        // loaded.
        startSession();
        ui::setSkin(0);
        look = std::make_unique<ui::TapeLookAndFeel>();
        juce::LookAndFeel::setDefaultLookAndFeel(look.get());
        showTape(threeTracks());
    }

    ~ChannelStripTest() override
    {
        // Strips are destroyed first and the default look-and-feel is cleared next. No component
        // or default setting then still points at `look` when the member is destroyed after this
        // body. Skin 0 is restored because some tests switch skins.
        strips.clear();
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
        ui::setSkin(0);
    }

    // Three empty tracks named Drums, Bass and Voice, the second one selected.
    static TapeState threeTracks()
    {
        TapeState tape;
        // Every track keeps a default mix, so undoing to TrackMix {} means back to the start.
        tape.rate = smallRate;
        for (const char* name : { "Drums", "Bass", "Voice" })
            tape.addTrack().name = name;
        return tape;
    }

    void showTape(const TapeState& tape)
    {
        session->showDemoTape(tape, "Test", Session::View::advanced);
        // Index 1 (Bass) becomes the track strip's track unless a test selects another.
        session->selectTrack(1);
    }

    StripUnderTest& makeStrip(Kind kind)
    {
        // Each strip lives in its own unique_ptr, so references handed out stay valid when the
        // vector grows.
        strips.push_back(std::make_unique<StripUnderTest>(*session, kind));
        auto& strip = *strips.back();
        // The strip reads time from nowMs. Tests choose the gap between gestures by adding to it,
        // which is how the 700 ms joining rule is exercised.
        strip.clock = [this] { return nowMs; };
        strip.setBounds(0, 0, stripWidth, stripHeight);
        strip.setVisible(true);
        // The first refresh makes the controls show the model before the test acts.
        strip.refresh(0.0);
        return strip;
    }

    const TrackMix& trackMix(int track) const { return session->getTape().tracks[(size_t) track].mix; }
    size_t undoSteps() const { return SessionProbe::undoCount(*session); }

    // The press point and the mouse-down point are the same, so the event carries no drag
    // distance.
    static juce::MouseEvent pressOn(juce::Component& c) { return mouseEvent(c, { 10.0f, 10.0f }, { 10.0f, 10.0f }); }

    // One drag of a knob that ends at that knob position.
    static void turn(ui::TapeKnob& knob, double position)
    {
        // Down, then changeTo, then up stands in for a drag: one gesture whose end position is a
        // knob proportion from 0 to 1, not a value.
        knob.mouseDown(pressOn(knob));
        knob.changeTo(position);
        knob.mouseUp(pressOn(knob));
    }

    // A knob's value strip grown by 2 px, as a repaint asks for it (within the strip).
    static juce::Rectangle<int> repaintedValueArea(const ui::ChannelStrip& strip, const ui::TapeKnob& knob)
    {
        // The float value area is grown by 2 px, rounded outward to whole pixels and clipped to
        // the strip. A refresh that repaints a value strip must ask for exactly this rectangle.
        return strip.valueArea(knob).expanded(2.0f).getSmallestIntegerContainer().getIntersection(
            strip.getLocalBounds());
    }

    // The clock starts well above zero, and tests only ever move it forward.
    double nowMs = 10000.0;
    std::unique_ptr<ui::TapeLookAndFeel> look;
    std::vector<std::unique_ptr<StripUnderTest>> strips;
};

// --- Knob laws to the mix --------------------------------------------------------------------

TEST_F(ChannelStripTest, EachKnobSetsItsMixFieldThroughItsLawAsOneUndoStep)
{
    using Read = float (*)(const TapeState&);
    // Each row turns one knob of one strip to a proportion and reads back the field it should set.
    struct Row
    {
        Kind kind;
        const char* caption;
        double position;
        double expected;
        Read read;
    };
    // The rows pin down each law. HIGH is linear from -12 to 12 (0.25 gives -6). MID FREQ is
    // logarithmic from 200 to 8000 Hz, so 0.5 gives √(200 × 8000) ≈ 1265 Hz. THRESHOLD is linear
    // from 0 to -40. RATIO is logarithmic from 1.5 to 10, so 0.5 gives √15 ≈ 3.87. PAN runs from
    // -1 to 1 and TAPE from 0 to 1.
    const Row rows[] = {
        { Kind::trackStrip, "HIGH", 1.0, 12.0, [](const TapeState& t) { return t.tracks[1].mix.eq.high; } },
        { Kind::trackStrip, "HIGH", 0.25, -6.0, [](const TapeState& t) { return t.tracks[1].mix.eq.high; } },
        { Kind::trackStrip, "MID", 0.75, 6.0, [](const TapeState& t) { return t.tracks[1].mix.eq.mid; } },
        { Kind::trackStrip, "MID FREQ", 0.5, std::sqrt(200.0 * 8000.0),
          [](const TapeState& t) { return t.tracks[1].mix.eq.midHz; } },
        { Kind::trackStrip, "MID FREQ", 1.0, 8000.0, [](const TapeState& t) { return t.tracks[1].mix.eq.midHz; } },
        { Kind::trackStrip, "LOW", 0.0, -12.0, [](const TapeState& t) { return t.tracks[1].mix.eq.low; } },
        { Kind::trackStrip, "THRESHOLD", 0.25, -10.0,
          [](const TapeState& t) { return t.tracks[1].mix.comp.threshold; } },
        { Kind::trackStrip, "THRESHOLD", 1.0, -40.0,
          [](const TapeState& t) { return t.tracks[1].mix.comp.threshold; } },
        { Kind::trackStrip, "RATIO", 0.0, 1.5, [](const TapeState& t) { return t.tracks[1].mix.comp.ratio; } },
        { Kind::trackStrip, "RATIO", 1.0, 10.0, [](const TapeState& t) { return t.tracks[1].mix.comp.ratio; } },
        { Kind::trackStrip, "ATTACK", 0.0, 0.5, [](const TapeState& t) { return t.tracks[1].mix.comp.attack; } },
        { Kind::trackStrip, "RELEASE", 1.0, 1500.0, [](const TapeState& t) { return t.tracks[1].mix.comp.release; } },
        { Kind::trackStrip, "PAN", 1.0, 1.0, [](const TapeState& t) { return t.tracks[1].mix.pan; } },
        { Kind::trackStrip, "PAN", 0.25, -0.5, [](const TapeState& t) { return t.tracks[1].mix.pan; } },
        { Kind::trackStrip, "SPEED", 0.0, 0.5, [](const TapeState& t) { return t.tracks[1].mix.speed; } },
        { Kind::trackStrip, "SPEED", 1.0, 2.0, [](const TapeState& t) { return t.tracks[1].mix.speed; } },
        { Kind::masterStrip, "HIGH", 0.0, -12.0, [](const TapeState& t) { return t.master.eq.high; } },
        { Kind::masterStrip, "MID FREQ", 0.0, 200.0, [](const TapeState& t) { return t.master.eq.midHz; } },
        { Kind::masterStrip, "THRESHOLD", 0.5, -20.0, [](const TapeState& t) { return t.master.comp.threshold; } },
        { Kind::masterStrip, "RATIO", 0.5, std::sqrt(15.0), [](const TapeState& t) { return t.master.comp.ratio; } },
        { Kind::masterStrip, "ATTACK", 1.0, 100.0, [](const TapeState& t) { return t.master.comp.attack; } },
        { Kind::masterStrip, "RELEASE", 0.0, 20.0, [](const TapeState& t) { return t.master.comp.release; } },
        { Kind::masterStrip, "TAPE", 0.5, 0.5, [](const TapeState& t) { return t.master.tape; } },
        { Kind::masterStrip, "TAPE", 1.0, 1.0, [](const TapeState& t) { return t.master.tape; } },
    };
    // Both strips exist at once, so each row also shows that turning one strip's knob leaves the
    // other strip's field alone.
    auto& track = makeStrip(Kind::trackStrip);
    auto& master = makeStrip(Kind::masterStrip);
    for (const auto& row : rows)
    {
        SCOPED_TRACE(juce::String(row.kind == Kind::masterStrip ? "master " : "track ") + row.caption + " at "
                     + juce::String(row.position));
        const TapeState before = session->getTape();
        const size_t stepsBefore = undoSteps();
        // Rows are 1000 ms apart, beyond the 700 ms window. Consecutive rows on the same knob,
        // such as the two HIGH rows, therefore each make a step of their own.
        nowMs += 1000.0;
        turn((row.kind == Kind::masterStrip ? master : track).knob(row.caption), row.position);

        const TapeState after = session->getTape();
        // The tolerance scales with the value: 8000 Hz allows 0.8 Hz, while values under 1 allow
        // 1e-4.
        EXPECT_NEAR(row.read(after), row.expected, 1e-4 * std::max(1.0, std::abs(row.expected)));
        EXPECT_EQ(undoSteps(), stepsBefore + 1);
        EXPECT_EQ(after.tracks[0].mix, before.tracks[0].mix) << "other tracks stay as they were";
        EXPECT_EQ(after.tracks[2].mix, before.tracks[2].mix);
        if (row.kind == Kind::trackStrip)
            EXPECT_EQ(after.master, before.master) << "a track strip leaves the master alone";
        else
            EXPECT_EQ(after.tracks[1].mix, before.tracks[1].mix) << "the master strip leaves the tracks alone";

        // One undo must restore the whole tape, so every gesture must be a single step.
        session->undo();
        EXPECT_EQ(session->getTape(), before) << "one undo takes the gesture back";
        // Both strips are refreshed so their knobs show the undone model before the next row turns
        // them.
        track.refresh(0.0);
        master.refresh(0.0);
    }
}

TEST_F(ChannelStripTest, ADragIsOneUndoStepHoweverManyValuesItPasses)
{
    auto& strip = makeStrip(Kind::trackStrip);
    auto& high = strip.knob("HIGH");
    const auto down = juce::Point<float>(20.0f, 40.0f);
    // The drag starts at (20, 40). Each drag event below gives the current point and the down
    // point.
    high.mouseDown(mouseEvent(high, down, down));
    // Only the last point counts: 55 px up is a quarter of the 220 px sweep.
    for (float dy : { -10.0f, -30.0f, -55.0f })  // upwards: 220 px sweep the whole range
        high.mouseDrag(mouseEvent(high, down.translated(0.0f, dy), down));
    high.mouseUp(mouseEvent(high, down.translated(0.0f, -55.0f), down));

    // From the default 0 dB, a quarter of the 24 dB range is +6 dB. The three intermediate values
    // still make only one undo step.
    EXPECT_NEAR(trackMix(1).eq.high, 6.0f, 1e-4f) << "from the middle, a quarter of the sweep up";
    EXPECT_EQ(undoSteps(), 1u);
    session->undo();
    EXPECT_EQ(trackMix(1).eq.high, 0.0f);
}

TEST_F(ChannelStripTest, TheFaderSetsTheVolumeOfTheTrackOrOfTheMaster)
{
    auto& track = makeStrip(Kind::trackStrip);
    auto& master = makeStrip(Kind::masterStrip);
    for (auto* strip : { &track, &master })
    {
        auto& fader = strip->fader;
        fader.mouseDown(pressOn(fader));
        // proportionFor turns a dB value into the fader proportion that changeTo expects.
        fader.changeTo(ui::TapeFader::proportionFor(-6.0));
        fader.mouseUp(pressOn(fader));
        // The clock moves 1000 ms between the two faders, so they make two steps.
        nowMs += 1000.0;
    }
    EXPECT_NEAR(trackMix(1).volume, -6.0f, 1e-4f);
    EXPECT_NEAR(session->getTape().master.volume, -6.0f, 1e-4f);
    EXPECT_EQ(trackMix(0).volume, 0.0f);
    EXPECT_EQ(undoSteps(), 2u);

    // A double-click resets the fader to 0 dB and is a third step of its own.
    master.fader.mouseDoubleClick(pressOn(master.fader));
    EXPECT_EQ(session->getTape().master.volume, 0.0f) << "a double-click gives 0 dB";
    EXPECT_EQ(undoSteps(), 3u);
}

TEST_F(ChannelStripTest, ADoubleClickRestoresTheKnobsDefaultAsOneStep)
{
    auto mix = trackMix(1);
    mix.comp.threshold = -24.0f;
    mix.eq.midHz = 4000.0f;
    // setTrackMix outside a gesture adds no undo step, as the count of 1 after the first
    // double-click shows.
    session->setTrackMix(1, mix);
    auto& strip = makeStrip(Kind::trackStrip);

    strip.knob("THRESHOLD").mouseDoubleClick(pressOn(strip.knob("THRESHOLD")));
    // A double-click resets THRESHOLD to 0 dB and MID FREQ to 1000 Hz, each as one step.
    EXPECT_EQ(trackMix(1).comp.threshold, 0.0f) << "0 dB: the compressor is off";
    EXPECT_EQ(undoSteps(), 1u);

    nowMs += 1000.0;
    strip.knob("MID FREQ").mouseDoubleClick(pressOn(strip.knob("MID FREQ")));
    EXPECT_NEAR(trackMix(1).eq.midHz, 1000.0f, 1e-2f);
    EXPECT_EQ(undoSteps(), 2u);
}

// --- The 700 ms rule ---------------------------------------------------------------------------

TEST_F(ChannelStripTest, ASecondGestureOnTheSameControlWithin700msJoinsTheFirstStep)
{
    // Each row makes two drags separated by gapMs and gives the number of undo steps expected.
    struct Row
    {
        const char* what;
        const char* first;
        const char* second;
        double gapMs;
        size_t steps;
    };
    // The window is strict: 500 ms joins, while exactly 700 ms and 800 ms do not. A different knob
    // never joins, even 300 ms later.
    const Row rows[] = {
        { "the same knob 500 ms later", "HIGH", "HIGH", 500.0, 1 },
        { "the same knob 800 ms later", "HIGH", "HIGH", 800.0, 2 },
        { "the same knob exactly 700 ms later", "HIGH", "HIGH", 700.0, 2 },
        { "another knob 300 ms later", "MID", "HIGH", 300.0, 2 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        // Each row reloads a fresh tape and replaces the strip, so undo counts start from zero.
        showTape(threeTracks());
        strips.clear();
        auto& strip = makeStrip(Kind::trackStrip);
        nowMs += 5000.0;
        // HIGH at 0.8 is -12 + 24 × 0.8 = 7.2 dB. The second drag to 0.9 gives 9.6 dB.
        turn(strip.knob(row.first), 0.8);
        const TrackMix afterFirst = trackMix(1);
        nowMs += row.gapMs;
        turn(strip.knob(row.second), 0.9);

        EXPECT_EQ(undoSteps(), row.steps);
        session->undo();
        // A joined pair undoes straight back to the default mix. Separate steps undo only to the
        // state after the first drag.
        if (row.steps == 1)
            EXPECT_EQ(trackMix(1), TrackMix {}) << "one undo takes back both drags";
        else
            EXPECT_EQ(trackMix(1), afterFirst) << "the undo takes back only the second drag";
    }
}

TEST_F(ChannelStripTest, AGestureRightAfterAnUndoIsAStepOfItsOwn)
{
    auto& strip = makeStrip(Kind::trackStrip);
    auto& high = strip.knob("HIGH");
    turn(high, 0.8);
    nowMs += 200.0;
    session->undo();
    // A refresh between the undo and the next drag stands in for a UI frame. The drag 200 ms later
    // would otherwise fall in the joining window.
    strip.refresh(1.0 / 60.0);
    nowMs += 200.0;
    // HIGH at 0.6 is -12 + 24 × 0.6 = 2.4 dB.
    turn(high, 0.6);

    EXPECT_NEAR(trackMix(1).eq.high, 2.4f, 1e-4f);
    ASSERT_TRUE(session->canUndo()) << "the second drag must not be left without an undo step";
    // The new step must also clear the redo left by the undo.
    EXPECT_FALSE(session->canRedo()) << "a new step empties redo";
    session->undo();
    EXPECT_EQ(trackMix(1), TrackMix {});
}

TEST_F(ChannelStripTest, AGestureAfterAnotherCommandInBetweenIsAStepOfItsOwn)
{
    auto& strip = makeStrip(Kind::trackStrip);
    const auto dragFader = [&](double dB) {
        strip.fader.mouseDown(pressOn(strip.fader));
        strip.fader.changeTo(ui::TapeFader::proportionFor(dB));
        strip.fader.mouseUp(pressOn(strip.fader));
    };
    dragFader(-6.0);
    nowMs += 200.0;
    // The track header's M: one step of its own.
    session->beginEditGesture();
    // The mute change is wrapped in its own begin and end gesture, as the header's M key would do.
    auto mix = trackMix(1);
    mix.mute = true;
    session->setTrackMix(1, mix);
    session->endEditGesture();
    nowMs += 200.0;
    // This drag is 400 ms after the first, yet it must not join it, because another command came
    // in between.
    dragFader(-12.0);

    EXPECT_EQ(undoSteps(), 3u);
    session->undo();
    EXPECT_NEAR(trackMix(1).volume, -6.0f, 1e-4f) << "the second drag alone is taken back";
    EXPECT_TRUE(trackMix(1).mute);
}

TEST_F(ChannelStripTest, AGestureAfterAClickThatChangedNothingIsAStepOfItsOwn)
{
    auto mix = trackMix(1);
    mix.comp.threshold = -24.0f;
    session->setTrackMix(1, mix);
    auto& strip = makeStrip(Kind::trackStrip);
    auto& threshold = strip.knob("THRESHOLD");
    const auto at = juce::Point<float>(20.0f, 20.0f);
    // press sets the click count, so the events match what the pointer sends for a double-click.
    const auto press = [&](int clicks) { return mouseEvent(threshold, at, at, juce::ModifierKeys::leftButtonModifier, clicks); };

    // A double-click as the pointer delivers it: down, up, down, double-click, up.
    threshold.mouseDown(press(1));
    // The first down and up of the double-click change nothing. The double-click itself then
    // resets the threshold from -24 dB to 0 dB.
    threshold.mouseUp(press(1));
    nowMs += 150.0;
    threshold.mouseDown(press(2));
    threshold.mouseDoubleClick(press(2));
    threshold.mouseUp(press(2));
    EXPECT_EQ(trackMix(1).comp.threshold, 0.0f);
    ASSERT_EQ(undoSteps(), 1u) << "the double-click is a step of its own";
    session->undo();
    EXPECT_EQ(trackMix(1).comp.threshold, -24.0f);

    // A click that moves nothing, then a drag 300 ms later.
    strip.refresh(1.0 / 60.0);
    // The clock moves 1000 ms so the next click is far from the double-click.
    nowMs += 1000.0;
    threshold.mouseDown(press(1));
    // This click moves nothing. The drag 300 ms later must still open a step rather than join an
    // empty one, so undo is possible afterwards.
    threshold.mouseUp(press(1));
    nowMs += 300.0;
    turn(threshold, 1.0);
    EXPECT_EQ(trackMix(1).comp.threshold, -40.0f);
    EXPECT_TRUE(session->canUndo()) << "the drag is a step of its own";
}

TEST_F(ChannelStripTest, WheelStepsInQuickSuccessionAreOneStep)
{
    auto& strip = makeStrip(Kind::masterStrip);
    auto& tape = strip.knob("TAPE");
    // Four wheel steps 100 ms apart of 2.5 % each add up to 0.1, all inside one 700 ms window, so
    // they make one undo step.
    for (int i = 0; i < 4; ++i)
    {
        tape.mouseWheelMove(pressOn(tape), wheel(1.0f));
        nowMs += 100.0;
    }
    EXPECT_NEAR(session->getTape().master.tape, 0.1f, 1e-4f) << "four steps of 2.5 %";
    EXPECT_EQ(undoSteps(), 1u);
    session->undo();
    EXPECT_EQ(session->getTape().master.tape, 0.0f);
}

// --- Switches and keys --------------------------------------------------------------------------

TEST_F(ChannelStripTest, MuteSoloAndLowCutSetTheirFieldsOneStepPerClick)
{
    auto& track = makeStrip(Kind::trackStrip);
    auto& master = makeStrip(Kind::masterStrip);

    // The four clicks are 100 ms apart but on different controls, so each click is its own step.
    click(track.muteKey);
    EXPECT_TRUE(trackMix(1).mute);
    nowMs += 100.0;
    click(track.soloKey);
    EXPECT_TRUE(trackMix(1).solo);
    nowMs += 100.0;
    click(track.lowCutSwitch);
    EXPECT_TRUE(trackMix(1).eq.lowCut);
    nowMs += 100.0;
    click(master.lowCutSwitch);
    EXPECT_TRUE(session->getTape().master.eq.lowCut);
    EXPECT_FALSE(trackMix(0).mute || trackMix(0).solo || trackMix(2).mute || trackMix(2).solo);
    EXPECT_EQ(undoSteps(), 4u) << "different controls never join";

    // Two undos take back the master's low cut and then the track's. Mute and solo stay on.
    session->undo();
    session->undo();
    EXPECT_TRUE(trackMix(1).solo);
    EXPECT_FALSE(trackMix(1).eq.lowCut);
}

TEST_F(ChannelStripTest, ClicksOnOneKeyWithin700msAreOneStepThatUndoesToBeforeTheFirst)
{
    auto& strip = makeStrip(Kind::trackStrip);
    // The three clicks turn mute on, off, then on, each 300 ms after the last, and join into one
    // step.
    for (int i = 0; i < 3; ++i)
    {
        click(strip.muteKey);
        nowMs += 300.0;
    }
    EXPECT_TRUE(trackMix(1).mute);
    EXPECT_EQ(undoSteps(), 1u);
    // One undo returns to before the first click, and nothing is left to undo.
    session->undo();
    EXPECT_FALSE(trackMix(1).mute);
    EXPECT_FALSE(session->canUndo());
}

TEST_F(ChannelStripTest, KeysAndSwitchShowTheModelAfterARefresh)
{
    auto& strip = makeStrip(Kind::trackStrip);
    auto mix = trackMix(1);
    mix.mute = true;
    mix.solo = true;
    mix.eq.lowCut = true;
    session->setTrackMix(1, mix);
    // The keys show the model only after a refresh, and showing it creates no undo step.
    EXPECT_FALSE(strip.muteKey.getToggleState()) << "nothing shows before the refresh";
    strip.refresh(1.0 / 60.0);
    EXPECT_TRUE(strip.muteKey.getToggleState());
    EXPECT_TRUE(strip.soloKey.getToggleState());
    EXPECT_TRUE(strip.lowCutSwitch.getToggleState());
    EXPECT_EQ(undoSteps(), 0u) << "showing the model changes nothing";
}

TEST_F(ChannelStripTest, PitchAndReverbOpensThePanelOfTheSelectedTrack)
{
    auto& strip = makeStrip(Kind::trackStrip);
    std::vector<std::pair<int, juce::Component*>> opened;
    // The callback receives the session, the selected track index and the FX key as the anchor for
    // the panel.
    strip.showEffects = [&](Session& s, int track, juce::Component& anchor) {
        EXPECT_EQ(&s, session.get());
        opened.emplace_back(track, &anchor);
    };
    click(strip.fxKey);
    // No refresh runs between the new selection and the click, so the click itself must read the
    // selection from the session.
    session->selectTrack(2);
    click(strip.fxKey);
    const std::vector<std::pair<int, juce::Component*>> expected { { 1, &strip.fxKey }, { 2, &strip.fxKey } };
    EXPECT_EQ(opened, expected);
    EXPECT_FALSE(session->canUndo()) << "opening the panel changes nothing";
}

// --- Following the selected track ----------------------------------------------------------------

TEST_F(ChannelStripTest, TheTrackStripFollowsTheSelectedTrack)
{
    // Drums and Voice carry distinct mixes, so the strip's values show which track it is on.
    auto tape = threeTracks();
    tape.tracks[0].mix.eq.high = 9.0f;
    tape.tracks[0].mix.eq.mid = -3.0f;
    tape.tracks[0].mix.volume = -12.0f;
    tape.tracks[0].mix.mute = true;
    tape.tracks[0].mix.pan = -0.5f;
    tape.tracks[2].mix.comp.ratio = 8.0f;
    tape.tracks[2].mix.solo = true;
    tape.tracks[2].mix.speed = 1.5f;
    showTape(tape);
    session->selectTrack(0);
    auto& strip = makeStrip(Kind::trackStrip);
    EXPECT_EQ(strip.getShownTitle(), "Drums");
    EXPECT_DOUBLE_EQ(strip.knob("HIGH").getValue(), 9.0);
    EXPECT_DOUBLE_EQ(strip.fader.getValue(), -12.0);
    EXPECT_DOUBLE_EQ(strip.panKnob.getValue(), -0.5);
    EXPECT_TRUE(strip.muteKey.getToggleState());

    // A drag of HIGH is under way when the selection moves: HIGH keeps its value, the rest follow.
    auto& high = strip.knob("HIGH");
    // HIGH is held down while the selection moves from Drums to Voice.
    high.mouseDown(pressOn(high));
    session->selectTrack(2);
    strip.refresh(1.0 / 60.0);
    EXPECT_EQ(strip.getShownTitle(), "Voice");
    // The held knob keeps Drums' 9 dB while every other control takes Voice's values.
    EXPECT_DOUBLE_EQ(high.getValue(), 9.0) << "the knob being dragged is not disturbed";
    EXPECT_DOUBLE_EQ(strip.knob("MID").getValue(), 0.0);
    EXPECT_DOUBLE_EQ(strip.knob("RATIO").getValue(), 8.0);
    EXPECT_DOUBLE_EQ(strip.speedKnob.getValue(), 1.5);
    EXPECT_DOUBLE_EQ(strip.fader.getValue(), 0.0);
    EXPECT_FALSE(strip.muteKey.getToggleState());
    EXPECT_TRUE(strip.soloKey.getToggleState());
    high.mouseUp(pressOn(high));
    strip.refresh(1.0 / 60.0);
    // Once released, the next refresh moves HIGH to Voice's 0 dB.
    EXPECT_DOUBLE_EQ(high.getValue(), 0.0) << "released, it follows the new track";

    click(strip.muteKey);
    EXPECT_TRUE(trackMix(2).mute) << "the controls now work on the selected track";
    // The mute click goes to Voice. Drums keeps the mute it was loaded with.
    EXPECT_TRUE(trackMix(0).mute);
}

TEST_F(ChannelStripTest, ATrackStripWithoutATrackShowsDefaultsAndChangesNothing)
{
    auto tape = threeTracks();
    tape.tracks[1].mix.eq.high = 6.0f;
    tape.tracks[1].mix.comp.attack = 40.0f;
    showTape(tape);
    auto& strip = makeStrip(Kind::trackStrip);
    EXPECT_DOUBLE_EQ(strip.knob("HIGH").getValue(), 6.0);

    // Track 7 does not exist on a three-track tape. The strip then reports track -1 and shows an
    // empty title.
    SessionProbe::select(*session, 7, 0);
    strip.refresh(1.0 / 60.0);
    EXPECT_EQ(strip.track(), -1);
    EXPECT_EQ(strip.getShownTitle(), "");
    EXPECT_DOUBLE_EQ(strip.knob("HIGH").getValue(), 0.0);
    // With no track, the knobs show the default settings, and ATTACK's default is 10.
    EXPECT_DOUBLE_EQ(strip.knob("ATTACK").getValue(), 10.0);
    EXPECT_EQ(strip.eq(), EqSettings {});
    EXPECT_EQ(strip.comp(), CompSettings {});

    const TapeState before = session->getTape();
    // A drag, a key click and a fader reset with no track leave the tape unchanged and create no
    // undo step.
    turn(strip.knob("LOW"), 1.0);
    click(strip.muteKey);
    strip.fader.mouseDoubleClick(pressOn(strip.fader));
    EXPECT_EQ(session->getTape(), before);
    EXPECT_FALSE(session->canUndo());
}

// --- The two kinds ---------------------------------------------------------------------------------

TEST_F(ChannelStripTest, TheMasterStripHasTapeAStereoMeterAndTheGripButNoTrackControls)
{
    auto& master = makeStrip(Kind::masterStrip);
    auto& track = makeStrip(Kind::trackStrip);
    // Joins the knob captions in getKnobs order, so both the set and the order are checked.
    const auto captions = [](const ui::ChannelStrip& strip) {
        juce::StringArray names;
        for (const auto& spec : strip.getKnobs())
            names.add(spec.label);
        return names.joinIntoString(",");
    };
    EXPECT_EQ(captions(master), "HIGH,MID,MID FREQ,LOW,THRESHOLD,RATIO,ATTACK,RELEASE,TAPE");
    EXPECT_EQ(captions(track), "HIGH,MID,MID FREQ,LOW,THRESHOLD,RATIO,ATTACK,RELEASE,PAN,SPEED");

    // A control counts as shown only if it is a child of this strip and visible.
    const auto shows = [](const ui::ChannelStrip& strip, const juce::Component& child) {
        return child.getParentComponent() == &strip && child.isVisible();
    };
    // The master strip shows TAPE and the right meter but none of the track-only controls. The
    // track strip shows the reverse.
    EXPECT_TRUE(shows(master, master.tapeKnob));
    EXPECT_TRUE(shows(master, master.meterRight));
    for (const juce::Component* c : { (juce::Component*) &master.panKnob, (juce::Component*) &master.speedKnob,
                                      (juce::Component*) &master.muteKey, (juce::Component*) &master.soloKey,
                                      (juce::Component*) &master.fxKey })
        EXPECT_FALSE(shows(master, *c));
    EXPECT_FALSE(shows(track, track.tapeKnob));
    EXPECT_FALSE(shows(track, track.meterRight));
    for (const juce::Component* c : { (juce::Component*) &track.panKnob, (juce::Component*) &track.speedKnob,
                                      (juce::Component*) &track.muteKey, (juce::Component*) &track.soloKey,
                                      (juce::Component*) &track.fxKey })
        EXPECT_TRUE(shows(track, *c));

    EXPECT_EQ(master.getShownTitle(), "MASTER");
    // The master fader is 24 px taller than the track fader (210 against 186). The grip (18, 736,
    // 144, 24) sits below it, near the bottom of the 766 px strip.
    EXPECT_EQ(master.fader.getBounds(), juce::Rectangle<int>(34, 520, 80, 210));
    EXPECT_EQ(track.fader.getBounds(), juce::Rectangle<int>(34, 516, 80, 186));
    EXPECT_EQ(master.gripArea(), juce::Rectangle<int>(18, 736, 144, 24));
}

TEST_F(ChannelStripTest, TheMasterStripFollowsTheMasterMix)
{
    auto& strip = makeStrip(Kind::masterStrip);
    auto master = session->getTape().master;
    master.tape = 0.4f;
    master.volume = -3.5f;
    master.comp.release = 600.0f;
    master.eq.lowCut = true;
    // The master mix is changed directly in the session. A refresh is then enough for every master
    // control to show it.
    session->setMaster(master);
    strip.refresh(1.0 / 60.0);
    EXPECT_NEAR(strip.tapeKnob.getValue(), 0.4, 1e-6);
    EXPECT_NEAR(strip.fader.getValue(), -3.5, 1e-6);
    EXPECT_NEAR(strip.knob("RELEASE").getValue(), 600.0, 1e-4);
    EXPECT_TRUE(strip.lowCutSwitch.getToggleState());
}

TEST_F(ChannelStripTest, TheTrackStripsMeterShowsTheSelectedTracksLevel)
{
    auto tape = threeTracks();
    // Track 1 gets a 4000-sample clip at a constant level of 0.5.
    tape.tracks[1].appendClip(clipOf(constantTake(smallRate, 4000, 0.5f)));
    showTape(tape);
    auto& strip = makeStrip(Kind::trackStrip);
    preparePlayer(*session, smallRate);
    session->getPlayer().play(0, 4000);
    // Four blocks are run through the player and the meters collected, so the refresh below has a
    // level to read.
    pumpPlayer(*session, 4);
    session->collectMeters();

    strip.refresh(1.0 / 60.0);
    EXPECT_NEAR(strip.meter.getLevel(), 0.5f, 0.01f);

    session->selectTrack(0);
    pumpPlayer(*session, 1);
    session->collectMeters();
    // The longer refresh step of 1.0 (not 1/60) lets the meter fall from Bass's level to that of
    // the empty Drums track.
    strip.refresh(1.0);
    EXPECT_LT(strip.meter.getLevel(), 0.05f) << "the empty first track's level, once the old one has fallen";
}

TEST_F(ChannelStripTest, TheTitleIsWrittenInTheColourOfTheStripsKind)
{
    const auto& sk = ui::skin();
    // Skin 0 must give wave and cream clearly different colours, or the counts below could not
    // tell them apart.
    ASSERT_FALSE(closeColours(sk.wave, sk.cream, 20)) << "the test needs a skin whose two colours differ";
    // The band x 10..170, y 6..28 holds the title.
    const juce::Rectangle<int> titleBand(10, 6, stripWidth - 20, 22);
    const auto inks = [&](Kind kind, juce::Colour ink) {
        auto& strip = makeStrip(kind);
        return countPixels(paintComponent(strip), titleBand, [&](juce::Colour c) { return closeColours(c, ink, 8); });
    };
    // MASTER is written in the wave colour and a track name in the cream colour, with no pixels of
    // the other.
    EXPECT_GT(inks(Kind::masterStrip, sk.wave), 20) << "MASTER";
    EXPECT_EQ(inks(Kind::masterStrip, sk.cream), 0);
    EXPECT_GT(inks(Kind::trackStrip, sk.cream), 20) << "Bass";
    EXPECT_EQ(inks(Kind::trackStrip, sk.wave), 0);
}

// --- Repainting -------------------------------------------------------------------------------------

TEST_F(ChannelStripTest, ARefreshRepaintsOnlyWhatChanged)
{
    auto& strip = makeStrip(Kind::trackStrip);
    auto& log = RepaintRecorder::attach(strip);
    // Two refreshes of an unchanged model must request no repaint at all.
    strip.refresh(1.0 / 60.0);
    strip.refresh(1.0 / 60.0);
    EXPECT_EQ(log.count(), 0) << "nothing changed, nothing repainted";

    auto mix = trackMix(1);
    mix.eq.mid = 4.5f;
    session->setTrackMix(1, mix);
    strip.refresh(1.0 / 60.0);
    auto& mid = strip.knob("MID");
    const auto valueStrip = repaintedValueArea(strip, mid);
    ASSERT_GT(log.count(), 0);
    // After MID changes, its value strip must be among the repainted areas. Every area must lie in
    // the knob or in that strip.
    EXPECT_NE(std::find(log.areas.begin(), log.areas.end(), valueStrip), log.areas.end());
    for (const auto& area : log.areas)
        EXPECT_TRUE(mid.getBounds().contains(area) || valueStrip.contains(area)) << area.toString();

    log.clear();
    session->renameTrack(1, "Bass guitar");
    strip.refresh(1.0 / 60.0);
    EXPECT_EQ(strip.getShownTitle(), "Bass guitar");
    ASSERT_EQ(log.count(), 1);
    // A rename repaints only the 30 px title band across the full strip width.
    EXPECT_EQ(log.areas[0], juce::Rectangle<int>(0, 0, stripWidth, 30)) << "the title band only";
}

TEST_F(ChannelStripTest, TheValueOfTheKnobBeingDraggedIsRepaintedOnEachRefresh)
{
    auto& strip = makeStrip(Kind::masterStrip);
    auto& log = RepaintRecorder::attach(strip);
    auto& ratio = strip.knob("RATIO");
    ratio.mouseDown(pressOn(ratio));
    // A refresh during a drag repaints the dragged knob's value strip even though the model did
    // not change.
    strip.refresh(1.0 / 60.0);
    ratio.mouseUp(pressOn(ratio));
    ASSERT_EQ(log.count(), 1);
    EXPECT_EQ(log.areas[0], repaintedValueArea(strip, ratio));
}

TEST_F(ChannelStripTest, TheGainReductionBandRepaintsOnlyWhenTheReductionMovesMoreThanATenthOfADecibel)
{
    auto& strip = makeStrip(Kind::masterStrip);
    auto& log = RepaintRecorder::attach(strip);
    auto& reduction = session->getPlayer().masterReduction;
    // The gain-reduction band spans y 404..422 across the strip.
    const juce::Rectangle<int> band(0, 404, stripWidth, 18);
    struct Row
    {
        float reduction;
        bool repaints;
        float shown;
    };
    // A repaint happens only when the reading moves more than 0.1 dB from the value shown, not
    // from the last reading. From 0.2 shown, 0.29 is 0.09 away, so the band stays at 0.2. A drop
    // back to 0 repaints.
    for (const Row row : { Row { 0.05f, false, 0.0f }, Row { 0.2f, true, 0.2f }, Row { 0.29f, false, 0.2f },
                           Row { 6.2f, true, 6.2f }, Row { 6.2f, false, 6.2f }, Row { 0.0f, true, 0.0f } })
    {
        SCOPED_TRACE(row.reduction);
        log.clear();
        reduction.store(row.reduction);
        strip.refresh(1.0 / 60.0);
        EXPECT_EQ(log.count(), row.repaints ? 1 : 0);
        // areas[0] is only read when exactly one repaint was logged, so a failed count cannot
        // index past the end.
        if (row.repaints && log.count() == 1)
        {
            EXPECT_EQ(log.areas[0], band);
        }
        EXPECT_FLOAT_EQ(strip.getShownReduction(), row.shown);
    }
}

TEST_F(ChannelStripTest, TheGainReductionBarGrowsLeftwardsAndIsFullAt20dB)
{
    auto& strip = makeStrip(Kind::masterStrip);
    const auto lit = juce::Colours::black.overlaidWith(ui::skin().red.withAlpha(0.85f));
    // The 100 px bar covers 20 dB, so each dB lights 5 px, growing left from x 120.
    const int barRight = stripWidth - 60;  // the bar spans x 20 .. 120
    struct Row
    {
        float reduction;
        int litFrom;  // the first lit column, or barRight when none is lit
    };
    // 6.2 dB lights 31 px, starting at x 89. 25 dB is clamped to the full bar, starting at x 20.
    for (const Row row : { Row { 0.0f, barRight }, Row { 6.2f, barRight - 31 }, Row { 25.0f, 20 } })
    {
        SCOPED_TRACE(row.reduction);
        // The reduction is written directly, skipping refresh, so only the painting is tested.
        strip.shownReduction = row.reduction;
        const auto image = paintComponent(strip);
        const int y = 410;
        // The row is sampled from x 24 to 116, 4 px in from each end of the bar. The lit count is
        // 116 - max(litFrom, 24), or 0 when nothing is lit: 27 px at 6.2 dB and 92 px at 25 dB.
        EXPECT_EQ(countPixels(image, { 24, y, barRight - 28, 1 }, [&](juce::Colour c) { return closeColours(c, lit, 3); }),
                  std::max(0, barRight - 4 - std::max(row.litFrom, 24)));
        if (row.litFrom > 24)
        {
            // Three columns left of the first lit column the bar must still be black. That is x 86
            // at 6.2 dB.
            EXPECT_PIXEL_NEAR(image, row.litFrom - 3, y, juce::Colours::black, 3);
        }
    }
}

// --- Dragging the mix out ---------------------------------------------------------------------------

TEST_F(ChannelStripTest, DraggingTheGripOfAnEmptyTapeSaysSoAndStartsNoDrag)
{
    auto& master = makeStrip(Kind::masterStrip);
    // The helper presses at `from` and sends one drag moved sideways by `distance`.
    const auto drag = [&](juce::Component& strip, juce::Point<float> from, float distance) {
        strip.mouseDown(mouseEvent(strip, from, from));
        strip.mouseDrag(mouseEvent(strip, from.translated(distance, 0.0f), from));
    };
    // The status is cleared first, so any message must come from these drags.
    session->setStatus("", false);
    // The grip covers y 736..760. A 4 px drag inside it is too short, and a 30 px drag at y 700 is
    // outside it. Neither sets a status.
    drag(master, { 90.0f, 748.0f }, 4.0f);
    drag(master, { 90.0f, 700.0f }, 30.0f);
    EXPECT_EQ(session->getStatus(), "") << "too short, or outside the grip";

    auto& track = makeStrip(Kind::trackStrip);
    drag(track, { 90.0f, 748.0f }, 30.0f);
    EXPECT_EQ(session->getStatus(), "") << "a track strip has no grip";

    // An 8 px drag from the grip is long enough. On an empty tape it gives the error status
    // instead of starting a drag.
    drag(master, { 90.0f, 748.0f }, 8.0f);
    EXPECT_EQ(session->getStatus(), "The tape is empty.");
    EXPECT_TRUE(session->isStatusError());
}

TEST_F(ChannelStripTest, TheGripIsDimmedWhileTheTapeHoldsNoAudio)
{
    auto& strip = makeStrip(Kind::masterStrip);
    // (150, 739) lies inside the grip rectangle (18, 736, 144, 24).
    const juce::Colour plate(0xff3a342b);
    EXPECT_FALSE(closeColours(pixelAt(paintComponent(strip), 150, 739), plate, 3)) << "dimmed";

    showTape(tapeWith({ clipOf(constantTake(smallRate, 800, 0.5f)) }, smallRate));
    // No refresh follows showTape, so the grip's look must come from the session's tape at paint
    // time.
    EXPECT_PIXEL_NEAR(paintComponent(strip), 150, 739, plate, 3);
}
} // namespace
} // namespace wendloft::test
