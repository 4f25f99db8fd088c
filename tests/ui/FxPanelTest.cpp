// The pitch and slowed + reverb panel on a harness Session: its knobs write the track's mix
// through their laws, one undo step per gesture (joined within 700 ms on the same knob), the
// built-in and the user's presets, SAVE under a typed name, and a track that is gone.
#include "platform/FileLock.h"
#include "support/ChildWithoutRoot.h"
#include "support/MessageLoop.h"
#include "support/ScratchFolder.h"
#include "support/SessionHarness.h"
#include "support/TapeFixtures.h"
#include "ui/KnobUndoCases.h"
#include "ui/MenuProbe.h"
#include "ui/WidgetTestSupport.h"
#include "ui/panels/FxPanel.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace wendloft::test
{
namespace
{
using ui::FxPanel;

// Each test starts a harness session and shows a two-track demo tape; the helpers find controls by
// tooltip, caption or type and drive them as a user would.
class FxPanelTest : public SessionTest
{
protected:
    FxPanelTest()
    {
        startSession();
        // Both tracks hold the same four-second clip of a constant take, so only the names Lead
        // and Bed tell them apart.
        auto clip = clipOf(constantTake(smallRate, (int64_t) (4 * smallRate), 0.25f));
        clip.takeName = "Song";
        auto tape = tapeWith({ clip, clip }, smallRate);
        tape.tracks[0].name = "Lead";
        tape.tracks[1].name = "Bed";
        session->showDemoTape(tape, "Song", Session::View::simple);
    }

    // Uses at(), so a track index past the end throws instead of reading out of range.
    const TrackMix& mixOf(int track) const { return session->getTape().tracks.at((size_t) track).mix; }

    // Copies the track's current mix, lets fn edit the copy, and writes it back with one
    // setTrackMix call.
    void setMix(int track, const std::function<void(TrackMix&)>& fn)
    {
        TrackMix mix = mixOf(track);
        fn(mix);
        session->setTrackMix(track, mix);
    }

    // Returns the first direct child of the panel that is a Wanted and passes test; when none does
    // it throws, which fails the test instead of handing back a bad reference.
    template <typename Wanted>
    static Wanted& child(juce::Component& panel, const std::function<bool(Wanted&)>& test)
    {
        for (auto* c : panel.getChildren())
            if (auto* w = dynamic_cast<Wanted*>(c); w != nullptr && test(*w))
                return *w;
        throw std::runtime_error("no such control");
    }

    // The knob whose tooltip begins with that text.
    static ui::TapeKnob& knob(juce::Component& panel, const juce::String& tooltipStart)
    {
        // The first match wins, so a prefix shared by two knobs would pick whichever comes first
        // among the children.
        return child<ui::TapeKnob>(panel, [&](ui::TapeKnob& k) { return k.getTooltip().startsWith(tooltipStart); });
    }

    static juce::Button& key(juce::Component& panel, const juce::String& caption)
    {
        return child<juce::Button>(panel, [&](juce::Button& b) { return b.getButtonText() == caption; });
    }

    static juce::TextEditor& nameBox(juce::Component& panel)
    {
        return child<juce::TextEditor>(panel, [](juce::TextEditor&) { return true; });
    }

    // A drag of the knob to a position: button down, the move, button up.
    static void drag(ui::TapeKnob& k, double position)
    {
        // The mouseDown and mouseUp around changeTo make each drag one gesture, which the
        // undo-joining tests depend on.
        k.mouseDown(mouseEvent(k, { 20, 20 }, { 20, 20 }));
        k.changeTo(position);
        k.mouseUp(mouseEvent(k, { 20, 20 }, { 20, 20 }));
    }

    static void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

    size_t undoSteps() const { return SessionProbe::undoCount(*session); }

    // Names run from P0 upward and are all distinct, while speeds cycle through 0.50 to 0.99 in
    // steps of 0.01 every 50 presets; P1 gets 0.51, as the menu test expects.
    static std::vector<FxPreset> numbered(int count)
    {
        std::vector<FxPreset> presets;
        for (int i = 0; i < count; ++i)
        {
            FxPreset p;
            p.name = "P" + juce::String(i);
            p.speed = 0.5f + 0.01f * (float) (i % 50);
            presets.push_back(p);
        }
        return presets;
    }
};

TEST_F(FxPanelTest, EachKnobWritesItsFieldThroughItsLawAndShowsItsText)
{
    struct Case
    {
        const char* tooltip;
        double position;
        std::function<float(const TrackMix&)> field;
        double value;
        const char* text;
    };
    // Values must match to 1e-5, so each row pins a law. Pitch at 0.52 must give exactly +0.5 st,
    // not the 0.48 a straight line over -12 to +12 would. Speed runs linearly from 0.5 to 1 (0.7
    // gives 0.85). Decay at 0.5 gives the geometric mean of 0.4 and 12 s. The gap at 0.2 gives 6
    // ms, not the linear 30.
    const Case cases[] = {
        { "Pitch", 0.52, [](const TrackMix& m) { return m.pitch; }, 0.5, "+0.5 st" },
        { "Pitch", 0.5, [](const TrackMix& m) { return m.pitch; }, 0.0, "0.0 st" },
        { "Pitch", 0.3541, [](const TrackMix& m) { return m.pitch; }, -3.5, "-3.5 st" },
        { "Pitch", 1.0, [](const TrackMix& m) { return m.pitch; }, 12.0, "+12.0 st" },
        { "How fast", 0.7, [](const TrackMix& m) { return m.speed; }, 0.85, "85 %" },
        { "How fast", 0.0, [](const TrackMix& m) { return m.speed; }, 0.5, "50 %" },
        { "How much", 0.3, [](const TrackMix& m) { return m.reverb.mix; }, 0.3, "30 %" },
        { "How much", 0.004, [](const TrackMix& m) { return m.reverb.mix; }, 0.004, "OFF" },
        { "How much", 0.005, [](const TrackMix& m) { return m.reverb.mix; }, 0.005, "1 %" },
        { "The size", 0.25, [](const TrackMix& m) { return m.reverb.size; }, 0.25, "HALL" },
        { "The size", 0.2, [](const TrackMix& m) { return m.reverb.size; }, 0.2, "ROOM" },
        { "The size", 0.6, [](const TrackMix& m) { return m.reverb.size; }, 0.6, "CATHEDRAL" },
        { "How long", 0.0, [](const TrackMix& m) { return m.reverb.decay; }, 0.4, "0.4 s" },
        { "How long", 0.5, [](const TrackMix& m) { return m.reverb.decay; }, std::sqrt(0.4 * 12.0), "2.2 s" },
        { "How long", 1.0, [](const TrackMix& m) { return m.reverb.decay; }, 12.0, "12.0 s" },
        { "The gap", 0.2, [](const TrackMix& m) { return m.reverb.preDelay; }, 6.0, "6 ms" },
        { "The gap", 1.0, [](const TrackMix& m) { return m.reverb.preDelay; }, 150.0, "150 ms" },
        { "How quickly", 0.33, [](const TrackMix& m) { return m.reverb.damping; }, 0.33, "NATURAL" },
        { "How quickly", 0.66, [](const TrackMix& m) { return m.reverb.damping; }, 0.66, "DARK" },
        { "How quickly", 0.1, [](const TrackMix& m) { return m.reverb.damping; }, 0.1, "BRIGHT" },
        { "How wide", 0.049, [](const TrackMix& m) { return m.reverb.width; }, 0.049, "MONO" },
        { "How wide", 0.5, [](const TrackMix& m) { return m.reverb.width; }, 0.5, "50 %" },
    };
    // The panel edits track 1, so track 0 must stay at the default mix. The rows also pin where
    // the text changes: a reverb of 0.004 reads OFF but 0.005 already reads 1 %, and a width of
    // 0.049 reads MONO.
    FxPanel panel(*session, 1);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.tooltip) + " at " + std::to_string(c.position));
        auto& k = knob(panel, c.tooltip);
        drag(k, c.position);
        EXPECT_NEAR(c.field(mixOf(1)), c.value, 1e-5);
        EXPECT_EQ(k.valueText(k.getValue()), c.text);
    }
    EXPECT_EQ(mixOf(0), TrackMix {}) << "only the panel's track changes";
    // No row drives the low or high cut; after all the drags they are expected at 150 Hz and 9000
    // Hz.
    EXPECT_FLOAT_EQ(mixOf(1).reverb.lowCut, 150.0f);
    EXPECT_FLOAT_EQ(mixOf(1).reverb.highCut, 9000.0f);
}

TEST_F(FxPanelTest, TheKnobsShowTheTracksValuesAndASpeedBeyondTheKnobStaysItsOwn)
{
    // A speed of 1.5 and a gap of 180 ms lie past the top of their knobs. The knobs sit at full
    // travel, yet the speed text still reads 150 %, and opening the panel must not write clamped
    // values back.
    setMix(0, [](TrackMix& m) {
        m.speed = 1.5f;
        m.pitch = -3.5f;
        m.pitchKeepTempo = false;
        m.reverb.preDelay = 180.0f;
    });
    FxPanel panel(*session, 0);
    auto& speed = knob(panel, "How fast");
    EXPECT_DOUBLE_EQ(speed.proportion(), 1.0);
    EXPECT_EQ(speed.valueText(speed.getValue()), "150 %");
    EXPECT_EQ(knob(panel, "Pitch").valueText(knob(panel, "Pitch").getValue()), "-3.5 st");
    EXPECT_DOUBLE_EQ(knob(panel, "The gap").proportion(), 1.0);
    EXPECT_FALSE(key(panel, "Keep timing").getToggleState());
    EXPECT_EQ(undoSteps(), 0u) << "opening the panel writes nothing";
}

TEST_F(FxPanelTest, DragsOnOneKnobWithin700msJoinOneUndoStep)
{
    FxPanel panel(*session, 0);
    auto& speed = knob(panel, "How fast");
    // The second drag comes 300 ms after the first, inside the 700 ms window, so both join one
    // undo step and a single undo returns the speed to 1.0.
    drag(speed, 0.8);
    pause(300);
    drag(speed, 0.6);
    EXPECT_EQ(undoSteps(), 1u);
    session->undo();
    EXPECT_FLOAT_EQ(mixOf(0).speed, 1.0f) << "both drags undone together";

    // At 800 ms apart each drag is its own step, so undoing leaves the first drag's position of
    // 0.8, which the speed law maps to 0.9.
    pause(800);
    drag(speed, 0.8);
    pause(800);
    drag(speed, 0.6);
    EXPECT_EQ(undoSteps(), 2u);
    session->undo();
    EXPECT_FLOAT_EQ(mixOf(0).speed, 0.9f) << "only the second drag undone";
}

TEST_F(FxPanelTest, AnotherKnobOrADoubleClickAfterwardsMakesItsOwnStep)
{
    FxPanel panel(*session, 0);
    drag(knob(panel, "How fast"), 0.7);
    // Moving a different knob starts a new step even at once, so undo removes only the reverb and
    // leaves the speed at 0.85.
    drag(knob(panel, "How much"), 0.3);
    EXPECT_EQ(undoSteps(), 2u);
    session->undo();
    EXPECT_FLOAT_EQ(mixOf(0).reverb.mix, 0.0f);
    EXPECT_FLOAT_EQ(mixOf(0).speed, 0.85f);

    auto& speed = knob(panel, "How fast");
    // A double-click, with a click count of 2, resets the speed to 100 %.
    speed.mouseDoubleClick(mouseEvent(speed, { 20, 20 }, { 20, 20 }, juce::ModifierKeys::leftButtonModifier, 2));
    EXPECT_FLOAT_EQ(mixOf(0).speed, 1.0f) << "a double-click restores 100 %";
    EXPECT_EQ(undoSteps(), 2u);
}

TEST_F(FxPanelTest, EachKnobGestureIsOneUndoStepJoinedWithin700msOnlyOntoItsOwnNewestStep)
{
    std::unique_ptr<FxPanel> panel;
    // A fake time in milliseconds that checkKnobUndoSteps advances; each panel's clock reads it by
    // reference, so the check needs no real waiting.
    double nowMs = 10000.0;
    for (const char* tooltip : { "Pitch", "How fast", "How much" })
    {
        SCOPED_TRACE(tooltip);
        KnobOwnerUnderTest owner;
        // Hands the helper a knob on a fresh panel whenever it asks. The previous panel is
        // destroyed first, and track 0's mix is reset to known non-default pitch, speed and
        // reverb, so every run starts from the same values.
        owner.freshKnob = [&, tooltip]() -> ui::TapeKnob& {
            panel.reset();
            auto tape = session->getTape();
            tape.tracks[0].mix = {};
            tape.tracks[0].mix.pitch = -3.0f;
            tape.tracks[0].mix.speed = 0.85f;
            tape.tracks[0].mix.reverb.mix = 0.4f;
            session->showDemoTape(tape, "Song", Session::View::simple);
            panel = std::make_unique<FxPanel>(*session, 0);
            panel->clock = [&nowMs] { return nowMs; };
            return knob(*panel, tooltip);
        };
        // A mute toggle wrapped in its own gesture, so the helper can check that a knob gesture
        // never joins onto a step that is not its own newest one.
        owner.anotherCommand = [this] {
            // The track header's M: one step of its own.
            session->beginEditGesture();
            setMix(0, [](TrackMix& mix) { mix.mute = ! mix.mute; });
            session->endEditGesture();
        };
        checkKnobUndoSteps(*session, nowMs, owner);
    }
}

TEST_F(FxPanelTest, KeepTimingIsOneUndoStepPerClick)
{
    FxPanel panel(*session, 0);
    auto& keep = key(panel, "Keep timing");
    EXPECT_TRUE(keep.getToggleState());
    // triggerClick only posts the click, so the messages run until the mix flips; the one click
    // must make exactly one undo step.
    keep.triggerClick();
    runMessagesUntil([&] { return ! mixOf(0).pitchKeepTempo; }, 5000);
    EXPECT_FALSE(mixOf(0).pitchKeepTempo);
    EXPECT_EQ(undoSteps(), 1u);
}

TEST_F(FxPanelTest, BuiltInPresetsSetSpeedAndHallAndKeepTheRest)
{
    // These fields are not set by the built-in presets. The checks below expect width, volume and
    // low cut to survive each preset, while pitch returns to 0 and Keep timing comes back on.
    setMix(0, [](TrackMix& m) {
        m.reverb.width = 0.3f;
        m.pitch = 2.0f;
        m.pitchKeepTempo = false;
        m.volume = -4.0f;
        m.reverb.lowCut = 300.0f;
    });
    FxPanel panel(*session, 0);
    const auto before = undoSteps();
    struct Case
    {
        const char* key;
        float speed, reverb, size, decay, preDelay, damping;
        const char* status;
    };
    const Case cases[] = {
        { "HEAVY", 0.78f, 0.42f, 0.95f, 5.5f, 45.0f, 0.4f, "heavy: 78 % speed, 42 % reverb. SAVE writes it this way." },
        { "CLASSIC", 0.85f, 0.3f, 0.8f, 3.8f, 35.0f, 0.5f, "classic: 85 % speed, 30 % reverb. SAVE writes it this way." },
        { "SUBTLE", 0.92f, 0.2f, 0.65f, 2.6f, 25.0f, 0.55f, "subtle: 92 % speed, 20 % reverb. SAVE writes it this way." },
        { "OFF", 1.0f, 0.0f, 0.7f, 3.5f, 30.0f, 0.5f, "Back to full speed, no reverb." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.key);
        key(panel, c.key).triggerClick();
        // The preset button acts through the message loop, so the test waits until the status line
        // shows that preset's text.
        runMessagesUntil([&] { return session->getStatus() == c.status; }, 5000);
        EXPECT_EQ(session->getStatus(), c.status);
        const auto& m = mixOf(0);
        EXPECT_FLOAT_EQ(m.speed, c.speed);
        EXPECT_FLOAT_EQ(m.reverb.mix, c.reverb);
        EXPECT_FLOAT_EQ(m.reverb.size, c.size);
        EXPECT_FLOAT_EQ(m.reverb.decay, c.decay);
        EXPECT_FLOAT_EQ(m.reverb.preDelay, c.preDelay);
        EXPECT_FLOAT_EQ(m.reverb.damping, c.damping);
        EXPECT_FLOAT_EQ(m.pitch, 0.0f);
        EXPECT_TRUE(m.pitchKeepTempo);
        EXPECT_FLOAT_EQ(m.reverb.width, 0.3f);
        EXPECT_FLOAT_EQ(m.volume, -4.0f);
        EXPECT_FLOAT_EQ(m.reverb.lowCut, 300.0f);
        EXPECT_DOUBLE_EQ(knob(panel, "How fast").getValue(), (double) c.speed) << "the knobs show the preset";
        EXPECT_TRUE(key(panel, "Keep timing").getToggleState());
    }
    // Four buttons make four steps, counted from the number taken just before the first preset.
    EXPECT_EQ(undoSteps(), before + 4) << "one step per preset";
}

TEST_F(FxPanelTest, MyPresetsMenuListsTicksAndOffersDeletion)
{
    // With no presets the menu has only the prompt line.
    EXPECT_EQ(menuLines(FxPanel::presetsMenu({}, {})),
              std::vector<std::string> { "- 1000 None yet: set the knobs, type a name, press SAVE" });

    auto presets = numbered(2);
    presets[0].reverb.mix = 0.3f;
    presets[0].speed = 0.85f;
    // The mix is exactly P1 applied to a default mix, so only P1 carries the tick [x]. The apply
    // items take ids 1 and 2, and the Delete submenu follows with 3 and 4.
    const TrackMix mix = presets[1].appliedTo({});
    EXPECT_EQ(menuLines(FxPanel::presetsMenu(presets, mix)),
              (std::vector<std::string> { "1 P0   (85 % speed, 30 % reverb)", "2 P1   (51 % speed, 0 % reverb) [x]", "---",
                                          "> Delete", "  3 P0", "  4 P1" }));
}

TEST_F(FxPanelTest, ChoosingAPresetAppliesItAsOneStepAndDeleteRemovesIt)
{
    FxPreset night;
    night.name = "Night Drive";
    night.speed = 0.8f;
    night.pitch = -1.5f;
    night.reverb.mix = 0.35f;
    night.reverb.width = 0.4f;
    saveFxPreset(session->getSettings(), night);
    FxPreset day = night;
    day.name = "Day";
    saveFxPreset(session->getSettings(), day);

    FxPanel panel(*session, 0);
    const auto shown = panel.presetsToShow();
    ASSERT_EQ(shown.size(), 2u);
    // applyId(0) picks the first preset shown. It must set the mix to match, make one undo step,
    // copy the name into the box and move the width knob.
    panel.presetChosen(FxPanel::applyId(0), shown);
    EXPECT_TRUE(night.matches(mixOf(0)));
    EXPECT_EQ(undoSteps(), 1u);
    EXPECT_EQ(nameBox(panel).getText(), "Night Drive");
    EXPECT_EQ(session->getStatus(), "Night Drive: 80 % speed, 35 % reverb. SAVE writes it this way.");
    EXPECT_DOUBLE_EQ(knob(panel, "How wide").getValue(), 0.4f);

    // deleteId takes the index and the number shown; with 2 shown, index 0 removes Night Drive and
    // leaves Day.
    panel.presetChosen(FxPanel::deleteId(0, 2), shown);
    EXPECT_EQ(session->getStatus(), "Deleted the preset \"Night Drive\".");
    const auto left = loadFxPresets(session->getSettings());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].name, "Day");

    // Ids that name no item (0, a negative one, one past the end, the prompt's id) must change
    // neither the stored presets nor the undo history.
    for (const int nothing : { 0, -1, 5, FxPanel::noPresetsId })
        panel.presetChosen(nothing, shown);
    EXPECT_EQ(loadFxPresets(session->getSettings()).size(), 1u);
    EXPECT_EQ(undoSteps(), 1u);
}

TEST_F(FxPanelTest, WithThousandsOfPresetsChoosingOneNeverDeletesAnother)
{
    // 2500 presets give 2500 apply items and 2500 delete items; all 5000 ids must differ, so the
    // two ranges may not overlap at any count.
    const auto presets = numbered(2500);
    std::set<int> ids;
    int items = 0;
    const auto menu = FxPanel::presetsMenu(presets, {});
    for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();)
        if (const auto id = it.getItem().itemID; id != 0)
        {
            ids.insert(id);
            ++items;
        }
    EXPECT_EQ(items, 5000);
    EXPECT_EQ((int) ids.size(), 5000) << "every item has an id of its own";

    // Id 2001 once also deleted preset 1.
    saveFxPreset(session->getSettings(), presets[1]);
    // Only P1 and P2000 are stored; applying P2000 must leave both in place and set the mix to
    // match it.
    saveFxPreset(session->getSettings(), presets[2000]);
    FxPanel panel(*session, 0);
    panel.presetChosen(FxPanel::applyId(2000), presets);
    EXPECT_EQ(loadFxPresets(session->getSettings()).size(), 2u);
    EXPECT_TRUE(presets[2000].matches(mixOf(0)));
    // Deleting the last of the 2500 shown puts P2499 in the status line.
    panel.presetChosen(FxPanel::deleteId(2499, 2500), presets);
    EXPECT_EQ(session->getStatus(), "Deleted the preset \"P2499\".");
}

TEST_F(FxPanelTest, ADamagedPresetListShowsNoneAndSaysSo)
{
    // A truncated JSON array cannot be read, so the panel lists nothing and says why in the status
    // line.
    session->getSettings().setValue("fxPresets", "[{\"name\": \"Tape\", \"speed\": 0.8");
    FxPanel panel(*session, 0);
    EXPECT_TRUE(panel.presetsToShow().empty());
    EXPECT_EQ(session->getStatus(),
              "Your presets in the settings file cannot be read, so none are listed. SAVE starts a new list.");
}

TEST_F(FxPanelTest, SaveStoresTheSoundUnderTheTypedName)
{
    setMix(0, [](TrackMix& m) {
        m.speed = 0.85f;
        m.reverb.mix = 0.3f;
    });
    FxPanel panel(*session, 0);
    auto& box = nameBox(panel);
    EXPECT_EQ(box.getTextToShowWhenEmpty(), "Name this sound");

    // With the box empty, SAVE only asks for a name and stores nothing.
    key(panel, "SAVE").triggerClick();
    runMessagesUntil([&] { return session->getStatus().startsWith("Type"); }, 5000);
    EXPECT_EQ(session->getStatus(), "Type a name for this sound in the box, then press SAVE.");
    EXPECT_TRUE(loadFxPresets(session->getSettings()).empty());

    // The spaces around the name are trimmed, and the case of its letters is kept.
    box.setText("  night drive ", false);
    key(panel, "SAVE").triggerClick();
    runMessagesUntil([&] { return session->getStatus().startsWith("Saved"); }, 5000);
    EXPECT_EQ(session->getStatus(), "Saved the preset \"night drive\". It is under MY PRESETS, for any take.");

    // Return in the box saves too; the same name in other letters replaces the preset.
    box.setText("Night Drive", false);
    // Names match regardless of case, so this replaces the earlier preset and the stored name
    // takes the new spelling; one preset remains, and it matches the track's mix.
    box.keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    runMessagesUntil([&] { return session->getStatus().startsWith("Saved over"); }, 5000);
    EXPECT_EQ(session->getStatus(), "Saved over the preset \"Night Drive\". It is under MY PRESETS, for any take.");
    const auto stored = loadFxPresets(session->getSettings());
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].name, "Night Drive");
    EXPECT_TRUE(stored[0].matches(mixOf(0)));
}

// Where the settings file cannot be written, a saved preset stays under MY PRESETS for the
// session and the status line says why, each time: no "Saved" hides that it is gone at quit. The
// Session runs as a user who is not root, in a child process (root may write anywhere), over a
// folder that user may read but not write.
TEST_F(FxPanelTest, APresetThatCannotBeWrittenIsKeptForTheSessionAndTheStatusSaysWhy)
{
    ScratchFolder scratch;
    // 0755 lets the other user reach the scratch folder; 0555 on the settings folder lets that
    // user read it but not write there.
    ASSERT_EQ(::chmod(scratch.folder.getFullPathName().toRawUTF8(), 0755), 0) << "reachable for the other user";
    const auto folder = scratch.file("settings");
    ASSERT_TRUE(folder.createDirectory());
    ASSERT_EQ(::chmod(folder.getFullPathName().toRawUTF8(), 0555), 0);
    const auto settings = folder.getChildFile("test.settings");

    // Two saves in a row, each after resetting the status, so each line records that save's own
    // message and whether it was flagged as an error.
    const auto seen = runInChildWithoutRoot([&] {
        auto running = makeSession(rig, settings);
        running->showDemoTape(tapeWith({ clipOf(constantTake(smallRate, (int64_t) smallRate, 0.25f)) }, smallRate),
                              "Song", Session::View::simple);
        FxPanel panel(*running, 0);
        juce::StringArray lines;
        for (const auto* name : { "night drive", "day trip" })
        {
            running->setStatus("Loaded a song.", false);
            nameBox(panel).setText(name, false);
            key(panel, "SAVE").triggerClick();
            runMessagesUntil([&] { return ! running->getStatus().startsWith("Loaded"); }, 5000);
            lines.add(running->getStatus() + (running->isStatusError() ? " (as an error)" : ""));
        }
        for (const auto& preset : loadFxPresets(running->getSettings()))
            lines.add(preset.name);
        return lines.joinIntoString("\n");
    });
    // No value means the child did not finish on its own.
    ASSERT_TRUE(seen.has_value()) << "the child quit by itself";

    const auto problem = "The settings file " + settings.getFullPathName()
                         + " could not be written (Permission denied), so changes to the settings are kept only "
                           "until Wendloft quits. (as an error)";
    // Both saves report the same error, yet both presets are listed afterwards, and no settings
    // file was made.
    const juce::StringArray expected { problem, problem, juce::String("night drive"), juce::String("day trip") };
    EXPECT_EQ(seen->toStdString(), expected.joinIntoString("\n").toStdString());
    EXPECT_FALSE(settings.exists());
}

// A preset whose write the settings file itself stops stays under MY PRESETS for the session,
// and the status line says so as for a folder that cannot be written, never "Saved".
TEST_F(FxPanelTest, APresetTheSettingsPathKeepsFromTheFileIsKeptForTheSessionAndTheStatusSaysWhy)
{
    enum class Path
    {
        linksInACircle,
        folder,
        lockedByAnotherWindow
    };
    struct Case
    {
        const char* what;
        Path path;
        const char* reason;
    };
    // Each case stops the write at the settings path itself: two links pointing at each other, a
    // folder where the file should be, or a lock file held by another FileLock.
    const Case cases[] = {
        { "links that cannot be followed", Path::linksInACircle, "it is a link that leads round in a circle of links" },
        { "a folder in the file's place", Path::folder, "it is not a regular file" },
        { "another window holds the lock for longer than the save waits", Path::lockedByAnotherWindow,
          "another Wendloft window kept it locked" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ScratchFolder scratch;
        const auto settings = scratch.file("test.settings");
        // Stays null except in the lock case, where it holds the lock for the whole case.
        std::unique_ptr<platform::FileLock> otherWindow;
        switch (c.path)
        {
            case Path::linksInACircle:
                ASSERT_EQ(::symlink("other.settings", settings.getFullPathName().toRawUTF8()), 0);
                ASSERT_EQ(::symlink("test.settings", scratch.file("other.settings").getFullPathName().toRawUTF8()), 0);
                break;
            case Path::folder:
                ASSERT_TRUE(settings.createDirectory());
                break;
            case Path::lockedByAnotherWindow:
                otherWindow = std::make_unique<platform::FileLock>(scratch.file("test.settings.lock"), 0);
                ASSERT_TRUE(otherWindow->isLocked());
                break;
        }

        auto running = makeSession(rig, settings);
        running->showDemoTape(tapeWith({ clipOf(constantTake(smallRate, (int64_t) smallRate, 0.25f)) }, smallRate),
                              "Song", Session::View::simple);
        FxPanel panel(*running, 0);
        running->setStatus("Loaded a song.", false);
        nameBox(panel).setText("night drive", false);
        key(panel, "SAVE").triggerClick();
        // Waits up to 10 s, longer than elsewhere, because in the locked case the save first waits
        // for the lock.
        runMessagesUntil([&] { return ! running->getStatus().startsWith("Loaded"); }, 10000);

        EXPECT_EQ(running->getStatus(), "The settings file " + settings.getFullPathName() + " could not be written ("
                                            + c.reason + "), so changes to the settings are kept only until Wendloft quits.");
        EXPECT_TRUE(running->isStatusError());
        const auto kept = loadFxPresets(running->getSettings());
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(kept[0].name, "night drive");
        // In all three cases there is no regular file at the path: a link loop, a folder, or
        // nothing at all.
        EXPECT_FALSE(settings.existsAsFile());
        // Ends the session before the next case builds another one over a new scratch folder.
        running.reset();
    }
}

TEST_F(FxPanelTest, TheNameBoxRefusesAFortyFirstCharacter)
{
    FxPanel panel(*session, 0);
    auto& box = nameBox(panel);
    // 41 characters are inserted at once, and the box accepts only 40.
    box.insertTextAtCaret(juce::String::repeatedString("x", 41));
    EXPECT_EQ(box.getText().length(), 40);
}

TEST_F(FxPanelTest, ATrackThatIsGoneIsNeitherReadNorWritten)
{
    // Track 5 does not exist on the two-track tape. Every control is used, yet no mix changes, no
    // undo step appears and nothing is saved; only the status line still shows the preset's text.
    FxPanel panel(*session, 5);
    const TrackMix first = mixOf(0), second = mixOf(1);
    drag(knob(panel, "How fast"), 0.2);
    key(panel, "Keep timing").triggerClick();
    key(panel, "CLASSIC").triggerClick();
    runMessagesUntil([&] { return session->getStatus().startsWith("classic"); }, 5000);
    EXPECT_EQ(session->getStatus(), "classic: 85 % speed, 30 % reverb. SAVE writes it this way.");
    nameBox(panel).setText("Gone", false);
    key(panel, "SAVE").triggerClick();
    panel.presetChosen(FxPanel::applyId(0), { FxPreset::of("x", {}) });
    // Runs messages for 50 ms with no stop condition, so work posted by the clicks has had its
    // chance to land before the checks.
    runMessagesUntil([] { return false; }, 50);
    EXPECT_EQ(mixOf(0), first);
    EXPECT_EQ(mixOf(1), second);
    EXPECT_EQ(undoSteps(), 0u);
    EXPECT_TRUE(loadFxPresets(session->getSettings()).empty());
    EXPECT_EQ(panel.title(), "PITCH / SLOWED + REVERB");
}

TEST_F(FxPanelTest, TheTitleNamesTheTrackInTheAdvancedView)
{
    // In the simple view the title carries no track name, and trackFor gives 0.
    EXPECT_EQ(FxPanel(*session, 1).title(), "PITCH / SLOWED + REVERB");
    EXPECT_EQ(FxPanel::trackFor(*session), 0);
    session->setView(Session::View::advanced);
    session->selectTrack(1);
    EXPECT_EQ(FxPanel::trackFor(*session), 1) << "the openers pass the selected track";
    EXPECT_EQ(FxPanel(*session, 1).title(), "PITCH / SLOWED + REVERB  -  Bed");
    // In the advanced view the track's name follows a dash; an index past the end still adds the
    // dash, with an empty name.
    EXPECT_EQ(FxPanel(*session, 7).title(), "PITCH / SLOWED + REVERB  -  ");
}

TEST_F(FxPanelTest, APointerRestingOnEachControlShowsItsTip)
{
    FxPanel panel(*session, 0);
    panel.setVisible(true);
    // The centre of each control in the panel's layout, and the tip shown there.
    const std::pair<juce::Point<int>, const char*> spots[] = {
        { { 368, 235 }, "Pitch in semitones, -12 to +12. Double-click: original pitch. Keep timing preserves clip "
                        "length; untick for tape-style pitch and speed together." },
        { { 361, 291 }, "Change pitch without changing playback speed or clip length. Untick for tape-style pitch "
                        "and speed together." },
        { { 76, 140 }, "How fast the take plays: 85 % is the classic slowed sound. The pitch drops with it, as on "
                       "tape. Double-click: 100 %." },
        { { 76, 252 }, "How much of the sound is hall. 20-40 % is the usual range. Double-click: off." },
        { { 196, 135 }, "The size of the hall" },
        { { 282, 135 }, "How long the hall rings on" },
        { { 368, 135 }, "The gap before the hall answers - more keeps the words clear" },
        { { 196, 235 }, "How quickly the highs die away in the tail - darker is warmer" },
        { { 282, 235 }, "How wide the hall spreads, mono to full stereo" },
        { { 62, 57 }, "Full speed, no reverb" },
        { { 160, 57 }, "92 % speed, 20 % reverb" },
        { { 258, 57 }, "85 % speed, 30 % reverb - the usual slowed + reverb edit" },
        { { 356, 57 }, "78 % speed, 42 % reverb, a bigger hall" },
        { { 72, 323 }, "Your own presets: choose one, or delete one" },
        { { 359, 323 }, "Keeps these settings under the name in the box, for any take (the same name replaces it)" },
    };
    // The points are fixed positions in the panel's design layout, so moving a control means
    // updating its point here. Each point must land on a component whose hover tip is the text
    // given.
    for (const auto& [at, tip] : spots)
    {
        auto* under = panel.getComponentAt(at);
        ASSERT_NE(under, nullptr) << at.toString();
        EXPECT_EQ(tipShownOnHover(*under), juce::String(tip)) << at.toString();
    }
}

TEST_F(FxPanelTest, PaintsAtItsDesignSize)
{
    FxPanel panel(*session, 0);
    // The panel sizes itself to 420 by 372 on construction, and SAVE and the pitch knob sit at
    // fixed places in that layout.
    EXPECT_EQ(panel.getBounds(), juce::Rectangle<int>(0, 0, 420, 372));
    EXPECT_EQ(key(panel, "SAVE").getBounds(), juce::Rectangle<int>(314, 310, 90, 26));
    EXPECT_EQ(knob(panel, "Pitch").getBounds(), juce::Rectangle<int>(341, 208, 54, 54));
    // A snapshot of the whole panel runs its paint code; the test checks only that the image is
    // valid.
    const auto image = panel.createComponentSnapshot(panel.getLocalBounds());
    EXPECT_TRUE(image.isValid());
}
} // namespace
} // namespace wendloft::test
