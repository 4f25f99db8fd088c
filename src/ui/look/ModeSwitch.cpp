/*
 * Draws the SIMPLE / ADVANCED switch as a dark pill with a sliding thumb, and turns a press into a
 * request. mouseDown only reports the half that was pressed through onChange. The thumb and labels
 * move only when the owner calls setAdvanced, which is also the only call here that repaints.
 */
#include "ui/look/ModeSwitch.h"

#include "ui/look/DeckControl.h"
#include "ui/look/Fonts.h"
#include "ui/look/SkinList.h"

namespace wendloft::ui
{
ModeSwitch::ModeSwitch()
{
    makeDeckControl(*this);
}

void ModeSwitch::setAdvanced(bool shouldShowAdvanced)
{
    // Returning on no change skips a needless repaint.
    if (advanced == shouldShowAdvanced)
        return;
    advanced = shouldShowAdvanced;
    repaint();
}

void ModeSwitch::mouseDown(const juce::MouseEvent& e)
{
    // A press right of the middle asks for ADVANCED and one left of it asks for SIMPLE. A press on
    // the half already shown, or with no onChange set, does nothing.
    const bool wish = e.position.x > (float) getWidth() / 2.0f;
    if (wish != advanced && onChange)
        onChange(wish);
}

void ModeSwitch::paint(juce::Graphics& g)
{
    const auto& sk = skin();
    const auto r = getLocalBounds().toFloat().reduced(1.0f);
    const float corner = r.getHeight() / 2.0f;

    g.setColour(juce::Colours::black.withAlpha(0.35f));
    // The shadow is drawn 1.5 px lower first, so the body covers all of it but a thin lip at the
    // bottom.
    g.fillRoundedRectangle(r.translated(0.0f, 1.5f), corner);
    g.setColour(juce::Colour(0xff1c1c1d));
    g.fillRoundedRectangle(r, corner);

    const float half = r.getWidth() / 2.0f;
    // The thumb fills one half, inset 2 px on every side. For a 100 px wide pill, half is 50 and
    // the thumb is 46 wide, starting at x + 2 or x + 52.
    const juce::Rectangle<float> thumb(r.getX() + 2.0f + (advanced ? half : 0.0f), r.getY() + 2.0f,
                                       half - 4.0f, r.getHeight() - 4.0f);
    g.setGradientFill(juce::ColourGradient::vertical(sk.wave.brighter(0.2f), sk.wave.darker(0.3f), thumb));
    g.fillRoundedRectangle(thumb, (r.getHeight() - 4.0f) / 2.0f);

    g.setFont(fonts::label(0.42f * r.getHeight(), true));
    const auto onThumb = juce::Colours::black;
    const auto offThumb = sk.bandText.withAlpha(0.6f);
    // The label under the thumb is black; the other label is dimmed band text.
    g.setColour(advanced ? offThumb : onThumb);
    g.drawText("SIMPLE", r.withWidth(half), juce::Justification::centred, false);
    g.setColour(advanced ? onThumb : offThumb);
    g.drawText("ADVANCED", r.withTrimmedLeft(half), juce::Justification::centred, false);
}
} // namespace wendloft::ui
