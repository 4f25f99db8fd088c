/*
 * Checks that ZipWriter produces an archive that other readers accept. It writes two stored
 * entries, whose bodies come from a callback writing into a stream handed out by the writer, and
 * one deflated entry taken from a memory block. It then reads the archive back with Python's
 * zipfile module and with juce::ZipFile. A second test checks that addStored fails when the
 * callback reports failure, or when the callback seeks back and writes beyond the first
 * ZipWriter::rewritableHeadBytes bytes. writeLikeAWavWriter reproduces the pattern of a writer
 * that fills in its header only after the body.
 */
#include "io/ZipWriter.h"

#include "support/Processes.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

namespace wendloft
{
namespace
{
using test::ScratchFolder;

juce::MemoryBlock bytesOf(const juce::String& text)
{
    // Only the UTF-8 bytes go in, with no terminating null, so the deflated entry's size is
    // exactly getNumBytesAsUTF8.
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

// Writes the payload the way a WAV writer does: a placeholder head, the body in pieces,
// then the head again with its final bytes.
bool writeLikeAWavWriter(juce::OutputStream& out, const juce::MemoryBlock& payload, int headBytes)
{
    const auto* bytes = static_cast<const char*>(payload.getData());
    const auto size = static_cast<int64_t>(payload.getSize());
    // The head starts as zeros and gets its real bytes only after the body, so the stream must
    // accept a later seek back to 0.
    if (! out.writeRepeatedByte(0, static_cast<size_t>(headBytes)))
        return false;
    // The body goes in 70001-byte pieces. With headBytes 80 and 300000 bytes, the 299920 body
    // bytes make four full pieces and a last one of 19916 bytes.
    for (int64_t at = headBytes; at < size; at += 70001)
        if (! out.write(bytes + at, static_cast<size_t>(std::min<int64_t>(70001, size - at))))
            return false;
    // After the head is rewritten, the position returns to the end, so the entry ends with all of
    // the payload.
    return out.setPosition(0) && out.write(bytes, static_cast<size_t>(headBytes)) && out.setPosition(size);
}
} // namespace

TEST(ZipWriter, StoredAndDeflatedEntriesReadBackEverywhere)
{
    ScratchFolder scratch;
    // The bytes follow i * 7 truncated to char, so they are not constant and a misplaced piece
    // changes both the CRC and the comparison.
    juce::MemoryBlock payload(300000);
    for (size_t i = 0; i < payload.getSize(); ++i)
        payload[i] = static_cast<char>(i * 7);
    const juce::String xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<WendloftTape version=\"1\"/>\n";

    auto archive = scratch.folder.getChildFile("t.zip");
    {
        juce::FileOutputStream out(archive);
        ASSERT_TRUE(out.openedOk());
        ZipWriter zip(out);
        // A head rewritten at the end (its first pieces straddle the kept bytes), and none.
        for (const int head : { 80, 0 })
            ASSERT_TRUE(zip.addStored("audio/" + juce::String(head) + ".wav", juce::Time::getCurrentTime(),
                                      [&](std::unique_ptr<juce::OutputStream> stream) {
                                          return writeLikeAWavWriter(*stream, payload, head);
                                      }));
        // Compression level 9.
        ASSERT_TRUE(zip.addDeflated(bytesOf(xml), "tape.xml", juce::Time::getCurrentTime(), 9));
        ASSERT_TRUE(zip.finish());
    }

    // An independent reader: names, order, methods and checksums.
    const auto check = test::runPython(
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "assert z.testzip() is None\n"
        "print([(i.filename, i.compress_type, i.file_size) for i in z.infolist()])\n",
        { archive.getFullPathName() });
    // testzip returns None only when every entry's CRC matches. Compress type 0 is stored and 8 is
    // deflated in the ZIP format.
    ASSERT_EQ(check.exitCode, 0) << check.output;
    EXPECT_EQ(check.output.trim(), "[('audio/80.wav', 0, 300000), ('audio/0.wav', 0, 300000), ('tape.xml', 8, " + juce::String(xml.getNumBytesAsUTF8()) + ")]");

    // JUCE's reader.
    juce::ZipFile zip(archive);
    // Entries come back in the order they were added: the two WAV bodies, then the XML.
    ASSERT_EQ(zip.getNumEntries(), 3);
    for (int i = 0; i < 2; ++i)
    {
        std::unique_ptr<juce::InputStream> in(zip.createStreamForEntry(i));
        ASSERT_NE(in, nullptr);
        juce::MemoryBlock back;
        in->readIntoMemoryBlock(back);
        EXPECT_EQ(back, payload) << i;
    }
    std::unique_ptr<juce::InputStream> in(zip.createStreamForEntry(2));
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->readEntireStreamAsString(), xml);
}

TEST(ZipWriter, StoredEntryFailsWhenItsWriterStopsOrRewritesPastTheHead)
{
    ScratchFolder scratch;
    juce::FileOutputStream out(scratch.folder.getChildFile("t.zip"));
    ZipWriter zip(out);
    // The body is zero-filled and three heads long, so a stream can be positioned beyond the
    // rewritable head.
    const juce::MemoryBlock body(3 * ZipWriter::rewritableHeadBytes, true);
    EXPECT_FALSE(zip.addStored("audio/1.wav", {}, [&](std::unique_ptr<juce::OutputStream> stream) {
        // The whole body is written, but the callback returns false, so addStored must return
        // false.
        return stream->write(body.getData(), body.getSize()) && false;
    }));
    EXPECT_FALSE(zip.addStored("audio/2.wav", {}, [&](std::unique_ptr<juce::OutputStream> stream) {
        stream->write(body.getData(), body.getSize());
        // Seeking to two heads in and overwriting 16 bytes there goes beyond what may be
        // rewritten, so addStored fails even though the callback returns true.
        stream->setPosition(2 * ZipWriter::rewritableHeadBytes);
        stream->write(body.getData(), 16);
        return true;
    }));
}
} // namespace wendloft
