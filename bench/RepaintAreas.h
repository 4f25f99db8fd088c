#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace wendloft::bench
{
// Collects the areas a component (and its children) ask to have repainted, in place of its
// cached image: what a refresh would cost the screen.
struct RepaintAreas final : juce::CachedComponentImage
{
    juce::RectangleList<int> areas;
    juce::Rectangle<int> bounds;
    void paint(juce::Graphics&) override {}
    bool invalidateAll() override
    {
        areas.add(bounds);
        return true;
    }
    bool invalidate(const juce::Rectangle<int>& area) override
    {
        areas.add(area);
        return true;
    }
    void releaseResources() override {}
};
} // namespace wendloft::bench
