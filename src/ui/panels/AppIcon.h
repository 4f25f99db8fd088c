#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace wendloft::ui
{
// The application icon: a rounded tile in the current skin's face colours with a cassette and a
// red lamp on it. Drawn, not stored, so it follows the skin current when it is drawn.
juce::Image drawIcon(int size);

// Draws the icon size x size and writes it as a PNG, replacing any file there; true when written.
bool writeIcon(const juce::File& png, int size);
} // namespace wendloft::ui
