#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace wendloft
{
// One value of a RIFF WAVE file's LIST "INFO" chunk: its four-character id as written and the
// value's bytes (a terminating 00 included when the file has one).
struct RiffInfoValue
{
    juce::String id;
    juce::MemoryBlock bytes;
};

// The INFO values of the RIFF WAVE file the stream holds from its position 0, in file order;
// none when it is no RIFF WAVE. Walks at most 4096 chunks and reads no INFO list over 64 MiB;
// the stream's position is left where it was.
std::vector<RiffInfoValue> readRiffInfo(juce::InputStream& stream);

// The INFO values as JUCE's WAV reader hands them over in its metadata: the ids it knows
// (INAM, IART, IPRD, ICRD, GENR, CMNT, TRCK and the rest) in any letter case, under JUCE's
// spelling of the id, each value decoded as JUCE decodes it; a later value replaces an earlier.
juce::StringPairArray riffInfoMetadata(juce::InputStream& stream);
} // namespace wendloft
