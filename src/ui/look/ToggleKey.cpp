/*
 * A two-state key button: each click flips its toggle state, and paintButton draws it raised and
 * dark when off, or filled with its own lit colour when on.
 */
#include "ui/look/ToggleKey.h"

#include "ui/look/DeckControl.h"
#include "ui/look/Fonts.h"
#include "ui/look/SkinList.h"

namespace wendloft::ui
{
ToggleKey::ToggleKey(const juce::String& caption, juce::Colour lit) : juce::Button(caption), litColour(lit)
{
    // The caption is passed both as the component name and as the button text that paintButton
    // draws.
    setButtonText(caption);
    setClickingTogglesState(true);
    makeDeckControl(*this);
}

void ToggleKey::setLitColour(juce::Colour colour)
{
    // Setting the same colour again skips the repaint.
    if (colour == litColour)
        return;
    litColour = colour;
    repaint();
}

void ToggleKey::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    auto r = getLocalBounds().toFloat().reduced(1.0f);
    // A pressed key drops 1 px, onto the shadow drawn another 1 px below it.
    if (down)
        r = r.translated(0.0f, 1.0f);

    g.setColour(juce::Colours::black.withAlpha(0.5f));
    g.fillRoundedRectangle(r.translated(0.0f, 1.0f), 3.0f);

    const bool on = getToggleState();
    // An off key uses one of two fixed colours, switching to the other while hovered.
    g.setColour(on ? litColour : juce::Colour(highlighted ? 0xff3d3e41 : 0xff2c2d2f));
    g.fillRoundedRectangle(r, 3.0f);

    if (on)
    {
        // A lit key gets a brighter inner rim and black text. When off, the text is the skin's
        // band text, dimmed when the key is disabled. The lit look does not change with the
        // enabled state.
        g.setColour(litColour.brighter(0.4f).withAlpha(0.5f));
        g.drawRoundedRectangle(r.reduced(0.5f), 3.0f, 1.0f);
        g.setColour(juce::Colours::black);
    }
    else
    {
        g.setColour(skin().bandText.withAlpha(isEnabled() ? 0.8f : 0.3f));
    }
    // The caption is bold at 55 % of the key's height and is not shrunk to fit its width.
    g.setFont(fonts::label(0.55f * r.getHeight(), true));
    g.drawText(getButtonText(), r, juce::Justification::centred, false);
}
} // namespace wendloft::ui
