#pragma once

#include <juce_graphics/juce_graphics.h>

namespace wendloft::ui
{
// Slanted seven-segment numerals, as on a tape counter. Digits and "-" light their segments
// over a ghost "8"; ":" and "." are dots; any other character shows only the ghost.

// The width the text takes at text height `height`.
float segmentsWidth(const juce::String& text, float height);

// Draws the text with its top-left corner at `origin`; returns the width drawn.
float drawSegments(juce::Graphics& g, const juce::String& text, juce::Point<float> origin, float height,
                   juce::Colour lit, juce::Colour ghost);
} // namespace wendloft::ui
