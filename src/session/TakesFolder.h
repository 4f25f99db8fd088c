#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace wendloft::takesFolder
{
// What earlier recordings left in the takes folder. Only regular files count (a pipe or a
// device named like a take is never opened or deleted), and each file's facts are read once.

// How many earlier recordings the folder keeps beside the one being made.
constexpr int earlierTakesKept = 29;

// Up to `limit` of the folder's "Take *.wav" files, newest modification time first.
juce::Array<juce::File> latest(const juce::File& folder, int limit);

// Whether a file name is one Wendloft gives a recording: "Take 2024-05-01 10.00.00.wav", or,
// for a later take of the same second, "Take 2024-05-01 10.00.00 (2).wav" up to "(1000)".
bool isRecordedTakeName(const juce::String& fileName);

// The takes Wendloft recorded itself, newest first by the time in their names (a file's
// modification time changes when it is copied; the name it was given does not).
std::vector<juce::File> recorded(const juce::File& folder);

// Deletes the recorded takes past the `keep` newest; the files of the take named
// `passOver` (a take being recorded now) are neither counted nor deleted.
void prune(const juce::File& folder, int keep, const juce::String& passOver = {});
} // namespace wendloft::takesFolder
