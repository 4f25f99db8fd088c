#include "UiTestSupport.h"

#include "support/ScratchFolder.h"
#include "ui/look/SkinList.h"
#include "ui/panels/AppIcon.h"

namespace wendloft::ui
{
namespace
{
class AppIconTest : public test::UiTest
{
protected:
    test::ScratchFolder scratch;
};

juce::Image readPng(const juce::File& file)
{
    return juce::ImageFileFormat::loadFrom(file);
}

TEST_F(AppIconTest, WritesAPngOfTheAskedSize)
{
    for (int size : { 512, 64, 16 })
    {
        const auto file = scratch.file("icons/icon-" + juce::String(size) + ".png");
        ASSERT_TRUE(writeIcon(file, size)) << size;
        const auto image = readPng(file);
        ASSERT_TRUE(image.isValid()) << size;
        EXPECT_EQ(image.getWidth(), size);
        EXPECT_EQ(image.getHeight(), size);
        // Transparent corners outside the rounded tile, an opaque tile in the middle.
        EXPECT_EQ(image.getPixelAt(0, 0).getAlpha(), 0) << size;
        EXPECT_EQ(image.getPixelAt(size / 2, size / 2).getAlpha(), 255) << size;
    }
}

TEST_F(AppIconTest, TwoRunsGiveIdenticalBytesAndAnOldFileIsReplaced)
{
    const auto first = scratch.file("a.png");
    const auto second = scratch.file("b.png");
    ASSERT_TRUE(second.replaceWithText(juce::String::repeatedString("not a picture ", 100000)));
    ASSERT_TRUE(writeIcon(first, 64));
    ASSERT_TRUE(writeIcon(second, 64));
    juce::MemoryBlock a, b;
    ASSERT_TRUE(first.loadFileAsData(a));
    ASSERT_TRUE(second.loadFileAsData(b));
    EXPECT_EQ(a, b);
}

TEST_F(AppIconTest, FollowsTheSkinCurrentWhenDrawn)
{
    // At 512: margin 15.36, tile 481.28; the lamp is 56.32 across, centred at (256, 181.76).
    for (int skinIndex : { 0, 2, 7 })
    {
        setSkin(skinIndex);
        const auto icon = drawIcon(512);
        const auto& sk = skin();
        EXPECT_PIXEL_NEAR(icon, 256, 181, sk.recKey, 2);
        // The tile just inside its top edge, left of the cassette, is the face's light end.
        EXPECT_PIXEL_NEAR(icon, 24, 120, sk.faceLight.interpolatedWith(sk.faceDark, (120.5f - 15.36f) / 481.28f), 3);
        // The glow around the lamp is the skin's red.
        const auto glow = icon.getPixelAt(256, 181 - 30);
        EXPECT_GT(glow.getRed(), glow.getBlue());
    }
}

TEST_F(AppIconTest, UnwritableFileOrEmptySizeFails)
{
    const auto blocker = scratch.file("blocker");
    ASSERT_TRUE(blocker.replaceWithText("a file where a folder should be"));
    EXPECT_FALSE(writeIcon(blocker.getChildFile("icon.png"), 64));
    EXPECT_FALSE(writeIcon(scratch.file("zero.png"), 0));
}
} // namespace
} // namespace wendloft::ui
