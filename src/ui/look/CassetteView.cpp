/*
 * Draws a cassette behind glass; a 0 to 1 position sets how much tape each reel holds, and the
 * hubs turn as it plays. Static helpers hold the geometry and drawing, so the cassette can be
 * drawn without a CassetteView. paint adds a frame, a glass tint and a glare around it. The
 * component keeps the position, both hub angles and the label; advance and setLabel change them
 * and repaint only on a change, advance just the reel window. Each shape is placed through a
 * BodyFrame as a fraction of the body's width and height.
 */
#include "ui/look/CassetteView.h"

#include "ui/look/Drawing.h"
#include "ui/look/Fonts.h"
#include "ui/look/SkinList.h"

#include <cmath>

namespace wendloft::ui
{
namespace
{
// Fixed colours; only the label stripes follow the skin.
const juce::Colour holeColour(0xff0a0a0a);
const juce::Colour labelInk(0xff22306e);
const juce::Colour printColour(0xff55503f);

// The square of side 2 * radius centred on centre, as fillEllipse and drawEllipse take it.
juce::Rectangle<float> circleAround(juce::Point<float> centre, float radius)
{
    return juce::Rectangle<float>(2.0f * radius, 2.0f * radius).withCentre(centre);
}

// A radial gradient from centre to rim, then five faint rings at fixed fractions inward. Example:
// radius 20 puts them at 17.4, 14.8, 12.2, 9.6 and 7. jmax stops a radius going below zero.
void drawPack(juce::Graphics& g, juce::Point<float> centre, float radius)
{
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xff6e4528), centre, juce::Colour(0xff2c1a0e),
                                           centre.translated(radius, 0.0f), true));
    g.fillEllipse(circleAround(centre, radius));

    g.setColour(juce::Colours::black.withAlpha(0.12f));
    for (float inset : { 0.13f, 0.26f, 0.39f, 0.52f, 0.65f })
        g.drawEllipse(circleAround(centre, juce::jmax(0.0f, radius - inset * radius)), 0.6f);

    g.setColour(juce::Colour(0xff9a6c47).withAlpha(0.35f));
    g.drawEllipse(circleAround(centre, juce::jmax(0.0f, radius - 0.5f)), 0.9f);
}

// A shadow disc, a light hub, a dark centre of 0.64 radius, then six teeth spaced 60 degrees apart
// and turned by angle.
void drawHub(juce::Graphics& g, juce::Point<float> centre, float radius, float angle)
{
    g.setColour(juce::Colours::black.withAlpha(0.4f));
    g.fillEllipse(circleAround(centre, 1.08f * radius));

    g.setGradientFill(juce::ColourGradient(juce::Colour(0xfff7f4ee), centre.x - 0.5f * radius, centre.y - 0.6f * radius,
                                           juce::Colour(0xffb9b3a8), centre.x + 0.6f * radius, centre.y + 0.7f * radius,
                                           true));
    g.fillEllipse(circleAround(centre, radius));

    g.setColour(juce::Colour(0xff141312));
    g.fillEllipse(circleAround(centre, 0.64f * radius));

    g.setColour(juce::Colour(0xffe9e5dd));
    for (int k = 0; k < 6; ++k)
    {
        juce::Path tooth;
        // Built at the origin, hanging inward from the dark centre's rim; rotation happens before
        // translation, so it turns about the hub centre.
        tooth.addRoundedRectangle(-0.09f * radius, -(0.64f * radius + 0.5f), 0.18f * radius, 0.42f * 0.64f * radius,
                                  0.03f * radius);
        const float turn = angle + (float) k * juce::MathConstants<float>::pi / 3.0f;
        g.fillPath(tooth, juce::AffineTransform::rotation(turn).translated(centre));
    }
}

// Positions on the body, as fractions of its width and height.
struct BodyFrame
{
    // W and H are the body's width and height; at and rect take fractions of them for position,
    // but rect's w and h are already in pixels.
    juce::Rectangle<float> body;
    float W, H;

    juce::Point<float> at(float a, float b) const { return { body.getX() + a * W, body.getY() + b * H }; }
    juce::Rectangle<float> rect(float a, float b, float w, float h) const
    {
        return { body.getX() + a * W, body.getY() + b * H, w, h };
    }
};

// A drop shadow offset by 0.008 W, the rounded shell, then the trapezoid head spanning 0.72 H to
// the bottom edge, with two round holes, two square holes and a wider centre slot.
void drawShell(juce::Graphics& g, const BodyFrame& f)
{
    const float corner = 0.03f * f.W;
    g.setColour(juce::Colours::black.withAlpha(0.5f));
    g.fillRoundedRectangle(f.body.translated(0.0f, 0.008f * f.W), corner);
    g.setGradientFill(juce::ColourGradient::vertical(juce::Colour(0xff3a3937), juce::Colour(0xff1c1b1a), f.body));
    g.fillRoundedRectangle(f.body, corner);
    g.setColour(juce::Colours::white.withAlpha(0.1f));
    g.drawRoundedRectangle(f.body.reduced(1.0f), corner, 1.0f);

    juce::Path head;
    head.startNewSubPath(f.at(0.2f, 0.72f));
    head.lineTo(f.at(0.8f, 0.72f));
    head.lineTo(f.at(0.86f, 1.0f));
    head.lineTo(f.at(0.14f, 1.0f));
    head.closeSubPath();
    g.setColour(juce::Colour(0xff2a2927));
    g.fillPath(head);
    g.setColour(juce::Colours::white.withAlpha(0.07f));
    g.strokePath(head, juce::PathStrokeType(1.0f));

    g.setColour(holeColour);
    for (float a : { 0.29f, 0.71f })
        g.fillEllipse(circleAround(f.at(a, 0.86f), 0.02f * f.W));
    for (float a : { 0.4f, 0.6f })
        g.fillRect(juce::Rectangle<float>(0.035f * f.W, 0.035f * f.W).withCentre(f.at(a, 0.88f)));
    g.fillRect(juce::Rectangle<float>(0.08f * f.W, 0.04f * f.W).withCentre(f.at(0.5f, 0.9f)));
}

// Four stripe bands, paired above and below: stripes[0] then stripes[1] on top, mirrored below, so
// the outer bands share one colour. Then the dark side box with its letter, and a faint writing
// line.
void drawPaperLabel(juce::Graphics& g, const BodyFrame& f, const juce::Colour (&stripes)[2])
{
    const auto paper = f.rect(0.06f, 0.055f, 0.88f * f.W, 0.6f * f.H);
    g.setGradientFill(juce::ColourGradient::vertical(juce::Colour(0xfff6efdc), juce::Colour(0xffe7dcc0), paper));
    g.fillRoundedRectangle(paper, 0.018f * f.W);

    const float tops[] = { 0.27f, 0.296f, 0.552f, 0.578f };
    const int stripeOf[] = { 0, 1, 1, 0 };
    for (int i = 0; i < 4; ++i)
    {
        g.setColour(stripes[stripeOf[i]]);
        g.fillRect(f.rect(0.06f, tops[i], 0.88f * f.W, 0.026f * f.H));
    }

    const auto sideBox = f.rect(0.085f, 0.085f, 0.06f * f.W, 0.15f * f.H);
    g.setColour(juce::Colour(0xff1e1e1e));
    g.fillRoundedRectangle(sideBox, 0.006f * f.W);
    g.setColour(juce::Colour(0xfff6efdc));
    g.setFont(fonts::label(0.8f * sideBox.getHeight(), true));
    drawVisibleText(g, "A", sideBox, juce::Justification::centred);

    g.setColour(juce::Colour(0x40273a7a));
    g.drawHorizontalLine((int) (f.body.getY() + 0.235f * f.H), f.body.getX() + 0.16f * f.W,
                         f.body.getX() + 0.92f * f.W);
}

void drawLabelWriting(juce::Graphics& g, const BodyFrame& f, const juce::String& label, bool hasTake, bool recording)
{
    const juce::Rectangle<int> writing(juce::roundToInt(f.body.getX() + 0.165f * f.W),
                                       juce::roundToInt(f.body.getY() + 0.07f * f.H), juce::roundToInt(0.76f * f.W),
                                       juce::roundToInt(0.17f * f.H));
    // Handwriting is skipped when the clip misses it, as in the reel-only repaint advance asks
    // for.
    if (g.clipRegionIntersects(writing))
    {
        g.setFont(fonts::handwriting(0.115f * f.H));
        if (recording)
            g.setColour(juce::Colour(0xffb3241e));
        else
            g.setColour(hasTake ? labelInk : labelInk.withAlpha(0.45f));
        // A recording shows its label even without a take; with neither, a faded "blank tape" is
        // written. drawFittedText keeps one line, shrinking to 0.7 scale.
        const auto text = recording || hasTake ? label : juce::String("blank tape");
        g.drawFittedText(text, writing, juce::Justification::centredLeft, 1, 0.7f);
    }

    g.setColour(printColour);
    g.setFont(fonts::label(0.042f * f.H, true));
    drawVisibleText(g, "Wendloft", f.rect(0.09f, 0.612f, 0.4f * f.W, 0.034f * f.H),
                    juce::Justification::centredLeft);
    drawVisibleText(g, "TYPE I  NORMAL BIAS  C-90", f.rect(0.5f, 0.612f, 0.41f * f.W, 0.034f * f.H),
                    juce::Justification::centredRight);
}

void drawReels(juce::Graphics& g, const BodyFrame& f, double position, float leftAngle, float rightAngle)
{
    const auto window = CassetteView::reelWindowOf(f.body);
    const float corner = 0.05f * f.H;
    g.setColour(juce::Colour(0xff100f0e));
    g.fillRoundedRectangle(window, corner);

    // The left pack holds 1 - p and the right p, so tape moves from left to right as position goes
    // from 0 to 1.
    const double p = juce::jlimit(0.0, 1.0, position);
    const auto leftCentre = f.at(0.29f, 0.436f);
    const auto rightCentre = f.at(0.71f, 0.436f);
    {
        juce::Graphics::ScopedSaveState clip(g);
        juce::Path windowShape;
        windowShape.addRoundedRectangle(window, corner);
        // Packs and the tape strip are clipped to the window; hubs are drawn after the state is
        // restored and are not.
        g.reduceClipRegion(windowShape);
        drawPack(g, leftCentre, (float) CassetteView::packRadius(1.0 - p) * f.W);
        drawPack(g, rightCentre, (float) CassetteView::packRadius(p) * f.W);
        const float tapeHeight = 0.012f * f.H;
        g.setColour(juce::Colour(0xff3d2615));
        g.fillRect(juce::Rectangle<float>(leftCentre.x, window.getBottom() - tapeHeight, rightCentre.x - leftCentre.x,
                                          tapeHeight));
    }

    drawHub(g, leftCentre, 0.05f * f.W, leftAngle);
    drawHub(g, rightCentre, 0.05f * f.W, rightAngle);

    g.setColour(juce::Colours::white.withAlpha(0.12f));
    g.drawRoundedRectangle(window, corner, 1.0f);
    g.setColour(juce::Colours::white.withAlpha(0.05f));
    // A pale wash over the window's top 35% as a reflection.
    g.fillRoundedRectangle(window.withHeight(0.35f * window.getHeight()), corner);
}

void drawScrews(juce::Graphics& g, const BodyFrame& f)
{
    const float radius = 0.014f * f.W;
    drawScrew(g, f.at(0.035f, 0.055f), radius, 0.67f);
    drawScrew(g, f.at(0.965f, 0.055f), radius, 2.53f);
    drawScrew(g, f.at(0.035f, 0.945f), radius, 0.67f);
    drawScrew(g, f.at(0.965f, 0.945f), radius, 2.53f);
    drawScrew(g, f.at(0.5f, 0.69f), radius, 1.6f);
}
} // namespace

CassetteView::CassetteView()
{
    // Neither this component nor its children take mouse clicks.
    setInterceptsMouseClicks(false, false);
}

double CassetteView::packRadius(double fraction)
{
    // Radius as a fraction of body width, since drawReels scales it by W. Its square is linear in
    // fraction, so the disc area, and the tape it stands for, grows evenly. Example: 0 gives about
    // 0.056 and 1 gives 0.17.
    return std::sqrt(0.025764 * fraction + 0.003136);
}

juce::Rectangle<float> CassetteView::bodyIn(juce::Rectangle<float> area)
{
    // The largest 1.58 to 1 rectangle fitting the area, centred. Example: 316 by 100 gives 158 by
    // 100.
    const float width = juce::jmin(area.getWidth(), area.getHeight() * 1.58f);
    return juce::Rectangle<float>(width, width / 1.58f).withCentre(area.getCentre());
}

juce::Rectangle<float> CassetteView::reelWindowOf(juce::Rectangle<float> body)
{
    const float W = body.getWidth(), H = body.getHeight();
    // Uses the same fractions as drawReels; reel centres at 0.29 and 0.71 W lie inside it.
    return { body.getX() + 0.19f * W, body.getY() + 0.33f * H, 0.62f * W, 0.212f * H };
}

juce::Rectangle<float> CassetteView::cassetteArea() const
{
    const auto b = getLocalBounds().toFloat();
    // Insets of 16 on each side and 14 at top and bottom, clamped to zero size.
    return { b.getX() + 16.0f, b.getY() + 14.0f, juce::jmax(0.0f, b.getWidth() - 32.0f),
             juce::jmax(0.0f, b.getHeight() - 28.0f) };
}

juce::Rectangle<int> CassetteView::reelRepaintArea() const
{
    // Repeats paint's geometry, grown by 3 pixels for the outline; it must follow any layout
    // change in paint.
    return reelWindowOf(bodyIn(cassetteArea())).expanded(3.0f).getSmallestIntegerContainer();
}

void CassetteView::advance(double newPosition, float speed, double seconds)
{
    const double clamped = juce::jlimit(0.0, 1.0, newPosition);
    // While stopped, position changes under 1e-4 cause no repaint.
    if (speed == 0.0f && std::abs(clamped - position) < 1e-4)
        return;
    position = clamped;
    if (speed != 0.0f)
    {
        // Angle change is tape travel over pack radius, so the smaller pack spins faster. Example:
        // at position 0 the right pack is 0.056 against 0.17, turning about three times as fast.
        // fmod keeps angles within one turn.
        const double step = seconds * speed * 0.3456;
        const double twoPi = juce::MathConstants<double>::twoPi;
        leftAngle = (float) std::fmod(leftAngle - step / packRadius(1.0 - position), twoPi);
        rightAngle = (float) std::fmod(rightAngle - step / packRadius(position), twoPi);
    }
    repaint(reelRepaintArea());
}

void CassetteView::setLabel(const juce::String& newLabel, bool newHasTake, bool newRecording)
{
    // A change repaints the whole view, since the label lies outside the reel area.
    if (newLabel == label && newHasTake == hasTake && newRecording == recording)
        return;
    label = newLabel;
    hasTake = newHasTake;
    recording = newRecording;
    repaint();
}

void CassetteView::drawCassette(juce::Graphics& g, juce::Rectangle<float> area, double position, float leftAngle,
                                float rightAngle, const juce::String& label, bool hasTake, bool recording,
                                bool showLabel)
{
    const auto body = bodyIn(area);
    const BodyFrame f { body, body.getWidth(), body.getHeight() };
    const auto& sk = skin();
    // The label stripes take the current skin's first two stripes.
    const juce::Colour stripes[2] = { sk.stripes[0], sk.stripes[1] };

    // Order matters: the reel window is drawn over the paper label, and the screws over
    // everything.
    drawShell(g, f);
    drawPaperLabel(g, f, stripes);
    if (showLabel)
        drawLabelWriting(g, f, label, hasTake, recording);
    drawReels(g, f, position, leftAngle, rightAngle);
    drawScrews(g, f);
}

void CassetteView::paint(juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    const float x = b.getX(), y = b.getY(), w = b.getWidth(), h = b.getHeight();

    // Drop shadow and dark frame first, then the cassette, then the glass tint, the glare, the
    // outlines and the recess on top.
    g.setColour(juce::Colours::black.withAlpha(0.35f));
    g.fillRoundedRectangle(b.translated(0.0f, 2.0f), 10.0f);
    g.setGradientFill(juce::ColourGradient::vertical(juce::Colour(0xff1b1a19), juce::Colour(0xff070707), b));
    g.fillRoundedRectangle(b, 10.0f);

    drawCassette(g, cassetteArea(), position, leftAngle, rightAngle, label, hasTake, recording, true);

    const auto glass = b.reduced(6.0f);
    g.setColour(juce::Colour(0x22101010));
    g.fillRoundedRectangle(glass, 8.0f);

    juce::Path glare;
    glare.startNewSubPath(x + 8.0f, y + 8.0f);
    glare.lineTo(x + 0.55f * w, y + 8.0f);
    glare.lineTo(x + 0.18f * w, y + h - 8.0f);
    glare.lineTo(x + 8.0f, y + h - 8.0f);
    glare.closeSubPath();
    g.setGradientFill(juce::ColourGradient(juce::Colours::white.withAlpha(0.11f), x, y,
                                           juce::Colours::white.withAlpha(0.0f), x + 0.4f * w, y + 0.5f * h, false));
    g.fillPath(glare);

    g.setColour(juce::Colours::black);
    g.drawRoundedRectangle(glass, 8.0f, 2.0f);
    g.setColour(juce::Colours::white.withAlpha(0.08f));
    g.drawRoundedRectangle(b.reduced(7.5f), 7.0f, 1.0f);

    drawRecess(g, b, 10.0f);
}
} // namespace wendloft::ui
