// The desktop launcher hands its target to xdg-open as one argument, with no shell between.
#include "platform/DesktopLauncher.h"

#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace wendloft::platform
{
namespace
{
class DesktopLauncherTest : public testing::Test
{
protected:
    DesktopLauncherTest()
    {
        // A stand-in xdg-open first on the PATH that writes each argument it gets on a line of
        // its own, then renames the record into place so a reader never sees half of it.
        const auto fake = bin.getChildFile("xdg-open");
        EXPECT_TRUE(bin.createDirectory());
        EXPECT_TRUE(fake.replaceWithText("#!/bin/sh\n"
                                         "out=\"$WENDLOFT_FAKE_OPEN_RECORD\"\n"
                                         "printf '%s\\n' \"$#\" > \"$out.part\"\n"
                                         "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$out.part\"; done\n"
                                         "mv \"$out.part\" \"$out\"\n",
                                         false, false, "\n"));
        chmod(fake.getFullPathName().toRawUTF8(), 0755);
        oldPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
        setenv("PATH", (bin.getFullPathName().toStdString() + ":" + oldPath).c_str(), 1);
        setenv("WENDLOFT_FAKE_OPEN_RECORD", record.getFullPathName().toRawUTF8(), 1);
    }

    ~DesktopLauncherTest() override
    {
        setenv("PATH", oldPath.c_str(), 1);
        unsetenv("WENDLOFT_FAKE_OPEN_RECORD");
    }

    // The arguments the fake xdg-open received, once it has written them.
    juce::StringArray received()
    {
        for (int waited = 0; waited < 10000 && ! record.existsAsFile(); waited += 20)
            juce::Thread::sleep(20);
        juce::StringArray lines;
        lines.addLines(record.loadFileAsString());
        lines.removeEmptyStrings(false);
        return lines;
    }

    test::ScratchFolder scratch;
    const juce::File bin = scratch.file("bin");
    const juce::File record = scratch.file("record.txt");
    std::string oldPath;
};

TEST_F(DesktopLauncherTest, APathWithShellCharactersArrivesAsOneArgument)
{
    const auto hostile = scratch.file("my \"take\" 'one' $(touch pwned); rm -rf x; `id` & done.wav");
    ASSERT_TRUE(hostile.replaceWithText("x"));
    ASSERT_TRUE(openWithDesktop(hostile));
    const auto arguments = received();
    ASSERT_EQ(arguments.size(), 2) << arguments.joinIntoString("|");
    EXPECT_EQ(arguments[0], "1");
    EXPECT_EQ(arguments[1], hostile.getFullPathName());
    EXPECT_FALSE(juce::File::getCurrentWorkingDirectory().getChildFile("pwned").exists());
    EXPECT_FALSE(scratch.file("pwned").exists());
}

TEST_F(DesktopLauncherTest, FoldersAndWebPagesAreOpened)
{
    ASSERT_TRUE(openWithDesktop(scratch.folder));
    EXPECT_EQ(received()[1], scratch.folder.getFullPathName());
    ASSERT_TRUE(record.deleteFile());
    ASSERT_TRUE(openWithDesktop(juce::String("https://example.org/a?b=c&d=e;f")));
    EXPECT_EQ(received()[1], "https://example.org/a?b=c&d=e;f");
}

TEST_F(DesktopLauncherTest, OtherTargetsAreRefused)
{
    for (const auto* target : { "", "relative/path.wav", "/no/such/file.wav", "file:///etc/passwd",
                                "javascript:alert(1)", "ftp://example.org/", "https://exa mple.org", "-x" })
    {
        EXPECT_FALSE(isLaunchableTarget(target)) << target;
        EXPECT_FALSE(openWithDesktop(juce::String(target))) << target;
    }
    juce::Thread::sleep(100);
    EXPECT_FALSE(record.exists());
}
} // namespace
} // namespace wendloft::platform
