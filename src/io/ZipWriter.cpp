#include "io/ZipWriter.h"

#include <zlib.h>

#include <vector>

namespace wendloft
{
namespace
{
constexpr int64_t fourGiB = int64_t { 1 } << 32;
constexpr int copyChunk = 1 << 16;

uint16_t dosTime(juce::Time t)
{
    return static_cast<uint16_t>(t.getSeconds() / 2 + (t.getMinutes() << 5) + (t.getHours() << 11));
}

uint16_t dosDate(juce::Time t)
{
    const int year = juce::jlimit(1980, 2107, t.getYear());
    return static_cast<uint16_t>(t.getDayOfMonth() + ((t.getMonth() + 1) << 5) + ((year - 1980) << 9));
}

int nameBytes(const juce::String& name)
{
    return static_cast<int>(name.getNumBytesAsUTF8());
}
} // namespace

ZipWriter::ZipWriter(juce::FileOutputStream& target) : out(target) {}

bool ZipWriter::fitsBelowFourGiB(int64_t moreBytes) const
{
    return out.getPosition() + moreBytes < fourGiB - 65536;
}

void ZipWriter::writeFixedFields(const Entry& entry)
{
    out.writeShort(10);              // version needed to extract
    out.writeShort(1 << 11);         // names are UTF-8
    out.writeShort(entry.deflated ? 8 : 0);
    out.writeShort(static_cast<short>(dosTime(entry.time)));
    out.writeShort(static_cast<short>(dosDate(entry.time)));
    out.writeInt(static_cast<int>(entry.crc));
    out.writeInt(static_cast<int>(static_cast<uint32_t>(entry.compressedSize)));
    out.writeInt(static_cast<int>(static_cast<uint32_t>(entry.uncompressedSize)));
    out.writeShort(static_cast<short>(nameBytes(entry.name)));
    out.writeShort(0);               // no extra field
}

bool ZipWriter::writeLocalHeader(const Entry& entry)
{
    out.writeInt(0x04034b50);
    writeFixedFields(entry);
    out << entry.name;
    return out.getStatus().wasOk();
}

bool ZipWriter::patchLocalHeader(const Entry& entry)
{
    const int64_t end = out.getPosition();
    if (! out.setPosition(entry.headerOffset))
        return false;
    const bool written = writeLocalHeader(entry);
    return out.setPosition(end) && written;
}

bool ZipWriter::copyStored(juce::InputStream& in, Entry& entry, const CopyProgress& progress)
{
    std::vector<char> buffer(copyChunk);
    uLong crc = crc32(0L, Z_NULL, 0);
    for (;;)
    {
        const int got = in.read(buffer.data(), copyChunk);
        if (got < 0)
            return false;
        if (got == 0)
            break;
        crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(got));
        entry.uncompressedSize += got;
        if (! fitsBelowFourGiB(got) || ! out.write(buffer.data(), static_cast<size_t>(got)))
            return false;
        if (progress && ! progress(entry.uncompressedSize))
        {
            stopped = true;
            return false;
        }
    }
    entry.crc = static_cast<uint32_t>(crc);
    entry.compressedSize = entry.uncompressedSize;
    return true;
}

bool ZipWriter::addStoredFile(const juce::File& source, const juce::String& name, juce::Time time,
                              const CopyProgress& progress)
{
    juce::FileInputStream in(source);
    if (! in.openedOk() || ! fitsBelowFourGiB(source.getSize()))
        return false;

    Entry entry { name, time };
    entry.headerOffset = out.getPosition();
    if (! writeLocalHeader(entry) || ! copyStored(in, entry, progress) || ! patchLocalHeader(entry))
        return false;
    entries.add(entry);
    return true;
}

bool ZipWriter::addDeflated(const juce::MemoryBlock& data, const juce::String& name, juce::Time time, int level)
{
    juce::MemoryOutputStream compressed;
    {
        juce::GZIPCompressorOutputStream deflater(compressed, level, juce::GZIPCompressorOutputStream::windowBitsRaw);
        deflater.write(data.getData(), data.getSize());
    }

    Entry entry { name, time };
    entry.deflated = true;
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
    out.writeShort(static_cast<short>(entries.size()));
    out.writeShort(static_cast<short>(entries.size()));
    out.writeInt(static_cast<int>(static_cast<uint32_t>(directorySize)));
    out.writeInt(static_cast<int>(static_cast<uint32_t>(directoryStart)));
    out.writeShort(0);
    out.flush();
    return out.getStatus().wasOk() && directoryStart < fourGiB;
}
} // namespace wendloft
