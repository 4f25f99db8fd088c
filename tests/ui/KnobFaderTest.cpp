/*
 * Drives the tape knob and fader with synthetic mouse, wheel and double-click events, and checks
 * both their values and the exact order of their gesture callbacks. GestureLog hooks
 * onGestureStart, onChange and onGestureEnd and writes each call as text, so one string comparison
 * checks a whole gesture. The drag helper presses, moves and releases through test::mouseEvent.
 * The fader's decibel law is checked directly through its static proportionFor and dbFor, and the
 * knob's painting by counting pixels in the active skin's colours. Values the owner sets with
 * setValue must never reach the callbacks.
 */
#include "UiTestSupport.h"
#include "WidgetTestSupport.h"

#include "ui/deck/KnobLaws.h"
#include "ui/look/SkinList.h"
#include "ui/look/TapeFader.h"
#include "ui/look/TapeKnob.h"

namespace wendloft::ui
{
namespace
{
using test::mouseEvent;
using test::paintComponent;

// Writes down every callback of a knob or fader: "start", "change <value>" and "end".
struct GestureLog
{
    // Kept in call order; tests clear it between gestures.
    juce::StringArray events;

    template <typename Control>
    void listenTo(Control& control)
    {
        control.onGestureStart = [this] { events.add("start"); };
        // Four decimals let values be compared as exact text.
        control.onChange = [this](double v) { events.add("change " + juce::String(v, 4)); };
        control.onGestureEnd = [this] { events.add("end"); };
    }
    juce::String text() const { return events.joinIntoString(", "); }
};

class KnobFaderTest : public test::UiTest
{
protected:
    // Left button alone, and with Shift for the fine mode used in the drags below.
    const juce::ModifierKeys left = juce::ModifierKeys::leftButtonModifier;
    const juce::ModifierKeys shiftLeft = juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier;
};

// Presses at (50, 50), drags to each y in turn and lets go.
template <typename Control>
void drag(Control& control, std::initializer_list<float> ys, juce::ModifierKeys mods)
{
    // Every event carries the press point as its down position, so the controls measure each move
    // from (50, 50).
    const juce::Point<float> down(50.0f, 50.0f);
    control.mouseDown(mouseEvent(control, down, down, mods));
    juce::Point<float> at = down;
    for (float y : ys)
    {
        at = { 50.0f, y };
        control.mouseDrag(mouseEvent(control, at, down, mods));
    }
    // Released at the last point dragged to, or at the press point when ys is empty.
    control.mouseUp(mouseEvent(control, at, down, mods));
}

TEST_F(KnobFaderTest, KnobDragMakesOneBracketAndUpTurnsItUp)
{
    TapeKnob knob;
    knob.setSize(100, 100);
    GestureLog log;
    log.listenTo(knob);

    // 11 pixels up is 0.05 and 22 is 0.1; a single start and end bracket both changes.
    drag(knob, { 39.0f, 28.0f }, left);  // 22 pixels up is a tenth of the sweep
    EXPECT_EQ(log.text(), "start, change 0.0500, change 0.1000, end");
    EXPECT_DOUBLE_EQ(knob.getValue(), 0.1);

    log.events.clear();
    // From 0.1, this Shift drag lowers the value by a tenth, to 0.
    drag(knob, { 140.0f }, shiftLeft);  // 90 pixels down with Shift is a tenth
    EXPECT_EQ(log.text(), "start, change 0.0000, end");

    log.events.clear();
    // A drag back to the press point still brackets a gesture with start and end, but reports no
    // change.
    drag(knob, { 50.0f }, left);  // no movement, no change
    EXPECT_EQ(log.text(), "start, end");
}

TEST_F(KnobFaderTest, KnobDoubleClickRestoresTheDefaultThroughTheLaw)
{
    TapeKnob knob;
    knob.setSize(100, 100);
    // With the mid-frequency law applied, double-click must restore that law's default, 1000.
    applyKnobLaw(knob, knobLaw(StripKnob::midFreq));
    knob.setValue(5000.0);
    GestureLog log;
    log.listenTo(knob);

    knob.mouseDoubleClick(mouseEvent(knob, { 50, 50 }, { 50, 50 }, left, 2));
    // The middle event is the change; its value is checked through getValue, with a tolerance for
    // the law's arithmetic.
    ASSERT_EQ(log.events.size(), 3);
    EXPECT_EQ(log.events[0], "start");
    EXPECT_NEAR(knob.getValue(), 1000.0, 1e-9);
    EXPECT_EQ(log.events[2], "end");

    log.events.clear();
    knob.mouseDoubleClick(mouseEvent(knob, { 50, 50 }, { 50, 50 }, left, 2));
    EXPECT_EQ(log.text(), "start, end");  // already at the default
}

TEST_F(KnobFaderTest, KnobWheelStepsAndSidewaysScrollStepsDown)
{
    TapeKnob knob;
    knob.setSize(100, 100);
    knob.setValue(0.5);
    GestureLog log;
    log.listenTo(knob);

    // A wheel delta of 0.1 moves 0.5 up by 0.025.
    knob.mouseWheelMove(mouseEvent(knob, { 50, 50 }, { 50, 50 }, {}), test::wheel(0.1f));
    EXPECT_EQ(log.text(), "start, change 0.5250, end");
    // With Shift the same delta is five times finer: down 0.005, to 0.52.
    knob.mouseWheelMove(mouseEvent(knob, { 50, 50 }, { 50, 50 }, juce::ModifierKeys::shiftModifier), test::wheel(-0.1f));
    EXPECT_DOUBLE_EQ(knob.getValue(), 0.52);
    // This scroll moves the value down by the same 0.025 as a plain step: 0.52 to 0.495.
    knob.mouseWheelMove(mouseEvent(knob, { 50, 50 }, { 50, 50 }, {}), test::wheel(0.0f, 0.3f));
    EXPECT_DOUBLE_EQ(knob.getValue(), 0.495);
    // Three gestures, each a start, a change and an end.
    EXPECT_EQ(log.events.size(), 9);
}

TEST_F(KnobFaderTest, OwnerValuesNeverCallBack)
{
    TapeKnob knob;
    TapeFader fader;
    GestureLog log;
    log.listenTo(knob);
    log.listenTo(fader);
    // setValue is the owner's path, so none of the callbacks fire.
    knob.setValue(0.7);
    fader.setValue(-6.0);
    EXPECT_TRUE(log.events.isEmpty());
    EXPECT_DOUBLE_EQ(knob.getValue(), 0.7);
    EXPECT_DOUBLE_EQ(fader.getValue(), -6.0);
}

TEST_F(KnobFaderTest, KnobValueArcShowsOnlyBeyondTwoThousandthsFromItsStart)
{
    TapeKnob knob;
    // The arc starts at 0.5, which is straight up, so a small arc begins at the top.
    knob.arcFrom = 0.5;
    // The arc of a 100-pixel knob runs at radius 48 - 11.52 around the centre; at the top it
    // crosses the column x = 50 just above the centre row minus that radius.
    const juce::Rectangle<int> top(44, 7, 12, 10);
    auto arcPixels = [&](double value) {
        knob.setValue(value);
        const auto image = paintComponent(knob, 100, 100);
        return test::countPixels(image, top, [](juce::Colour c) {
            // Counts fairly opaque pixels close to the skin's wave colour, the colour the arc is
            // drawn in.
            return c.getAlpha() > 60 && test::closeColours(c.withAlpha((juce::uint8) 255), skin().wave, 12);
        });
    };
    // 0.001 past the start draws no arc and 0.003 draws some; the longer arc at 0.7 covers more of
    // the box.
    EXPECT_EQ(arcPixels(0.501), 0);
    EXPECT_GT(arcPixels(0.503), 0);
    EXPECT_GT(arcPixels(0.7), arcPixels(0.503));
}

TEST_F(KnobFaderTest, KnobPointerFollowsTheValueInTheSkinsPointerColour)
{
    TapeKnob knob;
    knob.setValue(0.5);  // straight up
    // Skins 0 and 2 give two pointer colours for the pointer to follow.
    for (int skinIndex : { 0, 2 })
    {
        setSkin(skinIndex);
        const auto image = paintComponent(knob, 100, 100);
        // The pointer runs up from the centre between 0.25 and 0.92 of the cap radius (24.15).
        EXPECT_PIXEL_NEAR(image, 49, 36, skin().knobPointer, 3);
        EXPECT_PIXEL_NEAR(image, 50, 36, skin().knobPointer, 3);
    }
}

TEST_F(KnobFaderTest, FaderLawHitsItsBreakpointsAndInvertsThem)
{
    // Each pair is decibels and proportion; -40 and 6 sit midway in proportion between their
    // neighbours, which fits straight pieces between -60, -20, 0 and 12 dB.
    const double points[][2] = { { -60.0, 0.0 }, { -20.0, 0.3 }, { 0.0, 0.75 }, { 12.0, 1.0 }, { -40.0, 0.15 },
                                 { 6.0, 0.875 } };
    for (const auto& p : points)
    {
        EXPECT_NEAR(TapeFader::proportionFor(p[0]), p[1], 1e-12) << p[0];
        EXPECT_NEAR(TapeFader::dbFor(p[1]), p[0], 1e-12) << p[1];
    }
    // Input beyond either end is clamped to that end, in both directions.
    EXPECT_DOUBLE_EQ(TapeFader::proportionFor(-100.0), 0.0);
    EXPECT_DOUBLE_EQ(TapeFader::proportionFor(30.0), 1.0);
    EXPECT_DOUBLE_EQ(TapeFader::dbFor(-1.0), -60.0);
    EXPECT_DOUBLE_EQ(TapeFader::dbFor(2.0), 12.0);
}

TEST_F(KnobFaderTest, FaderPositionsRoundToATenthOfADecibel)
{
    TapeFader fader;
    fader.setSize(40, 228);  // 200 pixels of travel
    GestureLog log;
    log.listenTo(fader);

    // changeTo takes a proportion and reports each change, unlike setValue.
    fader.changeTo(1.0);
    EXPECT_DOUBLE_EQ(fader.getValue(), 12.0);
    fader.changeTo(0.0);
    EXPECT_DOUBLE_EQ(fader.getValue(), -60.0);
    // 0.5 is 0.2 of the 0.45 span from -20 dB at 0.3 to 0 dB at 0.75, so about -11.11, which
    // rounds to -11.1.
    fader.changeTo(0.5);
    EXPECT_DOUBLE_EQ(fader.getValue(), -11.1);
    EXPECT_EQ(log.text(), "change 12.0000, change -60.0000, change -11.1000");
}

TEST_F(KnobFaderTest, FaderDragsTheWholeTravelAndShiftIsFourTimesFiner)
{
    TapeFader fader;
    fader.setSize(40, 228);
    fader.setValue(-60.0);
    GestureLog log;
    log.listenTo(fader);

    // From y 50 to -150 is 200 pixels up, the whole travel, so -60 becomes 12 in one change.
    drag(fader, { -150.0f }, left);  // 200 pixels up: the whole travel
    EXPECT_EQ(log.text(), "start, change 12.0000, end");

    fader.setValue(0.0);
    drag(fader, { 150.0f }, shiftLeft);  // 100 pixels down with Shift: an eighth of the travel
    // 0 dB sits at 0.75; an eighth is taken off, and the result is rounded to a tenth of a decibel
    // like any drag.
    EXPECT_NEAR(fader.getValue(), std::round(TapeFader::dbFor(0.75 - 0.125) * 10.0) / 10.0, 1e-12);
}

TEST_F(KnobFaderTest, FaderTooShortToTravelIgnoresDrags)
{
    TapeFader fader;
    fader.setSize(40, 20);  // no room for a slot
    fader.setValue(-6.0);
    GestureLog log;
    log.listenTo(fader);
    // Even without travel, the press and release still give start and end.
    drag(fader, { 10.0f }, left);
    EXPECT_EQ(log.text(), "start, end");
    EXPECT_DOUBLE_EQ(fader.getValue(), -6.0);
}

TEST_F(KnobFaderTest, FaderWheelAndDoubleClick)
{
    TapeFader fader;
    fader.setSize(40, 228);
    fader.setValue(-0.04);
    EXPECT_DOUBLE_EQ(fader.getValue(), -0.04);  // kept as the owner gave it
    GestureLog log;
    log.listenTo(fader);

    fader.mouseWheelMove(mouseEvent(fader, { 20, 50 }, { 20, 50 }, {}), test::wheel(0.2f));
    // The delta of 0.2 moves the proportion by 0.02: -0.04 dB is about 0.7491, plus 0.02 gives
    // 0.7691, about 0.92 dB, which rounds to 0.9.
    const double up = std::round(TapeFader::dbFor(TapeFader::proportionFor(-0.04) + 0.02) * 10.0) / 10.0;
    EXPECT_DOUBLE_EQ(fader.getValue(), up);
    EXPECT_DOUBLE_EQ(fader.getValue(), 0.9);

    fader.mouseWheelMove(mouseEvent(fader, { 20, 50 }, { 20, 50 }, {}), test::wheel(0.0f, 1.0f));
    // This scroll lowers the value below where the wheel step put it.
    EXPECT_LT(fader.getValue(), up);

    log.events.clear();
    fader.setValue(0.0);
    // Double-click returns to 0 dB; when the fader is already there, the gesture has a start and
    // an end but no change.
    fader.mouseDoubleClick(mouseEvent(fader, { 20, 50 }, { 20, 50 }, left, 2));
    EXPECT_EQ(log.text(), "start, end");
    fader.setValue(-12.0);
    log.events.clear();
    fader.mouseDoubleClick(mouseEvent(fader, { 20, 50 }, { 20, 50 }, left, 2));
    EXPECT_EQ(log.text(), "start, change 0.0000, end");
}
} // namespace
} // namespace wendloft::ui
