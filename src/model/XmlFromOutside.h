#pragma once

#include <juce_core/juce_core.h>

namespace wendloft
{
// Whether XML text from outside (a tape's description, the settings file) is safe to hand to
// JUCE's parser: nothing but elements after one optional XML declaration at the start (no
// document type, whose entities the parser would expand and whose external files it would
// read; no comments, CDATA or further instructions, whose ends the parser searches for slowly
// enough to hang on a crafted file), elements nested no deeper than `deepestNesting`, and
// attribute values the parser can decode in reasonable time (it copies a value once for every
// entity in it). The parser recurses once a level, so the nesting is counted as the parser
// will read it: "</" closes one element, "/>" closes only the tag it ends, and quoted
// attribute values are skipped whole. The size cap is the caller's.
bool xmlLooksSafeToParse(const juce::String& text, int deepestNesting);
} // namespace wendloft
