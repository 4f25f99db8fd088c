#pragma once

#include <juce_core/juce_core.h>

#include <unordered_map>
#include <vector>

namespace wendloft
{
// The tags of one saved song. Texts are empty when not set; track and trackTotal are 0
// when not set; cover holds the bytes of a JPEG or PNG file, or nothing.
struct SongTags
{
    juce::String title;
    juce::String artist;
    juce::String album;
    juce::String albumArtist;
    juce::String year;
    juce::String genre;
    juce::String comment;
    int track = 0;
    int trackTotal = 0;
    juce::MemoryBlock cover;

    // Nothing to write: the seven texts are empty, there is no track number and no cover
    // (a track total alone counts as nothing).
    bool isEmpty() const;
};

using TagValues = std::unordered_map<juce::String, juce::String>;

// "image/jpeg" or "image/png" when the bytes are one of those, else the empty text.
juce::String pictureMimeType(const juce::MemoryBlock& picture);

// RIFF INFO values for a WAV file, keyed by chunk id (INAM, IART, IPRD, IGNR, ICRD, ICMT,
// ITRK): the ids other programs read.
TagValues riffInfoFor(const SongTags& tags);
// Vorbis comment values, under the keys JUCE's Ogg Vorbis writer turns into comments.
TagValues vorbisCommentsFor(const SongTags& tags);

// Each writer returns the empty text on success, else one sentence for the user, and
// leaves the file as it was after any failure. Empty tags leave the file untouched.
// Puts an ID3v2.3 tag at the front of an MP3 file, replacing a leading tag already there.
juce::String writeId3(const juce::File& mp3File, const SongTags& tags);
// Rebuilds the moov box of an .m4a file with a new iTunes-style ilst tag.
juce::String writeMp4Tags(const juce::File& m4aFile, const SongTags& tags);
// Replaces the comment, picture and padding blocks of a FLAC file with new ones.
juce::String writeFlacTags(const juce::File& flacFile, const SongTags& tags);
// Adds a LIST "INFO" chunk with the given values at the end of a finished WAV file that
// has none yet. Works in place: only for files not yet put where the user sees them.
juce::String appendRiffInfo(const juce::File& wavFile, const TagValues& values);

// One metadata block of a FLAC stream: its 7-bit type, where its data starts, its length.
struct FlacBlock
{
    int type = 0;
    juce::int64 offset = 0;
    int length = 0;
};

// The metadata blocks of a FLAC stream in file order, or nothing when the stream is not a
// readable FLAC stream; audioStart receives the offset of the first audio frame (0 then).
std::vector<FlacBlock> flacBlocks(juce::InputStream& input, juce::int64& audioStart);
} // namespace wendloft
