/*
 * Draws and drives the deck's rotary knob. The owner supplies a law through fromProportion and
 * toProportion, and the knob works in positions 0..1. Mouse drags, double-clicks and wheel steps
 * all end in changeTo, which maps a position to a value and reports it through onChange, framed by
 * onGestureStart and onGestureEnd. setValue is the owner's way in and never calls back. paint
 * redraws from proportion(): first the tick dial and the lit arc, then the knurled body with its
 * pointer.
 */
#include "ui/look/TapeKnob.h"

#include "ui/look/SkinList.h"

#include <cmath>

namespace wendloft::ui
{
namespace
{
// The point at a given radius and angle from the centre, with the angle clockwise from straight
// up. y subtracts the cosine because screen y grows downward, so angle 0 points up.
juce::Point<float> onAngle(juce::Point<float> centre, float radius, float angle)
{
    return { centre.x + radius * std::sin(angle), centre.y - radius * std::cos(angle) };
}

void radialLine(juce::Graphics& g, juce::Point<float> centre, float angle, float from, float to, float width)
{
    g.drawLine({ onAngle(centre, from, angle), onAngle(centre, to, angle) }, width);
}
} // namespace

// The default law is the identity, so value and position are the same until the owner sets both
// functions. The default text shows a value to two decimals.
TapeKnob::TapeKnob()
    : fromProportion([](double p) { return p; }),
      toProportion([](double v) { return v; }),
      valueText([](double v) { return juce::String(v, 2); })
{
    // The knob takes no keyboard focus, so clicking it leaves focus where it was.
    setMouseCursor(juce::MouseCursor::UpDownResizeCursor);
    setWantsKeyboardFocus(false);
    setMouseClickGrabsKeyboardFocus(false);
}

double TapeKnob::proportion() const
{
    // The clamp keeps painting and drag starts inside 0..1 even when the owner's value lies
    // outside the law's range.
    return juce::jlimit(0.0, 1.0, toProportion(value));
}

void TapeKnob::setValue(double newValue)
{
    // The approximate compare skips repaints when the owner pushes back the same value with
    // rounding noise. This method never calls onChange.
    if (juce::approximatelyEqual(newValue, value))
        return;
    value = newValue;
    repaint();
}

void TapeKnob::changeTo(double position)
{
    // The position is clamped before the law sees it, so fromProportion only ever gets 0..1.
    const double newValue = fromProportion(juce::jlimit(0.0, 1.0, position));
    if (newValue == value)
        return;
    value = newValue;
    repaint();
    if (onChange)
        onChange(value);
}

float TapeKnob::angleOf(double position)
{
    return (float) position * 4.712389f - 2.3561945f;
}

void TapeKnob::mouseDown(const juce::MouseEvent&)
{
    dragging = true;
    // Drags are measured from this start position, not step by step, so rounding in the law does
    // not build up over a long drag.
    dragStartProportion = proportion();
    if (onGestureStart)
        onGestureStart();
}

void TapeKnob::mouseDrag(const juce::MouseEvent& e)
{
    // Upward movement gives a negative Y distance and so raises the value. 220 px covers the whole
    // range, or 900 px with shift held: from 0.5, a drag of 110 px up reaches 1.0.
    const double pixelsForRange = e.mods.isShiftDown() ? 900.0 : 220.0;
    changeTo(dragStartProportion - e.getDistanceFromDragStartY() / pixelsForRange);
}

void TapeKnob::mouseUp(const juce::MouseEvent&)
{
    // Ends the gesture only if mouseDown began one, so gesture callbacks stay paired.
    if (! dragging)
        return;
    if (onGestureEnd)
        onGestureEnd();
    dragging = false;
}

void TapeKnob::mouseDoubleClick(const juce::MouseEvent&)
{
    // The double-click is a gesture of its own. The default goes through toProportion and back
    // through fromProportion in changeTo.
    if (onGestureStart)
        onGestureStart();
    changeTo(toProportion(defaultValue));
    if (onGestureEnd)
        onGestureEnd();
}

void TapeKnob::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (onGestureStart)
        onGestureStart();
    // Each wheel event moves one fixed step whatever its size: 2.5 % of the range (40 notches end
    // to end) or 0.5 % with shift.
    const double step = e.mods.isShiftDown() ? 0.005 : 0.025;
    changeTo(proportion() + (wheel.deltaY > 0.0f ? step : -step));
    if (onGestureEnd)
        onGestureEnd();
}

void TapeKnob::paint(juce::Graphics& g)
{
    // The knob fits the smaller side. Ticks end 2 px inside that edge, and the body takes 74 % of
    // the tick radius.
    const float d = (float) juce::jmin(getWidth(), getHeight());
    const auto centre = getLocalBounds().toFloat().getCentre();
    const float tickRadius = d / 2.0f - 2.0f;
    const double p = proportion();
    paintDial(g, centre, tickRadius, p);
    paintBody(g, centre, 0.74f * tickRadius, (float) p);
}

void TapeKnob::paintDial(juce::Graphics& g, juce::Point<float> centre, float tickRadius, double p) const
{
    const auto& sk = skin();
    // Eleven ticks at tenths of the travel. Positions 0, 0.5 and 1 are major ticks: longer,
    // thicker and brighter.
    for (int i = 0; i <= 10; ++i)
    {
        const bool major = i % 5 == 0;
        g.setColour(sk.bandText.withAlpha(major ? 0.95f : 0.6f));
        radialLine(g, centre, angleOf(i / 10.0), tickRadius - (major ? 7.0f : 5.0f), tickRadius, major ? 2.0f : 1.4f);
    }

    // No arc is drawn when the value sits within 0.002 of arcFrom, which avoids a zero-length
    // path.
    if (std::abs(p - arcFrom) <= 0.002)
        return;
    // The arc sits inside the ticks, inset by 24 % of the tick radius but at least 5 px.
    const float arcRadius = tickRadius - juce::jmax(0.24f * tickRadius, 5.0f);
    juce::Path arc;
    // Drawing from the smaller position to the larger lets the arc grow either way from arcFrom,
    // for example both sides of a centre at 0.5.
    arc.addCentredArc(centre.x, centre.y, arcRadius, arcRadius, 0.0f,
                      angleOf(juce::jmin(p, arcFrom)), angleOf(juce::jmax(p, arcFrom)), true);
    // d is the full knob diameter again. Knobs wider than 70 px get a thicker arc.
    const float d = 2.0f * (tickRadius + 2.0f);
    g.setColour(sk.wave.withAlpha(0.85f));
    g.strokePath(arc, juce::PathStrokeType(d > 70.0f ? 2.2f : 1.8f, juce::PathStrokeType::curved,
                                           juce::PathStrokeType::rounded));
}

void TapeKnob::paintBody(juce::Graphics& g, juce::Point<float> centre, float r, float p) const
{
    const auto& sk = skin();
    const float angle = angleOf(p);
    const auto disc = [centre](float radius) {
        return juce::Rectangle<float>(2.0f * radius, 2.0f * radius).withCentre(centre);
    };

    g.setColour(juce::Colours::black.withAlpha(0.55f));
    // A drop shadow 2 px wider than the skirt and 3 px lower.
    g.fillEllipse(disc(r + 2.0f).translated(0.0f, 3.0f));

    g.setGradientFill(juce::ColourGradient::vertical(sk.knobSkirtLight, sk.knobSkirtDark, disc(r)));
    g.fillEllipse(disc(r));

    const auto knurl = sk.knobSkirtLight.brighter(0.6f);
    // The 40 knurl lines start at the pointer angle, so they turn with the knob. Their brightness
    // follows cos(a - 0.6), a fixed light direction, so the highlight stays put while the ridges
    // move under it.
    for (int k = 0; k < 40; ++k)
    {
        const float a = angle + (float) k * juce::MathConstants<float>::twoPi / 40.0f;
        g.setColour(knurl.withAlpha(0.25f + 0.5f * (0.5f + 0.5f * std::cos(a - 0.6f))));
        radialLine(g, centre, a, 0.82f * r, r - 0.8f, 1.3f);
    }

    const float capRadius = 0.68f * r;
    // The final true makes a radial gradient, lit from the upper left of the cap.
    g.setGradientFill(juce::ColourGradient(sk.knobCapLight, centre.x - 0.5f * capRadius, centre.y - 0.8f * capRadius,
                                           sk.knobCapDark, centre.x + 0.6f * capRadius, centre.y + capRadius, true));
    g.fillEllipse(disc(capRadius));

    g.setColour(juce::Colours::white.withAlpha(0.08f));
    for (float inset : { 0.15f, 0.3f, 0.45f, 0.6f, 0.75f })
        g.drawEllipse(disc(capRadius * (1.0f - inset)), 0.8f);

    g.setColour(juce::Colours::black.withAlpha(0.55f));
    g.drawEllipse(disc(capRadius), 1.0f);

    g.setColour(sk.knobPointer);
    // Two pointers share the knob angle: a long one on the cap and a short mark on the outer
    // skirt.
    radialLine(g, centre, angle, 0.25f * capRadius, 0.92f * capRadius, 3.0f);
    g.setColour(sk.bandText);
    radialLine(g, centre, angle, 0.84f * r, r - 1.0f, 2.4f);
}
} // namespace wendloft::ui
