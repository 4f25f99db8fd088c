#pragma once

#include "ui/look/Skin.h"

#include <vector>

namespace wendloft::ui
{
// Colour files (".tapecolors"): one skin as a small JSON text, UTF-8 without a BOM, CRLF line
// ends, colours as "#AARRGGBB". A PNG beside it with the same base name is the face picture.

// The colour-file text of `skin` (lines already end in CRLF).
juce::String skinToJson(const Skin& skin);

// Reads a colour-file text over a copy of Silver. Returns false, leaving `out` untouched, for
// text that is too big or too deeply nested to parse safely, is not a JSON object, or has no
// name.
bool skinFromJson(const juce::String& text, Skin& out);

// Writes skinToJson(skin) as the file's whole content, creating its folder; false on failure.
bool saveSkinFile(const Skin& skin, const juce::File& file);

// Reads one colour file (not its picture: see readFacePicture). False when the file is missing,
// is no regular file (a pipe or a device in its place), is too big or rejected by skinFromJson.
bool readSkinFile(const juce::File& file, Skin& out);

// Decodes the face picture beside a colour file: the PNG of the same name, when it is a regular
// file within maxPictureBytes and maxPictureEdge. Null when there is none or it cannot be read.
// Decoding a big picture takes a while and much memory: the skin list does it for the skin
// shown only (SkinList.h).
juce::Image readFacePicture(const juce::File& colourFile);

// Where colour files are looked for: the "Colors" folder of the program's resources, then the
// user's "Colors" folder in the application-data folder.
std::vector<juce::File> skinFolders();

// Limits on what is read from outside.
inline constexpr juce::int64 maxColourFileBytes = 1024 * 1024;
inline constexpr int maxColourFileNesting = 16;
inline constexpr juce::int64 maxPictureBytes = 32 * 1024 * 1024;
inline constexpr int maxPictureEdge = 8192;
} // namespace wendloft::ui
