// Following every symbolic link on a path to the name it ends at, as the system would to open
// it: relative links count from the real folder that holds them, a link may lead into folders
// not made yet, and links that go round in a circle or through a file end in an error instead
// of a hang or a name nothing can be made at.
#include "platform/LinkTarget.h"

#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

namespace wendloft::platform
{
namespace
{
void makeLink(const juce::File& link, const juce::String& text)
{
    ASSERT_TRUE(link.getParentDirectory().createDirectory());
    ASSERT_EQ(::symlink(text.toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
}

// The scratch folder as the system finds it (the temporary folder may lie behind a link).
std::string realFolder(const juce::File& folder)
{
    char* real = ::realpath(folder.getFullPathName().toRawUTF8(), nullptr);
    const std::string path = real != nullptr ? real : "";
    std::free(real);
    return path;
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
    // A linked set-up on its first run: a link inside a linked folder leads into a folder not
    // made yet, and its ".." counts from the folder the linked folder leads to.
    ASSERT_TRUE(scratch.file("store/deep").createDirectory());
    makeLink(scratch.file("cfg/app"), "../store/deep");
    makeLink(scratch.file("store/deep/s.settings"), "../shared/s.settings");
    makeLink(scratch.file("cfg/dangling"), "../store/later/more");

    struct Case
    {
        const char* path;
        const char* end;
    };
    const Case cases[] = {
        { "dotfiles/wendloft.settings", "dotfiles/wendloft.settings" }, // not a link
        { "config/absolute", "dotfiles/wendloft.settings" },
        { "config/chain", "dotfiles/wendloft.settings" },
        { "config/through", "dotfiles/wendloft.settings" },
        { "config/missing", "dotfiles/not yet.settings" },
        { "config/up", "deep/new.settings" },
        { "config/not there", "config/not there" },
        { "cfg/app/s.settings", "store/shared/s.settings" },
        { "cfg/dangling/s.settings", "store/later/more/s.settings" },
    };
    const auto root = realFolder(scratch.folder);
    ASSERT_FALSE(root.empty());
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        const auto end = followLinks(scratch.file(c.path));
        EXPECT_EQ(end.error, 0);
        EXPECT_EQ(end.file.getFullPathName().toStdString(), root + "/" + c.end);
    }
}

TEST(LinkTarget, LinksThatGoRoundInACircleOrThroughAFileEndInAnError)
{
    test::ScratchFolder scratch;
    makeLink(scratch.file("self"), "self");
    makeLink(scratch.file("a"), "b");
    makeLink(scratch.file("b"), "./sub/../a");
    ASSERT_TRUE(scratch.file("sub").createDirectory());
    ASSERT_TRUE(scratch.file("plain").replaceWithText("x"));
    makeLink(scratch.file("through a file"), "plain/s.settings");
    const std::pair<const char*, int> cases[] = { { "self", ELOOP }, { "a", ELOOP }, { "through a file", ENOTDIR } };
    for (const auto& [name, error] : cases)
    {
        SCOPED_TRACE(name);
        const auto end = followLinks(scratch.file(name));
        EXPECT_EQ(end.error, error);
        EXPECT_EQ(end.file, juce::File());
    }
}
} // namespace
} // namespace wendloft::platform
