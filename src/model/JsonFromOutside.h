#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace wendloft
{
// JSON text from outside the program (a colour file, the update server's answer, a value in
// the settings file) is read with juce::JSON, whose parser recurses once for every array or
// object it enters: text nested a few thousand levels deep overflows the stack. It looks up
// each member's name among those of its object read before, so one object of a hundred
// thousand members (a megabyte of text) takes seconds. And it reads one character past the end
// of text that stops right after a minus sign.

// More members than any object Wendloft reads has, and few enough to be read at once.
inline constexpr int maxJsonObjectMembers = 1024;

// Whether juce::JSON::parse reads `text` without entering more than `maxNesting` arrays and
// objects at once, without reading more than maxJsonObjectMembers members into one object and
// without reading past its end. Found by walking the text the way that parser does, without
// recursing: both of its string quotes (" and '), its escapes, its numbers (where a minus sign
// takes any character after it as the first digit) and the point where it gives up on
// malformed text. Text that is not well-formed UTF-8 is not safe (the parser's steps over such
// characters differ from one place to another).
bool isSafeJsonFromOutside(const juce::String& text, int maxNesting);

// juce::JSON::parse(text) when isSafeJsonFromOutside(text, maxNesting); nothing (unparsed) when
// not. Parsed text that is not JSON gives a void var, as juce::JSON::parse does.
std::optional<juce::var> parseJsonFromOutside(const juce::String& text, int maxNesting);
} // namespace wendloft
