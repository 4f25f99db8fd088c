#pragma once
#include <juce_core/juce_core.h>
#include <vector>

namespace wendloft
{
// Where the files of a save go. Every name here comes from text the user typed (an album
// title, a song title, a track name), so each is made into one legal file name that stays
// inside the folder it is meant for.

// `name` without the characters a file name cannot hold and without surrounding spaces; a
// name that is then empty or made only of dots ("." and ".." would leave the folder) gives
// `fallback` instead.
juce::String safeFileName(const juce::String& name, const juce::String& fallback);

// The subfolder of `folder` an album is written into: its safe name, "Album" when it has none.
juce::File albumFolderIn(const juce::File& folder, const juce::String& albumName);

// The file of album track `index` (from 0): "01 - Title" plus the extension (with its dot),
// "01 - Track 01" when the title is empty.
juce::File albumTrackFile(const juce::File& albumFolder, int index, const juce::String& title,
                          const juce::String& extension);

// One stem file per track name, beside the mix file: "Mix - Track name" plus the mix's
// extension. Names that meet (also after making them legal, and whatever their case) get
// " (2)", " (3)" ... so no stem ever writes over another one.
std::vector<juce::File> stemFiles(const juce::File& mixFile, const juce::StringArray& trackNames);

// Renders handed to other programs by dragging are kept a while, since a program may read
// the file some time after the drop. Deletes the ".wav" files of `folder` older than a day,
// and those past the ten newest once they are ten minutes old. Returns how many went.
int pruneDragRenders(const juce::File& folder, juce::Time now);
} // namespace wendloft
