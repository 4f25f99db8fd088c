// Only regular files are read from a user's folder: a pipe or a device in a file's place is
// refused at once instead of blocking the reader or feeding it without end.
#include "platform/RegularFile.h"

#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace wendloft::platform
{
namespace
{
class RegularFileTest : public testing::Test
{
protected:
    juce::File makeFile(const juce::String& name, const juce::String& text)
    {
        const auto file = scratch.file(name);
        // The two false arguments write the text without a Unicode header, and nullptr keeps line
        // endings as given, so the file holds exactly the bytes of `text`.
        EXPECT_TRUE(file.replaceWithText(text, false, false, nullptr));
        return file;
    }

    juce::File makePipe(const juce::String& name)
    {
        const auto file = scratch.file(name);
        // A named pipe readable and writable by its owner only; opening it to read would wait for
        // a writer, which is what the reader must never do.
        EXPECT_EQ(::mkfifo(file.getFullPathName().toRawUTF8(), 0600), 0);
        return file;
    }

    juce::File makeLink(const juce::String& name, const juce::String& target)
    {
        const auto file = scratch.file(name);
        // symlink stores the target as given without checking it, so a link to a path that does
        // not exist is made just as readily, as the dangling case needs.
        EXPECT_EQ(::symlink(target.toRawUTF8(), file.getFullPathName().toRawUTF8()), 0);
        return file;
    }

    test::ScratchFolder scratch;
};

TEST_F(RegularFileTest, OnlyRegularFilesAfterFollowingLinksCount)
{
    const auto plain = makeFile("plain.wav", "abc");
    struct Case
    {
        const char* what;
        juce::File file;
        bool regular;
    };
    // Links are judged by what they end at: a link to a regular file counts, while a link to a
    // pipe, a device or nothing does not.
    const Case cases[] = {
        { "a regular file", plain, true },
        { "a link to a regular file", makeLink("link.wav", plain.getFullPathName()), true },
        { "a named pipe", makePipe("pipe.wav"), false },
        { "a link to a named pipe", makeLink("pipelink.wav", scratch.file("pipe.wav").getFullPathName()), false },
        { "a link to a device", makeLink("zero.wav", "/dev/zero"), false },
        { "a device", juce::File("/dev/null"), false },
        { "a folder", scratch.folder, false },
        { "a dangling link", makeLink("dangling.wav", scratch.file("missing").getFullPathName()), false },
        { "a missing file", scratch.file("missing.wav"), false },
        { "no file", juce::File(), false },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(isRegularFile(c.file), c.regular) << c.what;
        // A cap of 100 bytes covers the three-byte plain file, so only the kind of entry decides
        // whether the read yields a value.
        EXPECT_EQ(readRegularFile(c.file, 100).has_value(), c.regular) << c.what;
    }
}

TEST_F(RegularFileTest, ReadsWholeFilesUpToTheCapAndRefusesLargerOnes)
{
    const auto file = makeFile("ten.txt", "0123456789");
    // The cap is inclusive: a ten-byte file reads whole at a cap of 10 and is refused at 9.
    const auto whole = readRegularFile(file, 10);
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->toString(), "0123456789");
    EXPECT_FALSE(readRegularFile(file, 9).has_value());

    // An empty regular file still yields a value holding zero bytes, unlike a refusal.
    const auto empty = readRegularFile(makeFile("empty.txt", ""), 10);
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->getSize(), 0u);
}
} // namespace
} // namespace wendloft::platform
