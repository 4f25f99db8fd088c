#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>

namespace wendloft
{
// Writes a ZIP archive entry by entry, streaming stored entries from files so that memory
// stays flat however large they are (the CRC is computed while copying and patched into the
// local header afterwards, so the target must be seekable). Entries are laid out as JUCE's
// own archive builder lays them out, so JUCE's reader and common tools read the result.
// No ZIP64: every offset and size must stay below 4 GiB.
class ZipWriter
{
public:
    // Called after each copied piece with the bytes copied so far; false stops the copy.
    using CopyProgress = std::function<bool(int64_t bytesCopied)>;

    explicit ZipWriter(juce::FileOutputStream& target);

    // Copies a file into the archive uncompressed. False when the file cannot be read, the
    // target fails, the archive would pass 4 GiB, or progress answered false (see wasStopped).
    bool addStoredFile(const juce::File& source, const juce::String& name, juce::Time time,
                       const CopyProgress& progress = {});

    // Deflates bytes held in memory into the archive at the given level (1..9).
    bool addDeflated(const juce::MemoryBlock& data, const juce::String& name, juce::Time time, int level);

    // Writes the central directory and the end record. False when the target failed.
    bool finish();

    bool wasStopped() const { return stopped; }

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
    bool copyStored(juce::InputStream& in, Entry& entry, const CopyProgress& progress);
    bool fitsBelowFourGiB(int64_t moreBytes) const;

    juce::FileOutputStream& out;
    juce::Array<Entry> entries;
    bool stopped = false;
};
} // namespace wendloft
