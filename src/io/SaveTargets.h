#pragma once
#include <juce_core/juce_core.h>
#include <functional>
#include <vector>

namespace wendloft
{
// Where the files of a save go. Every name here comes from text from outside (an album or
// song title, perhaps from the now-playing player, a track name, the name of a file someone
// sent), so each is made into one legal file name that stays inside the folder it is meant
// for, and no file the user did not name is ever written over.

// The longest file name Linux file systems take, in bytes.
constexpr int maxFileNameBytes = 255;
// What may be added to a name while its file is written, in bytes: a free-name number
// (" (99999)", or a space and eight hexadecimal digits), a part-file mark with eight random
// digits (".wendloft-part-12345678") and the tag writer's mark (".wendloft-tags").
constexpr int addedNameBytes = 9 + 23 + 14;

// The one way a text from outside becomes the name of a file or folder: the characters a file
// name cannot hold are removed (those juce::File::createLegalFileName removes), and so are
// leading spaces, dots and tildes (JUCE reads a name that starts with "~" as a path from a
// home folder; "." and ".." are no names, and a leading dot hides the file). What is left is
// cut, on a character boundary, to the bytes that leave room for `ending` (what the caller
// puts after the name: an extension with its dot, or a plain ending of ours) and for
// `addedNameBytes`; trailing spaces go. When nothing is left, `fallback` (a plain name of
// ours) stands in. folder.getChildFile(name + ending) is always a file directly inside folder.
juce::String safeFileName(const juce::String& name, const juce::String& fallback, const juce::String& ending = {});

// Whether a name that no file has on disk is spoken for all the same.
using NameTaken = std::function<bool(const juce::File&)>;

// folder/base + extension when nothing has that name there (no file, folder or link, and not
// taken), else the first free "base (2)", "base (3)" ... up to 99999, then base, a space and
// eight random hexadecimal digits. `base` is a name made by safeFileName.
juce::File freeName(const juce::File& folder, const juce::String& base, const juce::String& extension,
                    const NameTaken& taken = {});

// Eight random lower-case hexadecimal digits.
juce::String randomTag();

// The subfolder of `folder` an album is written into: its safe name, "Album" when it has none.
juce::File albumFolderIn(const juce::File& folder, const juce::String& albumName);

// The files of an album's tracks (titles in track order, from 0): "01 - Title" plus the
// extension (with its dot), "01 - Track 01" when a title is empty. A name that a file, folder
// or link in the album folder already has is never used: that track gets "01 - Title (2)"
// and so on, so saving an album never writes over anything.
std::vector<juce::File> albumTrackFiles(const juce::File& albumFolder, const juce::StringArray& titles,
                                        const juce::String& extension);

// One stem file per track name, beside the mix file: "Mix - Track name" plus the mix's
// extension. Names that meet (also after making them legal, and whatever their case), or that
// something beside the mix already has, get " (2)", " (3)" ... so no stem ever writes over
// another one or over a file on disk. The mix itself is the user's to replace.
std::vector<juce::File> stemFiles(const juce::File& mixFile, const juce::StringArray& trackNames);

// Renders handed to other programs by dragging are kept a while, since a program may read
// the file some time after the drop. Deletes the ".wav" files of `folder` older than a day,
// and those past the ten newest once they are ten minutes old. Returns how many went.
int pruneDragRenders(const juce::File& folder, juce::Time now);
} // namespace wendloft
