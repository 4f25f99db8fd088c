#pragma once

#include "io/SoundFileOpening.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace wendloft
{
// Reads a sound file block after block up to where its audio really ends: what loading and
// batch conversion both go by, so that a file converts to exactly the frames it loads with.
//
// A length measured from a file's packets can count frames its data never delivers (an AAC
// packet that decodes to nothing, a last MPEG-4 block that comes short): a read that comes
// short where the data ends, every packet before it decoded, ends the file's audio there and
// the file is whole. A read stopped by data that does not decode, and data that ends sooner
// than the header says (a file cut off, a header that claims hours), end it with a failure; so
// does a read of the file that the disk failed, with none of that block's frames kept.
class AudioEndReader
{
public:
    enum class Ending
    {
        notYet,      // every frame asked for was read
        atDataEnd,   // the file's audio ends after the frames read: nothing is missing
        undecodable, // data that does not decode stops the reading
        cutShort,    // the file's data ends sooner than its header says
        readFailed,  // the disk failed a read of the file: readFailureOf(reader) says why
    };

    struct Block
    {
        int frames = 0; // read from the offset on; what follows them in the destination is silence
        Ending ending = Ending::notYet;
    };

    // `length`: the frames the caller means to read, at most the reader's length.
    AudioEndReader(juce::AudioFormatReader& reader, juce::int64 length);

    // Reads n frames from `offset` into the first `channels` channels of the file (a channel
    // the file lacks comes out silent). Blocks are read in order, each from where the one
    // before ended, and reading stops at the first whose ending is not notYet.
    Block read(float* const* destination, int channels, juce::int64 offset, int n);

private:
    Block readBlock(float* const* destination, int channels, juce::int64 offset, int n);
    Block readWhatWasDelivered(float* const* destination, int channels, juce::int64 offset, int n);

    juce::AudioFormatReader& reader;
    juce::int64 length;
    DataEndWatch dataEnd;
};
} // namespace wendloft
