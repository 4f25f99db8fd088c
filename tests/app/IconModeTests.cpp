// The --icon mode of the real program: a PNG of the asked size, the same bytes on every run,
// no display needed.
#include "support/Processes.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace wendloft
{
namespace
{
class IconModeTest : public testing::Test
{
protected:
    // A null size leaves --size out so the program's default applies; each run may take up to 120
    // s.
    test::ProcessResult drawIcon(const juce::File& png, const char* size)
    {
        juce::StringArray arguments { WENDLOFT_PROGRAM, "--icon", png.getFullPathName() };
        if (size != nullptr)
            arguments.addArray({ "--size", size });
        return test::runProcess(arguments, 120000);
    }

    // -1 marks a file that is not a loadable square image, so it never equals an expected size.
    static int widthOf(const juce::File& png)
    {
        const auto image = juce::ImageFileFormat::loadFrom(png);
        return image.isValid() && image.getWidth() == image.getHeight() ? image.getWidth() : -1;
    }

    test::ScratchFolder scratch;
};

TEST_F(IconModeTest, WritesThePngAtTheAskedSize)
{
    // Size "0" checks that a non-positive size falls back to the default 512.
    const std::pair<const char*, int> cases[] = { { "512", 512 }, { "64", 64 }, { "16", 16 }, { "0", 512 } };
    for (auto [size, expected] : cases)
    {
        const auto png = scratch.file(juce::String("icon-") + size + ".png");
        const auto result = drawIcon(png, size);
        ASSERT_EQ(result.exitCode, 0) << result.output;
        EXPECT_EQ(widthOf(png), expected) << size;
    }
}

TEST_F(IconModeTest, TwoRunsWriteTheSameBytes)
{
    // The second path is in a subfolder not yet made, so the run must create it too; identical
    // bytes show the output depends on nothing that changes between runs.
    const auto first = scratch.file("first.png"), second = scratch.file("sub/second.png");
    ASSERT_EQ(drawIcon(first, nullptr).exitCode, 0);
    ASSERT_EQ(drawIcon(second, nullptr).exitCode, 0);
    EXPECT_EQ(widthOf(first), 512);
    juce::MemoryBlock a, b;
    ASSERT_TRUE(first.loadFileAsData(a));
    ASSERT_TRUE(second.loadFileAsData(b));
    EXPECT_EQ(a, b);
}

TEST_F(IconModeTest, AnUnwritablePlaceFailsWithOneSentence)
{
    // A file named like the needed folder makes the write fail; the program must exit with 1 and
    // say so.
    const auto blocker = scratch.file("blocker");
    ASSERT_TRUE(blocker.replaceWithText("a file where a folder should be"));
    const auto result = drawIcon(blocker.getChildFile("icon.png"), "64");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.output.contains("could not be written")) << result.output;
}
} // namespace
} // namespace wendloft
