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
    // Returns every argument the fake opener has recorded since it was made or last cleared; in
    // each passing case here the first is "1" and the second is the target.
    juce::StringArray received() { return desktop.received(); }

    test::FakeDesktopOpen desktop;
    test::ScratchFolder scratch;
};

TEST_F(DesktopLauncherTest, APathWithShellCharactersArrivesAsOneArgument)
{
    // The name carries quotes, a command substitution, semicolons, backticks and an ampersand, so
    // any shell splitting it would make a "pwned" file or run other commands.
    const auto hostile = scratch.file("my \"take\" 'one' $(touch pwned); rm -rf x; `id` & done.wav");
    // The file must exist, because a path to a missing file is refused.
    ASSERT_TRUE(hostile.replaceWithText("x"));
    ASSERT_TRUE(openWithDesktop(hostile));
    const auto arguments = received();
    // Exactly two arguments prove the name was not split; on failure they are printed joined by
    // "|".
    ASSERT_EQ(arguments.size(), 2) << arguments.joinIntoString("|");
    EXPECT_EQ(arguments[0], "1");
    EXPECT_EQ(arguments[1], hostile.getFullPathName());
    // The "$(touch pwned)" part, if run, would leave a "pwned" file in the working folder or
    // beside the target.
    EXPECT_FALSE(juce::File::getCurrentWorkingDirectory().getChildFile("pwned").exists());
    EXPECT_FALSE(scratch.file("pwned").exists());
}

TEST_F(DesktopLauncherTest, FoldersAndWebPagesAreOpened)
{
    ASSERT_TRUE(openWithDesktop(scratch.folder));
    EXPECT_EQ(received()[1], scratch.folder.getFullPathName());
    desktop.clear();
    // The ampersand and semicolon in the query must pass through unchanged.
    ASSERT_TRUE(openWithDesktop(juce::String("https://example.org/a?b=c&d=e;f")));
    EXPECT_EQ(received()[1], "https://example.org/a?b=c&d=e;f");
}

TEST_F(DesktopLauncherTest, AWebAddressIsOpenedWhateverTheCaseOfItsScheme)
{
    struct Case
    {
        const char* given;
        const char* handedOn;
    };
    const Case cases[] = {
        { "HTTPS://example.org/Get?A=B", "https://example.org/Get?A=B" },
        { "Http://EXAMPLE.org/notes", "http://EXAMPLE.org/notes" },
        { "hTtPs://example.org/a?b=$(id);c", "https://example.org/a?b=$(id);c" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.given);
        desktop.clear();
        EXPECT_TRUE(isLaunchableTarget(c.given));
        ASSERT_TRUE(openWithDesktop(juce::String(c.given)));
        EXPECT_EQ(received(), juce::StringArray("1", c.handedOn));
    }
}

TEST_F(DesktopLauncherTest, OtherTargetsAreRefused)
{
    // Covers an empty target, a relative path, a missing file, non-web schemes in any case, a
    // space in the host, a leading dash, a single slash after the scheme, and text before "https".
    for (const auto* target : { "", "relative/path.wav", "/no/such/file.wav", "file:///etc/passwd",
                                "javascript:alert(1)", "ftp://example.org/", "https://exa mple.org", "-x",
                                "HTTPS:/example.org", "FILE:///etc/passwd", "xhttps://example.org" })
    {
        EXPECT_FALSE(isLaunchableTarget(target)) << target;
        EXPECT_FALSE(openWithDesktop(juce::String(target))) << target;
    }
    // No refused target reached the opener.
    EXPECT_TRUE(desktop.received(100).isEmpty());
}
} // namespace
} // namespace wendloft::platform
