#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace wendloft
{
// Writes a ZIP archive entry by entry, streaming stored entries straight into the target so
// that memory stays flat however large they are (the CRC is computed while writing and
// patched into the local header afterwards, so the target must be seekable). Entries are laid
// out as JUCE's own archive builder lays them out, so JUCE's reader and common tools read the
// result. No ZIP64: every offset and size must stay below 4 GiB.
class ZipWriter
{
public:
    // A stored entry's writer may seek back into this many first bytes of the entry and write
    // them again (a header it completes at the end); past them it can only append.
    static constexpr int rewritableHeadBytes = 4096;

    // Writes an entry's bytes into the stream it is handed and lets go of the stream before
    // returning (it may hand it on to an owner that deletes it). False stops the entry.
    using EntryWriter = std::function<bool(std::unique_ptr<juce::OutputStream>)>;

    explicit ZipWriter(juce::FileOutputStream& target);

    // Adds an uncompressed entry whose bytes the writer writes. False when the writer answered
    // false, the target failed, the writer seeked where it may not, or the archive would pass
    // 4 GiB.
    bool addStored(const juce::String& name, juce::Time time, const EntryWriter& write);

    // Deflates bytes held in memory into the archive at the given level (1..9).
    bool addDeflated(const juce::MemoryBlock& data, const juce::String& name, juce::Time time, int level);

    // Writes the central directory and the end record. False when the target failed.
    bool finish();

private:
    struct Entry
    {
        juce::String name;
        juce::Time time;
        uint32_t crc = 0;
        int64_t compressedSize = 0;
        int64_t uncompressedSize = 0;
        int64_t headerOffset = 0;
        bool deflated = false;
    };

    void writeFixedFields(const Entry& entry);
    bool writeLocalHeader(const Entry& entry);
    bool patchLocalHeader(const Entry& entry);
    class StoredStream;
    bool fitsBelowFourGiB(int64_t moreBytes) const;

    juce::FileOutputStream& out;
    juce::Array<Entry> entries;
};
} // namespace wendloft
