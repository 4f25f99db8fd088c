/*
 * Paints a small command key as a rounded gradient cap that drops 1 px while held, with a tint and
 * a lit bar while its toggle state is on. captionHeight also serves owners that need to match the
 * caption size.
 */
#include "ui/look/SmallKey.h"

#include "ui/look/DeckControl.h"
#include "ui/look/Fonts.h"
#include "ui/look/SkinList.h"

namespace wendloft::ui
{
SmallKey::SmallKey(const juce::String& caption) : juce::Button(caption)
{
    setButtonText(caption);
    makeDeckControl(*this);
}

float SmallKey::captionHeight(int keyHeight)
{
    // The height counts 0.46 of the key less its 2 px inset, clamped to 11 to 13. A 24 px key
    // gives 0.46 × 22 = 10.12, raised to 11; a 30 px key gives 12.88.
    return juce::jlimit(11.0f, 13.0f, 0.46f * (float) (keyHeight - 2));
}

void SmallKey::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    const auto& sk = skin();
    const auto resting = getLocalBounds().toFloat().reduced(1.0f);
    // The shadow stays at the resting place while the cap drops 1 px, so a held key covers more of
    // its shadow.
    const auto r = down ? resting.translated(0.0f, 1.0f) : resting;

    g.setColour(juce::Colours::black.withAlpha(0.35f));
    g.fillRoundedRectangle(resting.translated(0.0f, 1.5f), 4.0f);

    auto top = sk.smallKeyLight;
    auto bottom = sk.smallKeyDark;
    if (down)
    {
        top = top.darker(0.15f);
        bottom = bottom.darker(0.1f);
    }
    else if (highlighted)
    {
        top = top.brighter(0.15f);
    }
    g.setGradientFill(juce::ColourGradient::vertical(top, bottom, r));
    g.fillRoundedRectangle(r, 4.0f);

    // On faces darker than 0.45 perceived brightness, the top highlight drops to alpha 0.12 so it
    // does not glare.
    g.setColour(juce::Colours::white.withAlpha(sk.faceLight.getPerceivedBrightness() < 0.45f ? 0.12f : 0.5f));
    g.drawLine(r.getX() + 4.0f, r.getY() + 1.0f, r.getRight() - 4.0f, r.getY() + 1.0f, 1.0f);

    g.setColour(sk.smallKeyEdge);
    g.drawRoundedRectangle(r, 4.0f, 1.0f);

    // The tint and the bar under the caption show the toggle state, which the owner sets.
    if (getToggleState())
    {
        g.setColour(sk.wave.withAlpha(0.25f));
        g.fillRoundedRectangle(r.reduced(1.0f), 3.5f);
        g.setColour(sk.wave);
        g.fillRoundedRectangle(r.getX() + 5.0f, r.getBottom() - 3.0f, r.getWidth() - 10.0f, 2.0f, 1.5f);
    }

    g.setFont(fonts::label(captionHeight(getHeight()), true));
    g.setColour(isEnabled() ? sk.smallKeyText : sk.smallKeyText.withAlpha(0.35f));
    g.drawText(getButtonText(), r, juce::Justification::centred, false);
}
} // namespace wendloft::ui
