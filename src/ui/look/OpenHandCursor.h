#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace wendloft::ui
{
// Wendloft's open hand: the pointer over something that can be picked up and dragged (a
// clip's title tab, the selection). JUCE 7.0.5's own dragging hand decodes its GIF picture out
// of bounds on Linux, so that cursor is never asked for; this one is drawn once and shared
// (hold it in a juce::SharedResourcePointer while a component may show it).
class OpenHandCursor
{
public:
    static constexpr int size = 24; // pixels on each side
    static constexpr juce::Point<int> hotSpot { 13, 12 };

    OpenHandCursor();

    // The hand: black outline, white fill, transparent around it.
    static juce::Image picture();

    const juce::MouseCursor cursor;
};
} // namespace wendloft::ui
