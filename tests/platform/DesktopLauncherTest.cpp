// The desktop launcher hands its target to xdg-open as one argument, with no shell between.
#include "platform/DesktopLauncher.h"

#include "support/FakeDesktopOpen.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

namespace wendloft::platform
{
namespace
{
class DesktopLauncherTest : public testing::Test
{
protected:
    juce::StringArray received() { return desktop.received(); }

    test::FakeDesktopOpen desktop;
    test::ScratchFolder scratch;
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
    desktop.clear();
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
    EXPECT_TRUE(desktop.received(100).isEmpty());
}
} // namespace
} // namespace wendloft::platform
