/*
 * Paints a toggle button as a round lamp at the left with a caption in the remaining width. Each
 * click flips the toggle state, and painting reads that state. A lit lamp gets a translucent halo
 * and a bright-to-dark radial gradient from the skin's lamp colour; an unlit one gets a dim,
 * desaturated version. plainCaption chooses between plain band text and an engraved caption.
 */
#include "ui/look/LampSwitch.h"

#include "ui/look/DeckControl.h"
#include "ui/look/Drawing.h"
#include "ui/look/Fonts.h"
#include "ui/look/SkinList.h"

namespace wendloft::ui
{
LampSwitch::LampSwitch(const juce::String& caption) : juce::Button(caption)
{
    setButtonText(caption);
    setClickingTogglesState(true);
    makeDeckControl(*this);
}

juce::Rectangle<float> LampSwitch::lampBounds(int height)
{
    // The diameter is 12 pixels, or the height minus 4 when that is smaller: a height of 10 gives
    // 6. The lamp sits 2 pixels from the left, centred vertically.
    const float d = juce::jmin(12.0f, (float) height - 4.0f);
    return { 2.0f, (float) height / 2.0f - d / 2.0f, d, d };
}

void LampSwitch::paintButton(juce::Graphics& g, bool highlighted, bool)
{
    const auto& sk = skin();
    const auto lamp = lampBounds(getHeight());
    const auto c = lamp.getCentre();
    const bool on = getToggleState();

    juce::Colour inner, outer;
    if (on)
    {
        g.setColour(sk.lamp.withAlpha(0.35f));
        g.fillEllipse(lamp.expanded(3.0f));
        inner = sk.lamp.brighter(0.6f);
        outer = sk.lamp.darker(0.2f);
    }
    else
    {
        inner = sk.lamp.darker(0.65f).withSaturation(0.4f);
        outer = sk.lamp.darker(0.85f);
    }
    // Radial gradient centred 2 pixels left of the lamp's top centre, reaching the outer colour at
    // its bottom.
    g.setGradientFill(juce::ColourGradient(inner, c.x - 2.0f, lamp.getY(), outer, c.x, lamp.getBottom(), true));
    g.fillEllipse(lamp);
    g.setColour(juce::Colours::black.withAlpha(0.6f));
    g.drawEllipse(lamp, 1.0f);

    // The caption starts 8 pixels past the lamp's width and takes the rest of the switch.
    const juce::Rectangle<float> captionBox(lamp.getWidth() + 8.0f, 0.0f,
                                            (float) getWidth() - lamp.getWidth() - 8.0f, (float) getHeight());
    if (plainCaption)
    {
        // A disabled switch dims the plain caption to 40% opacity.
        g.setColour(sk.bandText.withAlpha(isEnabled() ? 0.9f : 0.4f));
        g.setFont(fonts::label(11.5f, true));
        g.drawText(getButtonText(), captionBox, juce::Justification::centredLeft, true);
    }
    else
    {
        drawEngraved(g, getButtonText(), captionBox, juce::Justification::centredLeft, fonts::label(12.0f, true));
    }

    if (highlighted)
    {
        // The hover tint is light on a plain band caption and dark on an engraved face.
        g.setColour(plainCaption ? juce::Colours::white.withAlpha(0.05f) : juce::Colours::black.withAlpha(0.06f));
        g.fillRoundedRectangle(getLocalBounds().toFloat(), 3.0f);
    }
}
} // namespace wendloft::ui
