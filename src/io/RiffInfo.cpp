/*
 * Finds the INFO values of a RIFF WAVE stream. walkChunks checks the 12-byte RIFF/WAVE header,
 * then steps over top-level chunks by their sizes. It reads the body only of a LIST chunk that
 * fits in the stream, and passes it on when the body starts with "INFO". appendValues splits such
 * a body into id and byte pairs. readRiffInfo puts the stream position back afterwards, and
 * riffInfoMetadata keeps the values whose ids JUCE's WAV reader knows.
 */
#include "io/RiffInfo.h"

#include <cstring>
#include <optional>

namespace wendloft
{
namespace
{
constexpr juce::int64 maxInfoListBytes = 67108864;
constexpr int maxRiffChunks = 4096;

// The ids whose values juce::WavAudioFormat's reader puts in its metadata, as it spells them.
const juce::StringArray& idsJuceHandsOver()
{
    static const auto ids = juce::StringArray::fromTokens(
        "IARL IART IBSU ICNM CMNT COMM ICMT ICMS ICOP ICDS ICNT ICRP ICRD IDIT ICAS IDIM DIRC IDST "
        "IDPI IEDT IAS8 CODE TCDO IENG IAS5 IAS1 IAS4 GENR IKEY LANG TLEN ILGT LOCA ILIU ILGU IMED "
        "IMBI IMBU IMIT IMIU IMUS IAS9 PRT2 TORG PRT1 IPRO IPRD IPDS ISDT RATE AGES IRTD IRIP ISGN "
        "IAS2 IAS7 ISHP IAS6 ISFT DISP ISRC ISRF ISTR STAR TCOD STAT ISBJ TAPE ITCH IAS3 ISMP INAM "
        "IPRT TRCK TURL VMAJ VMIN TVER IWMU IWRI YEAR",
        " ", "");
    return ids;
}

// Exactly `count` bytes from `position`; nothing when the stream holds fewer.
std::optional<juce::MemoryBlock> readBlockAt(juce::InputStream& stream, juce::int64 position, juce::int64 count)
{
    // The test position > length - count avoids adding position and count. The 64 MiB cap also
    // bounds the int cast in the read below.
    if (position < 0 || count < 0 || count > maxInfoListBytes || position > stream.getTotalLength() - count
        || ! stream.setPosition(position))
        return std::nullopt;
    juce::MemoryBlock bytes(static_cast<size_t>(count));
    if (count > 0 && stream.read(bytes.getData(), static_cast<int>(count)) != static_cast<int>(count))
        return std::nullopt;
    return bytes;
}

// An id's four bytes, each the character of the same number.
juce::String fourCharacters(const char* bytes)
{
    juce::String id;
    for (int i = 0; i < 4; ++i)
        id += juce::String::charToString(static_cast<juce::juce_wchar>(static_cast<unsigned char>(bytes[i])));
    return id;
}

// The values of one INFO list (the list's bytes after "LIST" and its size) until one claims
// more bytes than the list has left.
void appendValues(const juce::MemoryBlock& list, std::vector<RiffInfoValue>& values)
{
    const auto* data = static_cast<const char*>(list.getData());
    const auto size = static_cast<juce::int64>(list.getSize());
    // Each entry is a four-byte id, a little-endian length, and data padded to an even length.
    // Starting at 4 skips the "INFO" type; an entry of length 5 at 4 moves to 4 + 8 + 5 + 1 = 18.
    for (juce::int64 at = 4; at <= size - 8;)
    {
        const juce::int64 length = juce::ByteOrder::littleEndianInt(data + at + 4);
        if (length > size - at - 8)
            break;
        values.push_back({ fourCharacters(data + at), juce::MemoryBlock(data + at + 8, static_cast<size_t>(length)) });
        at += 8 + length + (length & 1);
    }
}

std::vector<RiffInfoValue> walkChunks(juce::InputStream& stream)
{
    std::vector<RiffInfoValue> values;
    const auto header = readBlockAt(stream, 0, 12);
    if (! header || std::memcmp(header->getData(), "RIFF", 4) != 0
        || std::memcmp(static_cast<const char*>(header->getData()) + 8, "WAVE", 4) != 0)
        return values;
    const juce::int64 end = stream.getTotalLength();
    juce::int64 at = 12;
    // A chunk header needs 8 bytes, and the count cap ends the walk in files with many small
    // chunks.
    for (int chunks = 0; chunks < maxRiffChunks && at <= end - 8; ++chunks)
    {
        const auto chunk = readBlockAt(stream, at, 8);
        if (! chunk)
            break;
        const juce::int64 size = juce::ByteOrder::littleEndianInt(static_cast<const char*>(chunk->getData()) + 4);
        // The LIST must hold at least its type and end inside the stream; other chunks are skipped
        // without reading their bodies.
        if (std::memcmp(chunk->getData(), "LIST", 4) == 0 && size >= 4 && size <= end - at - 8)
            if (const auto list = readBlockAt(stream, at + 8, size); list && std::memcmp(list->getData(), "INFO", 4) == 0)
                appendValues(*list, values);
        // Chunks are padded to even sizes. A size running past the end makes the loop test fail
        // next time.
        at += 8 + size + (size & 1);
    }
    return values;
}
} // namespace

std::vector<RiffInfoValue> readRiffInfo(juce::InputStream& stream)
{
    const auto position = stream.getPosition();
    auto values = walkChunks(stream);
    // The position is restored even when nothing was found.
    stream.setPosition(position);
    return values;
}

juce::StringPairArray riffInfoMetadata(juce::InputStream& stream)
{
    juce::StringPairArray metadata;
    for (const auto& value : readRiffInfo(stream))
    {
        // Ids are compared in upper case, and values with no bytes are skipped; set replaces a
        // value with the same id.
        const auto id = value.id.toUpperCase();
        const auto size = static_cast<int>(value.bytes.getSize());
        if (size > 0 && idsJuceHandsOver().contains(id))
            metadata.set(id, juce::String::createStringFromData(value.bytes.getData(), size));
    }
    return metadata;
}
} // namespace wendloft
