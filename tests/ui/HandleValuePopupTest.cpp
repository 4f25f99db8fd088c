// The handle value popup: reading the handle's value, typed speeds and durations (good, out
// of range, nonsense), Reset, fades cut to the room they have, one undo step per change, and
// an inert panel after the document changed under it.
#include "WaveformFixture.h"

#include "ui/look/HandleValuePopup.h"

namespace wendloft::test
{
namespace
{

// Fixture: one track holds a constant take of 8000 frames with a 1000-frame fade-out. Since 1000
// frames is 125 ms, the take lasts one second and a millisecond is 8 frames.
class HandlePopup : public WaveformTest
{
protected:
    HandlePopup()
    {
        auto tape = tapeOf({ constantTake(smallRate, 8000, 0.5f) }, smallRate);
        tape.tracks[0].edit.fadeOut = 1000;
        show(tape);
    }

    // Finds a panel child by component ID and type; a missing ID or a different type throws,
    // failing the test with the ID named instead of dereferencing null.
    template <typename Control>
    static Control& control(ui::WaveformSettings& panel, const juce::String& id)
    {
        auto* child = dynamic_cast<Control*>(panel.findChildWithID(id));
        if (child == nullptr)
            throw std::runtime_error(("no control " + id).toStdString());
        return *child;
    }

    // Sets the text without notifying and then calls the Return handler directly, which is where
    // the editor commits what was typed.
    static void type(ui::WaveformSettings& panel, const juce::String& id, const juce::String& text)
    {
        auto& editor = control<juce::TextEditor>(panel, id);
        editor.setText(text, false);
        editor.onReturnKey();
    }

    float clipSpeed() const { return session->getClip(0, 0).playback.speed; }
};

TEST_F(HandlePopup, TypedSpeedsAreLimitedAndNonsenseIsRefused)
{
    auto& view = singleView();
    auto panel = view.createHandleSettings(Target::clipPitch);
    ASSERT_NE(panel, nullptr);
    // 300 pixels tall for the pitch handle, against 190 for a fade and 150 for volume in the tests
    // below.
    EXPECT_EQ(panel->getHeight(), 300);
    // Speed shows as a percentage with two decimals and duration in seconds with four; 8000 frames
    // at speed 1 gives 1.0000.
    EXPECT_EQ(control<juce::TextEditor>(*panel, "clip-speed").getText(), "100.00");
    EXPECT_EQ(control<juce::TextEditor>(*panel, "clip-duration").getText(), "1.0000");

    struct Case
    {
        const char* typed;
        float speed;
        const char* shown;
    };
    // Each case starts from the one before: 20 is raised to the 50 floor, 500 is lowered to the
    // 200 ceiling, and 0, empty and non-numeric text are refused, leaving 2.0 and restoring its
    // text.
    const Case cases[] = {
        { "150", 1.5f, "150.00" }, { "20", 0.5f, "50.00" },  { "500", 2.0f, "200.00" },
        { "0", 2.0f, "200.00" },   { "", 2.0f, "200.00" },   { "abc", 2.0f, "200.00" },
    };
    for (const auto& c : cases)
    {
        type(*panel, "clip-speed", c.typed);
        EXPECT_FLOAT_EQ(clipSpeed(), c.speed) << c.typed;
        EXPECT_EQ(control<juce::TextEditor>(*panel, "clip-speed").getText(), c.shown) << c.typed;
    }
    // Only 150, 20 and 500 changed the speed, so there are three steps.
    EXPECT_EQ(undoSteps(), 3u) << "one step per accepted value";
}

TEST_F(HandlePopup, TypedDurationSetsTheSpeedWithinItsLimit)
{
    auto& view = singleView();
    auto panel = view.createHandleSettings(Target::clipPitch);
    // Duration and speed are inverse: 1.25 seconds of a one-second take is speed 1 / 1.25 = 0.8.
    type(*panel, "clip-duration", "1.25");
    EXPECT_FLOAT_EQ(clipSpeed(), 0.8f);
    // 2.5 seconds would need speed 0.4, below the 0.5 floor.
    type(*panel, "clip-duration", "2.5");
    EXPECT_FLOAT_EQ(clipSpeed(), 0.5f) << "twice as long halves the speed again, at the Session's limit";
    type(*panel, "clip-duration", "64");
    EXPECT_FLOAT_EQ(clipSpeed(), 0.5f) << "the Session's limit";
    // A negative duration is refused and the speed stays where it was.
    type(*panel, "clip-duration", "-3");
    EXPECT_FLOAT_EQ(clipSpeed(), 0.5f);
}

TEST_F(HandlePopup, ResetPutsPitchSpeedAndTimingBackInOneStep)
{
    auto& view = singleView();
    auto panel = view.createHandleSettings(Target::clipPitch);
    // Pitch, keep-tempo and speed are each changed through their own control, so Reset has three
    // values to restore.
    control<juce::Slider>(*panel, "handle-value").setValue(5.0, juce::sendNotificationSync);
    control<juce::ToggleButton>(*panel, "keep-tempo").setToggleState(false, juce::sendNotificationSync);
    EXPECT_FALSE(session->getClip(0, 0).playback.keepTempo);
    type(*panel, "clip-speed", "120");
    const auto steps = undoSteps();
    control<juce::TextButton>(*panel, "handle-reset").onClick();
    const auto playback = session->getClip(0, 0).playback;
    EXPECT_EQ(playback.pitch, 0.0f);
    EXPECT_EQ(playback.speed, 1.0f);
    EXPECT_TRUE(playback.keepTempo);
    // All three values come back in a single undo step.
    EXPECT_EQ(undoSteps(), steps + 1);
}

TEST_F(HandlePopup, FadeLongerThanTheRoomIsCut)
{
    auto& view = singleView();
    auto panel = view.createHandleSettings(Target::fadeIn);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->getHeight(), 190);
    auto& slider = control<juce::Slider>(*panel, "handle-value");
    // The slider works in milliseconds up to 1000, the whole one-second take.
    EXPECT_DOUBLE_EQ(slider.getMaximum(), 1000.0);
    slider.setValue(937.5, juce::sendNotificationSync); // 7500 frames
    // The fade-out already holds 1000 of the 8000 frames, so the fade-in is cut to 7000 frames,
    // which is 875 ms.
    EXPECT_EQ(session->getEdit().fadeIn, 7000);
    EXPECT_DOUBLE_EQ(panel->getValues().value, 875.0) << "the panel shows what the document holds";
    // Item ID 4 of the shape box selects the exponential shape.
    control<juce::ComboBox>(*panel, "fade-shape").setSelectedId(4, juce::sendNotificationSync);
    EXPECT_EQ(session->getEdit().fadeInShape, FadeShape::exponential);
    // One step for the fade length and one for its shape.
    EXPECT_EQ(undoSteps(), 2u);
}

TEST_F(HandlePopup, SliderDragIsOneUndoStep)
{
    auto& view = singleView();
    auto panel = view.createHandleSettings(Target::clipVolume);
    EXPECT_EQ(panel->getHeight(), 150);
    auto& slider = control<juce::Slider>(*panel, "handle-value");
    // Between onDragStart and onDragEnd the fifteen values from -60 to 24 dB in steps of 6 make
    // one undo step, ending on the last value, 24.
    slider.onDragStart();
    for (double db = -60.0; db <= 24.0; db += 6.0)
        slider.setValue(db, juce::sendNotificationSync);
    slider.onDragEnd();
    EXPECT_FLOAT_EQ(session->getEdit().gain, 24.0f);
    EXPECT_EQ(undoSteps(), 1u);
}

TEST_F(HandlePopup, PanelIsInertAfterAnUndo)
{
    auto& view = singleView();
    auto panel = view.createHandleSettings(Target::clipVolume);
    auto& slider = control<juce::Slider>(*panel, "handle-value");
    slider.setValue(-6.0, juce::sendNotificationSync);
    // After the undo the slider must change nothing, and the panel keeps showing its opening
    // value.
    session->undo();
    slider.setValue(-12.0, juce::sendNotificationSync);
    EXPECT_EQ(session->getEdit().gain, 0.0f);
    EXPECT_DOUBLE_EQ(panel->getValues().value, 0.0) << "its opening value";
}

TEST_F(HandlePopup, PanelIsInertOnANewTapeAtTheOldAddress)
{
    auto& view = singleView();
    auto panel = view.createHandleSettings(Target::clipVolume);
    const auto* address = &session->getTape();
    // The new tape sits at the same address, so the panel has to tell it apart by more than its
    // address.
    SessionProbe::newTapeInPlace(*session, session->getTape()); // the same take, as after an undo
    ASSERT_EQ(&session->getTape(), address);
    control<juce::Slider>(*panel, "handle-value").setValue(-12.0, juce::sendNotificationSync);
    EXPECT_EQ(session->getEdit().gain, 0.0f);
    EXPECT_EQ(undoSteps(), 0u);
}

TEST_F(HandlePopup, SelectionVolumeMakesNoUndoStep)
{
    auto& view = singleView();
    // Selection from frame 2000 to 4000; changing its preview gain must make no undo step.
    session->setSelection({ 2000, 4000 });
    auto panel = view.createHandleSettings(Target::previewGain);
    control<juce::Slider>(*panel, "handle-value").setValue(-3.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(session->getSelectionPreview().gainDb, -3.0f);
    EXPECT_EQ(undoSteps(), 0u);
}

// What the user types into the slider's own value box arrives as the box's new text.
void typeIntoValueBox(ui::WaveformSettings& panel, const juce::String& text)
{
    // The slider's Label child is its value box; the text is set with a synchronous notification,
    // so the slider has handled it before this returns.
    auto& slider = *dynamic_cast<juce::Slider*>(panel.findChildWithID("handle-value"));
    for (auto* child : slider.getChildren())
        if (auto* box = dynamic_cast<juce::Label*>(child))
            return box->setText(text, juce::sendNotificationSync);
    // Reached only when no child of the slider is a Label.
    FAIL() << "the slider has no value box";
}

TEST_F(HandlePopup, ValueBoxTextThatIsNotANumberKeepsTheValue)
{
    struct Case
    {
        Target target;
        const char* typed;
        double stored; // gain in dB, pitch in semitones or fade-out frames, after typing
    };
    // Each handle starts at 0 dB, 0 st or a fade-out of 1000 frames (125 ms).
    const Case cases[] = {
        { Target::clipVolume, "-6", -6.0 },      { Target::clipVolume, "abc", -6.0 },
        { Target::clipVolume, "", -6.0 },        { Target::clipVolume, "+2.5 dB", 2.5 },
        { Target::clipVolume, "1.2.3", 2.5 },    { Target::clipPitch, "3 st", 3.0 },
        { Target::clipPitch, "abc", 3.0 },       { Target::clipPitch, "-", 3.0 },
        { Target::clipPitch, "-1.5", -1.5 },     { Target::fadeOut, "abc", 1000.0 },
        { Target::fadeOut, "12 seconds", 1000.0 }, { Target::fadeOut, "50ms", 400.0 },
    };
    // Reads the stored value for a target in the units the cases use.
    const auto stored = [this](Target target) {
        const auto& clip = session->getClip(0, 0);
        if (target == Target::clipVolume)
            return (double) clip.edit.gain;
        if (target == Target::clipPitch)
            return (double) clip.playback.pitch;
        return (double) clip.edit.fadeOut;
    };
    auto& view = singleView();
    std::unique_ptr<ui::WaveformSettings> panel;
    Target shown = Target::none;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.typed);
        // A panel is made only when the target changes, so cases on the same handle share a panel
        // and each starts from the value the case before left.
        if (c.target != shown)
            panel = view.createHandleSettings(shown = c.target);
        const double before = stored(c.target);
        const auto steps = undoSteps();
        typeIntoValueBox(*panel, c.typed);
        EXPECT_DOUBLE_EQ(stored(c.target), c.stored);
        // A step is expected exactly when the stored value moved; "50ms" becomes 50 × 8 = 400
        // frames, while "12 seconds" leaves 1000.
        EXPECT_EQ(undoSteps(), steps + (c.stored != before ? 1u : 0u)) << "a refused text makes no step";
    }
}

TEST_F(HandlePopup, NoPanelWhenTheSessionCannotEdit)
{
    auto& view = singleView();
    SessionProbe::setMode(*session, Mode::recording);
    // While recording, createHandleSettings returns no panel.
    EXPECT_EQ(view.createHandleSettings(Target::clipVolume), nullptr);
}
} // namespace
} // namespace wendloft::test
