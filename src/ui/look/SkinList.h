#pragma once

#include "ui/look/Skin.h"

#include <vector>

namespace wendloft::ui
{
// The process-wide skin list: the ten built-in skins, always first and in the same order, then
// the skins read from colour files. Message thread only. A returned reference stays valid
// until loadSkinFiles rebuilds the list: use it within one paint or one operation.
int getNumSkins();
const Skin& getSkin(int index); // index clamped into the list
const Skin& skin();             // the current skin: what every paint routine reads
int getSkinIndex();             // 0 until something selects another

// Only the current skin holds its face picture (`Skin::picture`; every other skin's is null):
// choosing a skin releases the picture before and decodes its own, unless that is the one
// decoded last and its file has not changed since.
void setSkin(int index);        // clamped like getSkin; repaints nothing
bool setSkinByName(const juce::String& name); // first exact, case-sensitive match wins

// Rebuilds the list from the built-in skins and the colour files in `folders` (a later file
// replaces an earlier one of the same name and moves to the end), keeps the current skin by
// name (Silver when it is gone) with its picture and returns how many files were read as skins.
int loadSkinFiles(const std::vector<juce::File>& folders);
} // namespace wendloft::ui
