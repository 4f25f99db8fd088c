#pragma once

#include <juce_graphics/juce_graphics.h>

namespace wendloft::ui
{
// Small painting helpers every face shares. They keep no state.

// A slotted screw head of radius `radius` with its slot at `slotAngle` radians.
void drawScrew(juce::Graphics& g, juce::Point<float> centre, float radius, float slotAngle);

// A recessed outline: a light line one pixel lower, a dark line in place.
void drawRecess(juce::Graphics& g, juce::Rectangle<float> area, float cornerSize);

// The dark band behind a deck's transport keys: a shadow two pixels lower, a vertical
// gradient from dark grey to nearly black, and a recessed edge.
void drawKeyBand(juce::Graphics& g, juce::Rectangle<float> area);

// A soft shadow below a panel: `depth` rings, fainter outwards.
void drawPanelShadow(juce::Graphics& g, juce::Rectangle<float> area, float cornerSize, float depth);

// One line of text, drawn only when its area meets the clip region (no layout otherwise).
void drawVisibleText(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                     juce::Justification justification);

// An engraved caption in the current skin's engraving colours (shadow one pixel lower);
// nothing at all, not even the font, when its area lies outside the clip region.
void drawEngraved(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                  juce::Justification justification, const juce::Font& font);

// The face of a pop-up panel over `area`: a rounded plate shaded from the skin's light band
// colour at the top to its band colour at the foot, with a faint outline in the wave colour.
void drawPanelFace(juce::Graphics& g, juce::Rectangle<float> area);
} // namespace wendloft::ui
