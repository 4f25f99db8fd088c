#pragma once

#include "io/Tags.h"

#include <juce_core/juce_core.h>

namespace wendloft
{
// The tags of a sound file that is about to be converted. ID3v2 (MP3), FLAC comments and
// pictures and the ilst of MP4 files are read from the file itself; for every other file the
// reader's metadata (RIFF INFO of WAV files, the comments of Ogg Vorbis and Opus files) is
// used. `metadata` is the metadataValues of the reader opened on the same file. Never fails:
// whatever cannot be read stays empty. Only the tag's own bytes are read, each within the
// bounds of the block, frame or box that holds it. When the disk fails a read of the file, no
// tag is given and `readFailure` (when given) receives the system's reason.
SongTags readSourceTags(const juce::File& file, const juce::StringPairArray& metadata,
                        juce::String* readFailure = nullptr);
} // namespace wendloft
