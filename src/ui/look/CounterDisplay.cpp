/*
 * Paints the counter display in a fixed 660 x 110 design space, which faceTransform scales evenly
 * and centres in the component. paint draws the body and the glass, then the position in large
 * segments. It then calls paintReadouts to place DUR and SEL just right of those digits,
 * paintLamps for the REC, PLAY, PAUSE and job lamps, and paintStatus for the message line, and
 * finally adds a glare and a recess on top. setState is the only place state changes, and it
 * repaints only on a difference, so callers may push the same state on every refresh.
 */
#include "ui/look/CounterDisplay.h"

#include "model/TimeText.h"
#include "ui/look/Drawing.h"
#include "ui/look/Fonts.h"
#include "ui/look/Segments.h"
#include "ui/look/SkinList.h"

namespace wendloft::ui
{
namespace
{
constexpr float designWidth = 660.0f;
constexpr float designHeight = 110.0f;
constexpr float bigDigits = 44.0f;
constexpr float smallDigits = 18.0f;

juce::Colour dimOf(juce::Colour ghost)
{
    // Unlit lamp text is the ghost colour made stronger: a ghost alpha of 0.1 becomes 0.25.
    return ghost.withMultipliedAlpha(2.5f);
}

void lampText(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Colour colour)
{
    g.setColour(colour);
    g.drawText(text, area, juce::Justification::centredLeft, false);
}
} // namespace

CounterDisplay::CounterDisplay()
{
    // The display takes no mouse clicks, so clicks on it go to whatever lies underneath.
    setInterceptsMouseClicks(false, false);
}

void CounterDisplay::setState(const State& newState)
{
    // The defaulted == compares every field, the status text included, so an identical update
    // costs no repaint.
    if (newState == state)
        return;
    state = newState;
    repaint();
}

juce::AffineTransform CounterDisplay::faceTransform() const
{
    // For example, a 330 x 110 component gives scales 0.5 and 1.0, so s = 0.5. The face is then
    // drawn 330 x 55, offset by (0, 27.5).
    const float s = juce::jmin((float) getWidth() / designWidth, (float) getHeight() / designHeight);
    return juce::AffineTransform::scale(s).translated(((float) getWidth() - designWidth * s) / 2.0f,
                                                      ((float) getHeight() - designHeight * s) / 2.0f);
}

void CounterDisplay::paint(juce::Graphics& g)
{
    const auto& sk = skin();
    // The transform goes on first, so every coordinate below is in design units.
    g.addTransform(faceTransform());
    const juce::Rectangle<float> face(0.0f, 0.0f, designWidth, designHeight);

    g.setColour(juce::Colours::black.withAlpha(0.4f));
    g.fillRoundedRectangle(face.translated(0.0f, 2.0f), 8.0f);
    g.setColour(juce::Colour(0xff0b0c0c));
    g.fillRoundedRectangle(face, 8.0f);

    const juce::Rectangle<float> glass(7.0f, 7.0f, 646.0f, 96.0f);
    g.setGradientFill(juce::ColourGradient(sk.vfdGlass, 330.0f, 55.0f, sk.vfdGlass.darker(0.6f), 7.0f, 7.0f, true));
    g.fillRoundedRectangle(glass, 4.0f);

    const auto positionText = formatTime(state.position, true);
    drawSegments(g, positionText, { 23.0f, 16.0f }, bigDigits, sk.vfd, sk.vfdGhost);
    // The readouts start where the position digits end, so a longer time text pushes them to the
    // right.
    paintReadouts(g, 23.0f + segmentsWidth(positionText, bigDigits));
    paintLamps(g);

    g.setColour(sk.vfd.withAlpha(0.12f));
    g.drawHorizontalLine(76, 21.0f, 639.0f);
    paintStatus(g);

    g.setGradientFill(juce::ColourGradient::vertical(juce::Colours::white.withAlpha(0.06f), 7.0f,
                                                     juce::Colours::white.withAlpha(0.0f), 55.0f));
    g.fillRoundedRectangle(7.0f, 7.0f, 646.0f, 48.0f, 4.0f);
    drawRecess(g, face, 8.0f);
}

void CounterDisplay::paintReadouts(juce::Graphics& g, float x0) const
{
    const auto& sk = skin();
    struct Readout
    {
        const char* label;
        float y;
        bool active;
        double seconds;
    };
    // SEL is lit only for a positive selection; otherwise it shows zero in the ghost colour.
    const bool selected = state.selection > 0.0;
    const Readout readouts[] = { { "DUR", 16.0f, true, state.duration },
                                 { "SEL", 40.0f, selected, selected ? state.selection : 0.0 } };

    g.setFont(fonts::label(10.5f, true));
    for (const auto& r : readouts)
    {
        g.setColour(r.active ? sk.vfd.withAlpha(0.75f) : sk.vfdGhost.withMultipliedAlpha(2.0f));
        g.drawText(r.label, juce::Rectangle<float>(x0 + 26.0f, r.y + 2.0f, 34.0f, 14.0f),
                   juce::Justification::centredLeft, false);
        drawSegments(g, formatTime(r.seconds, true), { x0 + 60.0f, r.y }, smallDigits,
                     r.active ? sk.vfd : sk.vfdGhost, sk.vfdGhost);
    }
}

void CounterDisplay::paintLamps(juce::Graphics& g) const
{
    const auto& sk = skin();
    const auto dim = dimOf(sk.vfdGhost);
    const juce::Point<float> recCentre(519.0f, 24.0f);
    // REC is lit steadily while recording and blinks with blinkOn while a recording is paused.
    const bool recLit = state.recording && (! state.paused || state.blinkOn);
    if (recLit)
    {
        g.setColour(sk.red.withAlpha(0.35f));
        g.fillEllipse(juce::Rectangle<float>(16.0f, 16.0f).withCentre(recCentre));
    }
    g.setColour(recLit ? sk.red : sk.red.withAlpha(0.25f));
    g.fillEllipse(juce::Rectangle<float>(10.0f, 10.0f).withCentre(recCentre));

    g.setFont(fonts::label(12.0f, true));
    lampText(g, "REC", { 529.0f, 17.0f, 40.0f, 14.0f }, recLit ? sk.red : dim);
    lampText(g, "PLAY", { 575.0f, 17.0f, 40.0f, 14.0f }, state.playing ? sk.vfd : dim);
    // PAUSE blinks only while a recording is paused; a paused playback shows it lit steadily.
    const bool pauseLit = state.paused && (state.blinkOn || ! state.recording);
    lampText(g, "PAUSE", { 529.0f, 37.0f, 50.0f, 14.0f }, pauseLit ? sk.vfd : dim);

    const juce::Rectangle<float> jobArea(575.0f, 37.0f, 70.0f, 14.0f);
    // Saving takes precedence over loading. Progress is shown as a rounded percentage, so 0.456
    // reads "SAVE 46%".
    if (state.saving)
        lampText(g, "SAVE " + juce::String(juce::roundToInt(state.progress * 100.0)) + "%", jobArea, sk.vfd);
    else if (state.loading)
        lampText(g, "LOAD", jobArea, sk.vfd);
    else
        lampText(g, "SAVE", jobArea, dim);
}

void CounterDisplay::paintStatus(juce::Graphics& g) const
{
    g.setFont(fonts::mono(14.0f));
    g.setColour(state.statusIsError ? juce::Colour(errorColour) : skin().vfd.withAlpha(0.9f));
    // One line with a minimum scale of 0.85 squeezes a long status to 85 % width before the
    // remaining text is cut off.
    g.drawFittedText(state.status, { 21, 78, 618, 20 }, juce::Justification::centredLeft, 1, 0.85f);
}
} // namespace wendloft::ui
