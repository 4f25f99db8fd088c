/*
 * Writes a ZIP archive without ZIP64 extensions into an open file stream. Each entry starts with a
 * 30-byte local header plus its UTF-8 name. Stored entries are streamed in place through
 * StoredStream, which gathers their CRC, and their header is then rewritten with the real CRC and
 * sizes. Deflated entries are compressed in memory and written whole. Each added entry is
 * remembered in entries, and finish writes the central directory and end record after the last
 * one.
 */
#include "io/ZipWriter.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

namespace wendloft
{
namespace
{
constexpr int64_t fourGiB = int64_t { 1 } << 32;

uint16_t dosTime(juce::Time t)
{
    // Packs halved seconds into bits 0-4, minutes into bits 5-10 and hours into bits 11-15:
    // 13:45:31 gives 15 + 45*32 + 13*2048 = 28079.
    return static_cast<uint16_t>(t.getSeconds() / 2 + (t.getMinutes() << 5) + (t.getHours() << 11));
}

uint16_t dosDate(juce::Time t)
{
    // The year field has 7 bits counting from 1980, so years are held to 1980..2107; JUCE months
    // count from 0, hence the + 1.
    const int year = juce::jlimit(1980, 2107, t.getYear());
    return static_cast<uint16_t>(t.getDayOfMonth() + ((t.getMonth() + 1) << 5) + ((year - 1980) << 9));
}

int nameBytes(const juce::String& name)
{
    // Counts bytes, not characters, because names are written as UTF-8 and the length fields count
    // bytes.
    return static_cast<int>(name.getNumBytesAsUTF8());
}
} // namespace

ZipWriter::ZipWriter(juce::FileOutputStream& target) : out(target) {}

bool ZipWriter::fitsBelowFourGiB(int64_t moreBytes) const
{
    // The strict test leaves 64 KiB below 4 GiB; positions past 4 GiB would not fit the 32-bit
    // size and offset fields.
    return out.getPosition() + moreBytes < fourGiB - 65536;
}

// Shared by the local header and the central directory record, whose fields from here on are laid
// out alike.
void ZipWriter::writeFixedFields(const Entry& entry)
{
    out.writeShort(10);              // version needed to extract
    out.writeShort(1 << 11);         // names are UTF-8
    out.writeShort(entry.deflated ? 8 : 0);
    out.writeShort(static_cast<short>(dosTime(entry.time)));
    out.writeShort(static_cast<short>(dosDate(entry.time)));
    out.writeInt(static_cast<int>(entry.crc));
    // Sizes are written as their low 32 bits.
    out.writeInt(static_cast<int>(static_cast<uint32_t>(entry.compressedSize)));
    out.writeInt(static_cast<int>(static_cast<uint32_t>(entry.uncompressedSize)));
    out.writeShort(static_cast<short>(nameBytes(entry.name)));
    out.writeShort(0);               // no extra field
}

bool ZipWriter::writeLocalHeader(const Entry& entry)
{
    out.writeInt(0x04034b50);
    writeFixedFields(entry);
    // With no extra field, the local header is 30 fixed bytes plus the name, and addStored's
    // offset arithmetic relies on that.
    out << entry.name;
    return out.getStatus().wasOk();
}

bool ZipWriter::patchLocalHeader(const Entry& entry)
{
    // The rewritten header has the same length because the name and the absent extra field are
    // unchanged, so the body after it is untouched; the stream is then put back at the end.
    const int64_t end = out.getPosition();
    if (! out.setPosition(entry.headerOffset))
        return false;
    const bool written = writeLocalHeader(entry);
    return out.setPosition(end) && written;
}

// The body of one stored entry, written through to the archive: its first bytes are kept so
// they can be written again, the rest is summed into the CRC as it is appended.
class ZipWriter::StoredStream : public juce::OutputStream
{
public:
    // healthy latches false on the first failed or out-of-order write. crcAfterHead covers only
    // the bytes past the head, which are written once and in order.
    struct Body
    {
        bool healthy = true;
        int64_t size = 0;
        std::vector<char> head = std::vector<char>(rewritableHeadBytes);
        uLong crcAfterHead = crc32(0L, Z_NULL, 0);

        uint32_t crc() const
        {
            // The head may have been rewritten, so its CRC is computed only now and joined to the
            // tail's CRC by crc32_combine, which needs the tail's length.
            const auto headSize = std::min<int64_t>(size, rewritableHeadBytes);
            const uLong headCrc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(head.data()), static_cast<uInt>(headSize));
            return static_cast<uint32_t>(crc32_combine(headCrc, crcAfterHead, static_cast<z_off_t>(size - headSize)));
        }
    };

    StoredStream(ZipWriter& owner, Body& into) : zip(owner), body(into), start(owner.out.getPosition()) {}

    void flush() override { zip.out.flush(); }
    juce::int64 getPosition() override { return position; }

    // Seeks only within bytes already written, from 0 through size.
    bool setPosition(juce::int64 newPosition) override
    {
        if (newPosition < 0 || newPosition > body.size)
            return false;
        position = newPosition;
        return true;
    }

    bool write(const void* data, size_t bytes) override
    {
        auto* from = static_cast<const char*>(data);
        // Splits the write at the end of the head. If rewritableHeadBytes were 44, a 100-byte
        // write at position 10 would put 34 bytes into the head and append 66 at 44.
        const auto inHead = static_cast<size_t>(std::clamp<int64_t>(rewritableHeadBytes - position, 0, static_cast<int64_t>(bytes)));
        if (inHead > 0)
        {
            std::copy(from, from + inHead, body.head.data() + position);
            body.healthy = body.healthy && putAt(position, from, inHead);
            body.size = std::max(body.size, position + static_cast<int64_t>(inHead));
        }
        if (const size_t rest = bytes - inHead; rest > 0)
        {
            // Past the head only appending keeps the running CRC true.
            const int64_t at = position + static_cast<int64_t>(inHead);
            // Past the head, a write must land exactly at the current end and stay below 4 GiB.
            body.healthy = body.healthy && at == body.size && zip.fitsBelowFourGiB(static_cast<int64_t>(rest))
                           && putAt(at, from + inHead, rest);
            if (body.healthy)
                body.crcAfterHead = crc32(body.crcAfterHead, reinterpret_cast<const Bytef*>(from + inHead), static_cast<uInt>(rest));
        }
        // The position advances even when the write failed, and later writes keep failing through
        // healthy.
        position += static_cast<int64_t>(bytes);
        body.size = std::max(body.size, position);
        return body.healthy;
    }

private:
    bool putAt(int64_t entryPosition, const char* data, size_t bytes)
    {
        auto& file = zip.out;
        // Seeks only when the file is not already at that spot, so plain appending needs no seek.
        return (file.getPosition() == start + entryPosition || file.setPosition(start + entryPosition)) && file.write(data, bytes);
    }

    ZipWriter& zip;
    Body& body;
    // The archive offset of the entry's first body byte, just after its local header.
    const int64_t start;
    int64_t position = 0;
};

bool ZipWriter::addStored(const juce::String& name, juce::Time time, const EntryWriter& write)
{
    Entry entry { name, time };
    // The header is first written with a zero CRC and zero sizes, then patched once the body is
    // known.
    entry.headerOffset = out.getPosition();
    if (! writeLocalHeader(entry))
        return false;

    StoredStream::Body body;
    const bool wrote = write(std::make_unique<StoredStream>(*this, body));
    // The writer may leave the file inside the head, so the file is moved to the end of the body
    // before the header is patched.
    if (! wrote || ! body.healthy || ! out.setPosition(entry.headerOffset + 30 + nameBytes(name) + body.size))
        return false;

    entry.crc = body.crc();
    entry.compressedSize = entry.uncompressedSize = body.size;
    if (! patchLocalHeader(entry))
        return false;
    entries.add(entry);
    return true;
}

bool ZipWriter::addDeflated(const juce::MemoryBlock& data, const juce::String& name, juce::Time time, int level)
{
    juce::MemoryOutputStream compressed;
    {
        // The inner scope destroys the deflater so that every compressed byte is in the memory
        // stream before its size is read. Raw window bits give deflate data with no gzip or zlib
        // wrapper, which is the form ZIP method 8 expects.
        juce::GZIPCompressorOutputStream deflater(compressed, level, juce::GZIPCompressorOutputStream::windowBitsRaw);
        deflater.write(data.getData(), data.getSize());
    }

    Entry entry { name, time };
    entry.deflated = true;
    // The CRC covers the uncompressed data.
    entry.crc = static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), static_cast<const Bytef*>(data.getData()),
                                            static_cast<uInt>(data.getSize())));
    entry.uncompressedSize = static_cast<int64_t>(data.getSize());
    entry.compressedSize = static_cast<int64_t>(compressed.getDataSize());
    entry.headerOffset = out.getPosition();
    if (! fitsBelowFourGiB(entry.compressedSize) || ! writeLocalHeader(entry)
        || ! out.write(compressed.getData(), compressed.getDataSize()))
        return false;
    entries.add(entry);
    return true;
}

bool ZipWriter::finish()
{
    const int64_t directoryStart = out.getPosition();
    for (const auto& entry : entries)
    {
        out.writeInt(0x02014b50);
        out.writeShort(0x0014);      // made by: version 2.0
        writeFixedFields(entry);
        out.writeShort(0);           // comment length
        out.writeShort(0);           // disk number
        out.writeShort(0);           // internal attributes
        out.writeInt(0);             // external attributes: a plain file
        out.writeInt(static_cast<int>(static_cast<uint32_t>(entry.headerOffset)));
        out << entry.name;
    }
    const int64_t directorySize = out.getPosition() - directoryStart;

    out.writeInt(0x06054b50);
    out.writeShort(0);
    out.writeShort(0);
    // Gives the entries on this disk and in total; the two counts match because the archive is a
    // single disk.
    out.writeShort(static_cast<short>(entries.size()));
    out.writeShort(static_cast<short>(entries.size()));
    out.writeInt(static_cast<int>(static_cast<uint32_t>(directorySize)));
    out.writeInt(static_cast<int>(static_cast<uint32_t>(directoryStart)));
    out.writeShort(0);
    out.flush();
    // Fails when any write failed or when the directory would start at or past 4 GiB.
    return out.getStatus().wasOk() && directoryStart < fourGiB;
}
} // namespace wendloft
