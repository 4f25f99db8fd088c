// Following a chain of symbolic links to the name it ends at, as the system would to open it:
// relative links count from their own folder, a link may lead to a file not made yet, and
// links that go round in a circle end in an error instead of a hang.
#include "platform/LinkTarget.h"

#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace wendloft::platform
{
namespace
{
void makeLink(const juce::File& link, const juce::String& text)
{
    ASSERT_TRUE(link.getParentDirectory().createDirectory());
    ASSERT_EQ(::symlink(text.toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
}

TEST(LinkTarget, AChainOfLinksEndsAtTheNameTheSystemWouldOpen)
{
    test::ScratchFolder scratch;
    const auto real = scratch.file("dotfiles/wendloft.settings");
    ASSERT_TRUE(real.getParentDirectory().createDirectory());
    ASSERT_TRUE(real.replaceWithText("x"));
    // A linked folder: ".." after it is the folder above the one it leads to.
    ASSERT_TRUE(scratch.file("deep/inside").createDirectory());
    makeLink(scratch.file("config/shortcut"), "../deep/inside");

    makeLink(scratch.file("config/absolute"), real.getFullPathName());
    makeLink(scratch.file("dotfiles/current"), "wendloft.settings");
    makeLink(scratch.file("config/chain"), "../dotfiles/current");
    makeLink(scratch.file("config/through"), "shortcut/../../dotfiles/current");
    makeLink(scratch.file("config/missing"), "../dotfiles/not yet.settings");
    makeLink(scratch.file("config/up"), "shortcut/../new.settings");

    struct Case
    {
        const char* link;
        juce::File end;
    };
    const Case cases[] = {
        { "dotfiles/wendloft.settings", real }, // not a link
        { "config/absolute", real },
        { "config/chain", real },
        { "config/through", real },
        { "config/missing", scratch.file("dotfiles/not yet.settings") },
        { "config/up", scratch.file("deep/new.settings") },
        { "config/not there", scratch.file("config/not there") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.link);
        const auto end = followLinks(scratch.file(c.link));
        EXPECT_EQ(end.error, 0);
        // The same folder and name, however the folder's path is spelled.
        EXPECT_EQ(end.file.getFileName(), c.end.getFileName());
        EXPECT_TRUE(end.file.getParentDirectory().isDirectory());
        char* endFolder = ::realpath(end.file.getParentDirectory().getFullPathName().toRawUTF8(), nullptr);
        char* expectedFolder = ::realpath(c.end.getParentDirectory().getFullPathName().toRawUTF8(), nullptr);
        ASSERT_NE(endFolder, nullptr);
        ASSERT_NE(expectedFolder, nullptr);
        EXPECT_STREQ(endFolder, expectedFolder);
        std::free(endFolder);
        std::free(expectedFolder);
    }
}

TEST(LinkTarget, LinksThatGoRoundInACircleEndInAnError)
{
    test::ScratchFolder scratch;
    makeLink(scratch.file("self"), "self");
    makeLink(scratch.file("a"), "b");
    makeLink(scratch.file("b"), "./sub/../a");
    ASSERT_TRUE(scratch.file("sub").createDirectory());
    for (const auto* name : { "self", "a" })
    {
        SCOPED_TRACE(name);
        const auto end = followLinks(scratch.file(name));
        EXPECT_EQ(end.error, ELOOP);
        EXPECT_EQ(end.file, juce::File());
    }
}
} // namespace
} // namespace wendloft::platform
