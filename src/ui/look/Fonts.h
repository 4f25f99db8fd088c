#pragma once

#include <juce_graphics/juce_graphics.h>

// The four faces the whole interface is drawn with. Each asks for the family the deck was
// designed with and, where that is not installed, for the free face that stands in for it on
// this system (Liberation Sans, Comic Neue, DejaVu Sans Mono). A new font is made on each call.
namespace wendloft::ui::fonts
{
juce::Font brand(float height);            // heavy italic brand lettering
juce::Font label(float height, bool bold); // nearly all interface text
juce::Font handwriting(float height);      // bold hand-written looking text
juce::Font mono(float height);             // fixed-width text

// The installed family each face resolves to (for checks and diagnostics).
juce::String brandFamily();
juce::String labelFamily();
juce::String handwritingFamily();
juce::String monoFamily();
} // namespace wendloft::ui::fonts
