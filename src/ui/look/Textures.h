#pragma once

#include <juce_graphics/juce_graphics.h>

namespace wendloft::ui
{
// Face textures made from fixed random seeds, so every run and every machine draws the same
// face. They set pixels one by one and are slow: callers make them once and keep them.
juce::Image woodGrain(int width, int height);    // opaque wood for the cheeks
juce::Image hammered(int width, int height);     // translucent grey dents over the face colour
juce::Image brushedMetal(int width, int height); // translucent grey streaks over the face colour
} // namespace wendloft::ui
