#pragma once

#include <juce_core/juce_core.h>

namespace wendloft
{
// Whether JSON text nests arrays and objects deeper than `limit`, counted without parsing
// (brackets inside strings do not count) and stopping as soon as the limit is passed: JUCE's
// parser recurses once a level, so text from outside is checked before it is parsed.
bool jsonNestsDeeperThan(const juce::String& text, int limit);
} // namespace wendloft
