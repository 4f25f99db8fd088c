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
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}
} // namespace

TEST(ZipWriter, StoredAndDeflatedEntriesReadBackEverywhere)
{
    ScratchFolder scratch;
    auto source = scratch.folder.getChildFile("1.wav");
    juce::MemoryBlock payload(300000);
    for (size_t i = 0; i < payload.getSize(); ++i)
        payload[i] = static_cast<char>(i * 7);
    ASSERT_TRUE(source.replaceWithData(payload.getData(), payload.getSize()));
    const juce::String xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<WendloftTape version=\"1\"/>\n";

    auto archive = scratch.folder.getChildFile("t.zip");
    {
        juce::FileOutputStream out(archive);
        ASSERT_TRUE(out.openedOk());
        ZipWriter zip(out);
        int64_t lastReported = 0;
        ASSERT_TRUE(zip.addStoredFile(source, "audio/1.wav", juce::Time::getCurrentTime(),
                                      [&](int64_t copied) { lastReported = copied; return true; }));
        EXPECT_EQ(lastReported, 300000);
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
    ASSERT_EQ(check.exitCode, 0) << check.output;
    EXPECT_EQ(check.output.trim(), "[('audio/1.wav', 0, 300000), ('tape.xml', 8, " + juce::String(xml.getNumBytesAsUTF8()) + ")]");

    // JUCE's reader.
    juce::ZipFile zip(archive);
    ASSERT_EQ(zip.getNumEntries(), 2);
    std::unique_ptr<juce::InputStream> in(zip.createStreamForEntry(1));
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->readEntireStreamAsString(), xml);
}

TEST(ZipWriter, ProgressCanStopAStoredCopy)
{
    ScratchFolder scratch;
    auto source = scratch.folder.getChildFile("big.wav");
    juce::MemoryBlock payload(500000, true);
    ASSERT_TRUE(source.replaceWithData(payload.getData(), payload.getSize()));
    juce::FileOutputStream out(scratch.folder.getChildFile("t.zip"));
    ZipWriter zip(out);
    EXPECT_FALSE(zip.addStoredFile(source, "audio/1.wav", {}, [](int64_t) { return false; }));
    EXPECT_TRUE(zip.wasStopped());
}

TEST(ZipWriter, MissingSourceFails)
{
    ScratchFolder scratch;
    juce::FileOutputStream out(scratch.folder.getChildFile("t.zip"));
    ZipWriter zip(out);
    EXPECT_FALSE(zip.addStoredFile(scratch.folder.getChildFile("nothing.wav"), "audio/1.wav", {}));
    EXPECT_FALSE(zip.wasStopped());
}
} // namespace wendloft
