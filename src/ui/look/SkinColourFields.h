/*
 * Pairs each colour-file key with the Skin member it names, as a pointer to a member, so one loop
 * can read or write every colour of a skin. Each key is spelt like its member. The stripes array
 * and the fields that are not single colours are left out.
 */
#pragma once

#include "ui/look/Skin.h"

#include <array>

namespace wendloft::ui
{
// The 41 named colours of a skin, each with its key in colour files, in the order colour files
// list them (the stripes are not among them).
struct SkinColourField
{
    // The key as written in colour files, a string literal with static storage.
    const char* key;
    // Used as skin.*member to reach that skin's own colour, for reading or writing.
    juce::Colour Skin::*member;
};

// The count 41 is part of the type. More entries than the count fail to compile. Fewer leave the
// trailing entries with a null key and a null member.
inline constexpr std::array<SkinColourField, 41> colourFields{ {
    { "desk", &Skin::desk },
    { "faceLight", &Skin::faceLight },
    { "faceDark", &Skin::faceDark },
    { "faceEdge", &Skin::faceEdge },
    { "engraving", &Skin::engraving },
    { "engravingShadow", &Skin::engravingShadow },
    { "badge", &Skin::badge },
    { "badgeShadow", &Skin::badgeShadow },
    { "band", &Skin::band },
    { "bandLight", &Skin::bandLight },
    { "bandText", &Skin::bandText },
    { "keyTop", &Skin::keyTop },
    { "keyFace", &Skin::keyFace },
    { "keyFront", &Skin::keyFront },
    { "keySymbol", &Skin::keySymbol },
    { "recKey", &Skin::recKey },
    { "smallKeyLight", &Skin::smallKeyLight },
    { "smallKeyDark", &Skin::smallKeyDark },
    { "smallKeyEdge", &Skin::smallKeyEdge },
    { "smallKeyText", &Skin::smallKeyText },
    { "knobCapLight", &Skin::knobCapLight },
    { "knobCapDark", &Skin::knobCapDark },
    { "knobSkirtLight", &Skin::knobSkirtLight },
    { "knobSkirtDark", &Skin::knobSkirtDark },
    { "knobPointer", &Skin::knobPointer },
    { "lamp", &Skin::lamp },
    { "screen", &Skin::screen },
    { "wave", &Skin::wave },
    { "waveDim", &Skin::waveDim },
    { "cream", &Skin::cream },
    { "red", &Skin::red },
    { "vfd", &Skin::vfd },
    { "vfdGhost", &Skin::vfdGhost },
    { "vfdGlass", &Skin::vfdGlass },
    { "vuFaceLight", &Skin::vuFaceLight },
    { "vuFaceDark", &Skin::vuFaceDark },
    { "vuScale", &Skin::vuScale },
    { "vuRed", &Skin::vuRed },
    { "vuNeedle", &Skin::vuNeedle },
    { "vuBezelLight", &Skin::vuBezelLight },
    { "vuBezelDark", &Skin::vuBezelDark },
} };
} // namespace wendloft::ui
