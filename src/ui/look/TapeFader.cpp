/*
 * A vertical gain fader in dB on a piecewise scale. proportionFor and dbFor map between -60..+12
 * dB and a 0..1 position along the slot, and every paint and mouse path goes through them. Drag,
 * wheel and double-click report changes through onChange, bracketed by onGestureStart and
 * onGestureEnd. setValue shows a value set from outside without calling back.
 */
#include "ui/look/TapeFader.h"

#include "ui/look/Drawing.h"
#include "ui/look/Fonts.h"
#include "ui/look/SkinList.h"

#include <cmath>

namespace wendloft::ui
{
TapeFader::TapeFader()
{
    setMouseCursor(juce::MouseCursor::UpDownResizeCursor);
    setWantsKeyboardFocus(false);
    setMouseClickGrabsKeyboardFocus(false);
}

double TapeFader::proportionFor(double dB)
{
    // Three linear pieces: 0..+12 dB over the top quarter, -20..0 dB over 0.3..0.75, and -60..-20
    // dB over the bottom 0.3. For example, -6 dB gives 0.75 - 0.135 = 0.615.
    dB = juce::jlimit(-60.0, 12.0, dB);
    if (dB >= 0.0)
        return 0.75 + 0.25 * dB / 12.0;
    if (dB >= -20.0)
        return 0.75 + 0.45 * dB / 20.0;
    return (60.0 + dB) * 0.3 / 40.0;
}

double TapeFader::dbFor(double position)
{
    position = juce::jlimit(0.0, 1.0, position);
    // The exact inverse of proportionFor: 0.615 gives (0.615 - 0.75) / 0.45 × 20 = -6 dB.
    if (position >= 0.75)
        return (position - 0.75) * 4.0 * 12.0;
    if (position >= 0.3)
        return (position - 0.75) / 0.45 * 20.0;
    return position / 0.3 * 40.0 - 60.0;
}

juce::Rectangle<float> TapeFader::slot() const
{
    // The slot is 6 px wide, centred, with 14 px left at top and bottom, so its travel is height -
    // 28, as mouseDrag uses.
    return { (float) getWidth() / 2.0f - 3.0f, 14.0f, 6.0f, (float) getHeight() - 28.0f };
}

void TapeFader::setValue(double dB)
{
    // The comparison is exact. Even on a change there is no callback.
    if (dB == value)
        return;
    value = dB;
    repaint();
}

void TapeFader::changeTo(double position)
{
    // Rounding to 0.1 dB means a move too small to change the rounded value neither repaints nor
    // notifies.
    const double dB = std::round(dbFor(juce::jlimit(0.0, 1.0, position)) * 10.0) / 10.0;
    if (dB == value)
        return;
    value = dB;
    repaint();
    if (onChange)
        onChange(value);
}

void TapeFader::mouseDown(const juce::MouseEvent&)
{
    dragging = true;
    // Drags are measured from the cap's position at the press, so a click with no drag changes
    // nothing.
    dragStartProportion = proportionFor(value);
    if (onGestureStart)
        onGestureStart();
}

void TapeFader::mouseDrag(const juce::MouseEvent& e)
{
    // Shift makes the same mouse distance cover a quarter as much. Moving up raises the value.
    // With a 200 px travel, dragging up 50 px from 0 dB goes from 0.75 to 1.0, which is +12 dB.
    const double travel = (getHeight() - 28) * (e.mods.isShiftDown() ? 4.0 : 1.0);
    // A fader 28 px high or less has no travel and ignores drags.
    if (travel > 0.0)
        changeTo(dragStartProportion - e.getDistanceFromDragStartY() / travel);
}

void TapeFader::mouseUp(const juce::MouseEvent&)
{
    // Ends only a gesture that mouseDown started.
    if (! dragging)
        return;
    if (onGestureEnd)
        onGestureEnd();
    dragging = false;
}

void TapeFader::mouseDoubleClick(const juce::MouseEvent&)
{
    if (onGestureStart)
        onGestureStart();
    // A double-click resets to 0 dB. The gesture start and end are reported even when the value is
    // already 0.
    if (value != 0.0)
    {
        value = 0.0;
        repaint();
        if (onChange)
            onChange(0.0);
    }
    if (onGestureEnd)
        onGestureEnd();
}

void TapeFader::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (onGestureStart)
        onGestureStart();
    // Each notch moves the position by 0.02 (0.004 with Shift), not by a fixed dB. So 0.02 is 0.96
    // dB above 0 dB, 0.89 dB between -20 and 0, and 2.67 dB below -20. Only the sign of deltaY
    // counts.
    const double step = e.mods.isShiftDown() ? 0.004 : 0.02;
    changeTo(proportionFor(value) + (wheel.deltaY > 0.0f ? step : -step));
    if (onGestureEnd)
        onGestureEnd();
}

void TapeFader::paint(juce::Graphics& g)
{
    const auto s = slot();
    // The scale is drawn first, so the slot and the cap cover it where they overlap.
    paintScale(g, s);

    g.setColour(juce::Colours::black);
    g.fillRoundedRectangle(s, 3.0f);
    g.setColour(juce::Colours::white.withAlpha(0.08f));
    g.drawRoundedRectangle(s.translated(0.0f, 1.0f), 3.0f, 1.0f);

    paintCap(g, s);
}

void TapeFader::paintScale(juce::Graphics& g, juce::Rectangle<float> s) const
{
    const auto& sk = skin();
    g.setFont(fonts::label(9.0f, false));
    for (int mark : { 12, 6, 0, -6, -12, -20, -40, -60 })
    {
        // The marks use the same mapping as the cap, so the cap lines up with its value on the
        // scale.
        const float y = s.getBottom() - (float) proportionFor(mark) * s.getHeight();
        g.setColour(sk.bandText.withAlpha(mark == 0 ? 0.9f : 0.45f));
        g.drawLine(s.getX() - 9.0f, y, s.getX() - 3.0f, y, 1.0f);
        g.drawLine(s.getX() + 9.0f, y, s.getX() + 15.0f, y, 1.0f);
        // Positive marks get a "+"; zero and negative marks show as they are.
        const juce::String text = (mark > 0 ? "+" : "") + juce::String(mark);
        drawVisibleText(g, text, { 0.0f, y - 6.0f, s.getX() - 11.0f, 12.0f }, juce::Justification::centredRight);
    }
}

void TapeFader::paintCap(juce::Graphics& g, juce::Rectangle<float> s) const
{
    const float c = s.getBottom() - (float) proportionFor(value) * s.getHeight();
    // The 30 × 22 cap is centred on the value's height c and on the fader's width.
    const juce::Rectangle<float> cap((float) getWidth() / 2.0f - 15.0f, c - 11.0f, 30.0f, 22.0f);

    g.setColour(juce::Colours::black.withAlpha(0.5f));
    g.fillRoundedRectangle(cap.translated(0.0f, 2.0f), 3.0f);
    g.setGradientFill(juce::ColourGradient::vertical(juce::Colour(0xff4a4b4e), juce::Colour(0xff1b1c1d), cap));
    g.fillRoundedRectangle(cap, 3.0f);

    g.setColour(juce::Colours::white.withAlpha(0.15f));
    for (float dy : { -6.0f, -3.0f, 0.0f, 3.0f, 6.0f })
        g.drawLine(cap.getX() + 4.0f, c + dy, cap.getX() + 26.0f, c + dy, 1.0f);

    g.setColour(skin().bandText);
    // The bright centre line marks the value's exact height.
    g.fillRect(cap.getX() + 2.0f, c - 0.75f, 26.0f, 1.5f);
}
} // namespace wendloft::ui
