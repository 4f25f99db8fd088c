#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace wendloft::ui
{
// The finish of the deck face; a skin holds it as an int, a colour file as a word.
enum class SkinFace : int
{
    brushed = 0,
    champagne = 1,
    matte = 2,
    hammered = 3,
    glass = 4
};

// One complete colour scheme of the deck. A plain value: copies share the picture's pixels.
// Painting code reads the current one from skin() (SkinList.h) at paint time.
struct Skin
{
    juce::String name;  // shown in the COLORS menu; skins are found and replaced by it
    juce::String blurb; // one line shown beside the name
    int face = static_cast<int>(SkinFace::brushed);
    bool woodCheeks = false;

    juce::Colour desk, faceLight, faceDark, faceEdge, engraving, engravingShadow;
    std::array<juce::Colour, 3> stripes; // the cassette uses the first two

    juce::Colour badge, badgeShadow;
    juce::Colour band, bandLight, bandText;
    juce::Colour keyTop, keyFace, keyFront, keySymbol, recKey;
    juce::Colour smallKeyLight, smallKeyDark, smallKeyEdge, smallKeyText;
    juce::Colour knobCapLight, knobCapDark, knobSkirtLight, knobSkirtDark, knobPointer;
    juce::Colour lamp, screen, wave, waveDim, cream, red;
    juce::Colour vfd, vfdGhost, vfdGlass;
    juce::Colour vuFaceLight, vuFaceDark, vuScale, vuRed, vuNeedle, vuBezelLight, vuBezelDark;

    bool builtIn = false;
    juce::File file;     // the colour file it was read from; empty for built-ins
    juce::Image picture; // laid over the deck face; held by the current skin only, null when none

    SkinFace getFace() const { return static_cast<SkinFace>(face); }
};
} // namespace wendloft::ui
