#pragma once

#include "model/Tape.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>

namespace wendloft
{
// The ".wendloft" tape file: a ZIP archive holding one stored 32-bit float WAV entry per
// distinct take ("audio/1.wav", "audio/2.wav", ...) and a deflated "tape.xml" that
// describes the whole tape. The root element's name is the lowest version that can hold
// the tape's features.
namespace TapeFile
{
// Called with progress from 0 to 1; answering false stops the work.
using Progress = std::function<bool(double)>;

// The tape as an element tree. audioName gives the "audio" entry name of a clip that holds
// a take; without it no "audio" attributes are written.
juce::ValueTree toTree(const TapeState& tape, const std::function<juce::String(const Clip&)>& audioName);

// Replaces the tape with what the tree holds (no takes are set: clips stay empty). Values
// are read with the file's defaults and clamps; the root's type is not checked.
void fromTree(const juce::ValueTree& root, TapeState& tape);

// Writes the tape into a tape file. Empty on success, else one sentence for the user; the
// target is replaced only once the new file is complete and on disk.
juce::String save(const TapeState& tape, const juce::File& target, const Progress& progress);

// Reads a tape file into the tape, with fresh takes. Empty on success, else one sentence
// for the user; the tape then holds a partly read state the caller discards.
juce::String load(const juce::File& file, TapeState& tape, const Progress& progress);
} // namespace TapeFile

// A not yet created folder "Wendloft <kind> <random hex>" in the temporary folder.
juce::File scratchFolder(const juce::String& kind);
} // namespace wendloft
