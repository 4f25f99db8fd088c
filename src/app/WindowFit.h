#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

namespace wendloft
{
// The main window's size for a deck of a given design size. With `centre` (at start) the
// scale is 1; otherwise the window keeps the scale it has now (its size over the old design
// size). Either way it is then capped to 94 % of the display's usable width and of its usable
// height less 40 pixels, and never made larger by the cap. Without a display (no usable area)
// nothing is capped.
juce::Point<int> fitWindowSize(juce::Point<int> currentSize, juce::Point<int> oldDesign, juce::Point<int> newDesign,
                               bool centre, std::optional<juce::Rectangle<int>> usableArea);
} // namespace wendloft
