#pragma once

#include <juce_core/juce_core.h>

namespace wendloft
{
// The command-line modes that write one file and quit, with no window, display, sound server
// or message bus. Each returns the process's exit code: 0 when the file was written.

// --snapshot: a picture of the interface in a named state.
int runSnapshotMode(const juce::File& file, float scale, const juce::String& state, int skinIndex);

// --write-skin: a built-in skin (the index clamped into the skin list) as a colour file.
int runWriteSkinMode(const juce::File& file, int skinIndex);

// --icon: the application icon, `size` pixels square.
int runIconMode(const juce::File& file, int size);
} // namespace wendloft
