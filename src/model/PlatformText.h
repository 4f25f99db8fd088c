#pragma once

#include <juce_core/juce_core.h>

namespace wendloft
{
// Puts the program's texts in the words of the desktop it runs on: eleven fixed phrase
// replacements, applied in order, each to the result of the one before.
juce::String platformText(juce::String text);
} // namespace wendloft
