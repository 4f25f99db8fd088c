/*
 * Draws a moving-coil VU meter as a fixed 322 x 152 design face, scaled uniformly and centred by
 * faceTransform. All drawing and dirty areas are given in design units and converted through that
 * transform. The owner calls update on each refresh with RMS level, peak and elapsed time. update
 * steps a damped-spring needle, holds the peak lamp and repaints only the strips that changed.
 * paint reads the same needle and peakHold state, and reset returns both to rest and repaints
 * everything.
 */
#include "ui/look/VuMeter.h"

#include "ui/look/Drawing.h"
#include "ui/look/Fonts.h"
#include "ui/look/SkinList.h"

#include <cmath>

namespace wendloft::ui
{
namespace
{
constexpr float meterDesignWidth = 322.0f;
constexpr float meterDesignHeight = 152.0f;
constexpr float pivotX = 161.0f;
// The pivot lies below the 152-unit face, so only the needle's upper part shows; drawFace derives
// its arc centre at the same point (9 + 1.42 x 134 = 199.28).
constexpr float pivotY = 199.28f;
constexpr float needleLength = 134.0f * 1.17f;
constexpr float peakLevel = 0.94406086f;  // -0.5 dBFS

struct ScaleMark
{
    float vu;
    const char* label;
};

// Ticks in VU; an empty label, as at -2, gives a shorter, thinner tick with no number.
constexpr ScaleMark scaleMarks[] = { { -20.0f, "20" }, { -10.0f, "10" }, { -7.0f, "7" }, { -5.0f, "5" },
                                     { -3.0f, "3" },   { -2.0f, "" },    { -1.0f, "1" }, { 0.0f, "0" },
                                     { 1.0f, "1" },    { 2.0f, "2" },    { 3.0f, "3" } };

juce::Point<float> onArc(juce::Point<float> centre, float radius, float angle)
{
    return { centre.x + radius * std::sin(angle), centre.y - radius * std::cos(angle) };
}

void strokeArc(juce::Graphics& g, juce::Point<float> centre, float radius, float from, float to, float width)
{
    juce::Path arc;
    // JUCE measures arc angles clockwise from 12 o'clock, the same convention as onArc, so scale
    // angles pass through unchanged.
    arc.addCentredArc(centre.x, centre.y, radius, radius, 0.0f, from, to, true);
    g.strokePath(arc, juce::PathStrokeType(width));
}
} // namespace

VuMeter::VuMeter(const juce::String& meterCaption) : caption(meterCaption)
{
    setInterceptsMouseClicks(false, false);
}

float VuMeter::fractionFor(float vu)
{
    // Maps the VU value's linear amplitude onto 0..1: at -20 VU, 10^-1 - 0.1 = 0; at +3 VU, 1.4125
    // - 0.1 = 1.3125, so the fraction is 1; 0 VU gives 0.9 / 1.3125 = 0.686.
    return (std::pow(10.0f, vu / 20.0f) - 0.1f) / 1.3125376f;
}

float VuMeter::angleFor(float fraction)
{
    // Spreads the fraction linearly over -0.84..+0.84 rad; 0 VU's 0.686 lands at 0.312, where
    // drawFace starts the red band.
    return 1.68f * fraction - 0.84f;
}

juce::Rectangle<float> VuMeter::lampArea()
{
    return { 294.5f, 17.5f, 9.0f, 9.0f };
}

juce::Point<float> VuMeter::pivot()
{
    return { pivotX, pivotY };
}

juce::Line<float> VuMeter::needleLine(float fraction)
{
    return { pivot(), onArc(pivot(), needleLength, angleFor(fraction)) };
}

juce::AffineTransform VuMeter::faceTransform() const
{
    // Uniform scale keeps the face's shape, with the slack on the looser axis split evenly: for
    // 644 x 200 px, s = min(2, 1.316) = 1.316 and the face sits 110 px in from each side.
    const float s = juce::jmin((float) getWidth() / meterDesignWidth, (float) getHeight() / meterDesignHeight);
    return juce::AffineTransform::scale(s).translated(((float) getWidth() - meterDesignWidth * s) / 2.0f,
                                                      ((float) getHeight() - meterDesignHeight * s) / 2.0f);
}

juce::Rectangle<int> VuMeter::toPixels(juce::Rectangle<float> designArea) const
{
    if (designArea.isEmpty())
        return {};
    return designArea.transformedBy(faceTransform()).getSmallestIntegerContainer();
}

juce::Rectangle<int> VuMeter::needleArea(float fraction) const
{
    const auto tip = needleLine(fraction).getEnd();
    // Spans pivot and tip with 5 units of margin above and to the sides and 9 below; the
    // intersection cuts off the part below the face, and toPixels returns an empty rectangle if
    // nothing is left.
    const juce::Rectangle<float> box(juce::jmin(tip.x, pivotX) - 5.0f, juce::jmin(tip.y, pivotY) - 5.0f,
                                     std::abs(tip.x - pivotX) + 10.0f, std::abs(pivotY - tip.y) + 14.0f);
    return toPixels(box.getIntersection({ 0.0f, 0.0f, meterDesignWidth, meterDesignHeight }));
}

void VuMeter::update(float level, float peak, double seconds)
{
    // An RMS of 0.2 (about -14 dBFS) reads 0 VU; silence reads -86 VU, far below the scale.
    const float vu = level > 0.0f ? juce::jmax(20.0f * std::log10(level), -100.0f) + 14.0f : -86.0f;
    const float target = juce::jlimit(-0.04f, 1.07f, fractionFor(vu));

    // Sub-steps of at most 2 ms: a 16 ms refresh gives 8 steps of 2 ms, 0.5 s is capped at 100
    // steps of 5 ms, and zero seconds gives one step of length 0, so the needle stays put.
    const int steps = juce::jlimit(1, 100, (int) std::ceil(seconds / 0.002));
    const float h = (float) (seconds / steps);
    for (int i = 0; i < steps; ++i)
    {
        // Semi-implicit Euler on a damped spring: a pull towards the target minus a drag on
        // velocity, with the position then moved by the new velocity.
        velocity += ((target - needle) * 182.25f - 21.06f * velocity) * h;
        needle += velocity * h;
    }
    needle = juce::jlimit(-0.05f, 1.08f, needle);

    const bool wasLit = isLampLit();
    // A peak at or above peakLevel restarts the 1.2 s hold; otherwise the hold counts down by the
    // elapsed time and stops at zero.
    peakHold = peak >= peakLevel ? 1.2 : juce::jmax(0.0, peakHold - seconds);

    // Moves under 0.0006 of the scale are not repainted. Otherwise both the last drawn and the new
    // needle boxes are invalidated so the old needle is erased. drawnNeedle starts at -1, so the
    // first update always repaints.
    if (std::abs(needle - drawnNeedle) > 0.0006f)
    {
        repaint(needleArea(drawnNeedle).getUnion(needleArea(needle)));
        drawnNeedle = needle;
    }
    // The lamp's halo reaches 4 units past lampArea, inside this 6-unit margin.
    if (wasLit != isLampLit())
        repaint(toPixels(lampArea().expanded(6.0f)));
}

void VuMeter::reset()
{
    needle = 0.0f;
    velocity = 0.0f;
    drawnNeedle = 0.0f;
    peakHold = 0.0;
    repaint();
}

void VuMeter::paint(juce::Graphics& g)
{
    const auto& sk = skin();
    g.addTransform(faceTransform());
    const juce::Rectangle<float> face(0.0f, 0.0f, meterDesignWidth, meterDesignHeight);

    g.setColour(juce::Colours::black.withAlpha(0.4f));
    g.fillRoundedRectangle(face.translated(0.0f, 2.0f), 8.0f);
    g.setGradientFill(juce::ColourGradient::vertical(sk.vuBezelLight, 0.0f, sk.vuBezelDark, meterDesignHeight));
    g.fillRoundedRectangle(face, 8.0f);

    const juce::Rectangle<float> window(9.0f, 9.0f, 304.0f, 134.0f);
    // The window clip holds until paint returns, so the needle, cover, lettering and glass are all
    // clipped to the window.
    juce::Graphics::ScopedSaveState state(g);
    g.reduceClipRegion(window.toNearestInt());
    drawFace(g, window);

    const auto tip = needleLine(needle).getEnd();
    g.setColour(juce::Colours::black.withAlpha(0.18f));
    g.drawLine({ { 164.0f, 200.28f }, tip.translated(3.0f, 2.0f) }, 2.0f);
    g.setColour(sk.vuNeedle);
    g.drawLine({ pivot(), tip }, 1.7f);

    // The cover is drawn after the needle and hides the needle's lower part behind a curved bezel
    // lip.
    juce::Path cover;
    cover.startNewSubPath(9.0f, 143.0f);
    cover.lineTo(9.0f, 125.58f);
    cover.quadraticTo(161.0f, 108.16f, 313.0f, 125.58f);
    cover.lineTo(313.0f, 143.0f);
    cover.closeSubPath();
    g.setGradientFill(juce::ColourGradient::vertical(sk.vuBezelLight.brighter(0.1f), 116.2f, sk.vuBezelDark, 143.0f));
    g.fillPath(cover);

    drawLampAndLettering(g);

    g.setGradientFill(juce::ColourGradient::vertical(juce::Colours::white.withAlpha(0.28f), 9.0f,
                                                     juce::Colours::white.withAlpha(0.0f), 69.3f));
    g.fillRect(juce::Rectangle<float>(9.0f, 9.0f, 304.0f, 60.3f));
    g.setColour(juce::Colours::black.withAlpha(0.5f));
    g.drawRect(window, 1.5f);
}

void VuMeter::drawLampAndLettering(juce::Graphics& g) const
{
    const auto& sk = skin();
    g.setColour(sk.bandText.withAlpha(0.85f));
    g.setFont(fonts::label(11.0f, true));
    drawVisibleText(g, caption, { 19.0f, 125.0f, 30.0f, 14.0f }, juce::Justification::centredLeft);
    g.setFont(fonts::brand(10.0f));
    drawVisibleText(g, "Wendloft", { 233.0f, 125.0f, 70.0f, 14.0f }, juce::Justification::centredRight);

    if (isLampLit())
    {
        g.setColour(sk.red.withAlpha(0.4f));
        g.fillEllipse(290.5f, 13.5f, 17.0f, 17.0f);
        g.setColour(sk.red);
    }
    else
    {
        g.setColour(sk.red.darker(0.75f));
    }
    g.fillEllipse(lampArea());

    g.setColour(sk.vuScale.withAlpha(0.8f));
    g.setFont(fonts::label(8.5f, true));
    g.drawText("PEAK", juce::Rectangle<float>(253.0f, 17.0f, 40.0f, 10.0f), juce::Justification::centredRight, false);
}

void VuMeter::drawFace(juce::Graphics& g, juce::Rectangle<float> face)
{
    const auto& sk = skin();
    const float x = face.getX(), y = face.getY(), w = face.getWidth(), h = face.getHeight();
    // For the window paint passes (9, 9, 304, 134), the centre is (161, 199.28), the needle's
    // pivot, and R = 144.72.
    const juce::Point<float> centre(x + 0.5f * w, y + 1.42f * h);
    const float R = 1.08f * h;

    g.setGradientFill(juce::ColourGradient(sk.vuFaceLight, centre.x, y + h, sk.vuFaceDark, x, y, true));
    g.fillRoundedRectangle(face, 4.0f);

    g.setColour(sk.vuRed);
    strokeArc(g, centre, R - 4.0f, 0.311967f, 0.84f, 6.0f);
    g.setColour(sk.vuScale.withAlpha(0.85f));
    strokeArc(g, centre, R - 8.0f, -0.84f, 0.84f, 1.2f);

    const auto hot = sk.vuRed.darker(0.2f);
    g.setFont(fonts::label(0.12f * h, true));
    for (const auto& mark : scaleMarks)
    {
        // Ticks use the same fractionFor and angleFor law as the needle, so they line up with it.
        const float angle = angleFor(fractionFor(mark.vu));
        const bool labelled = *mark.label != 0;
        g.setColour(mark.vu > 0.0f ? hot : sk.vuScale);
        g.drawLine({ onArc(centre, R - 8.0f, angle), onArc(centre, labelled ? R + 6.0f : R + 3.0f, angle) },
                   labelled ? 1.6f : 1.1f);
        if (labelled)
            g.drawText(mark.label, juce::Rectangle<float>(30.0f, 14.0f).withCentre(onArc(centre, R + 15.0f, angle)),
                       juce::Justification::centred, false);
    }

    g.setColour(sk.vuScale);
    // A Unicode minus sign beyond the scale's left end; the plus sign below is its counterpart on
    // the right, in the red colour.
    g.drawText(juce::String::charToString((juce::juce_wchar) 0x2212),
               juce::Rectangle<float>(16.0f, 14.0f).withCentre({ centre.x - 0.8191916f * (R + 2.0f),
                                                                 centre.y - 0.57352f * (R + 2.0f) }),
               juce::Justification::centred, false);
    g.setColour(hot);
    g.drawText("+", juce::Rectangle<float>(16.0f, 14.0f).withCentre({ centre.x + 0.8075581f * (R + 2.0f),
                                                                      centre.y - 0.589788f * (R + 2.0f) }),
               juce::Justification::centred, false);

    g.setColour(sk.vuScale);
    g.setFont(fonts::label(0.2f * h, true));
    g.drawText("VU", juce::Rectangle<float>(60.0f, 24.0f).withCentre({ centre.x, y + 0.62f * h }),
               juce::Justification::centred, false);
}
} // namespace wendloft::ui
