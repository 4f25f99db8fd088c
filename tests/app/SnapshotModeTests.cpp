// The --snapshot mode of the real program, run with no display, sound server or message bus:
// the picture's size, the skin it is painted in, and the same bytes on every run.
#include "support/Processes.h"
#include "support/ScratchFolder.h"

#include "ui/look/SkinList.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <map>

#include <sys/stat.h>

namespace wendloft
{
namespace
{
class SnapshotModeTest : public testing::Test
{
protected:
    test::ProcessResult snapshot(const juce::File& png, const juce::String& state, const juce::String& scale = "1",
                                 const juce::String& skin = "0")
    {
        juce::StringArray arguments { "/usr/bin/env",   "-u",        "DISPLAY",  "-u",      "WAYLAND_DISPLAY",
                                      "-u",             "DBUS_SESSION_BUS_ADDRESS", "-u",   "PULSE_SERVER",
                                      WENDLOFT_PROGRAM, "--snapshot", png.getFullPathName(), "--state", state,
                                      "--scale",        scale,       "--skin",   skin };
        return test::runProcess(arguments, 180000);
    }

    static juce::MemoryBlock bytesOf(const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData(block);
        return block;
    }

    static bool near(juce::Colour a, juce::Colour b)
    {
        return std::abs(a.getRed() - b.getRed()) <= 8 && std::abs(a.getGreen() - b.getGreen()) <= 8
               && std::abs(a.getBlue() - b.getBlue()) <= 8;
    }

    test::ScratchFolder scratch;
};

TEST_F(SnapshotModeTest, PicturesHaveTheirDesignSizeTimesTheScale)
{
    struct Case
    {
        const char* state;
        const char* scale;
        int width, height;
    };
    const Case cases[] = { { "demo", "1", 1200, 780 },         { "demo", "2", 2400, 1560 },
                           { "advanced", "1", 1500, 846 },     { "songs", "1", 540, 236 },
                           { "songs", "2", 1080, 472 },        { "cleanup", "1", 440, 300 },
                           { "cleanup", "2", 880, 600 },       { "timer", "1", 420, 236 },
                           { "timer", "2", 840, 472 },         { "no such state", "1", 1200, 780 },
                           { "advanced-later", "1", 1500, 846 }, { "fx", "1", 420, 372 },
                           { "fx", "2", 840, 744 } };
    for (const auto& c : cases)
    {
        const auto png = scratch.file(juce::String(c.state) + "-" + c.scale + ".png");
        const auto result = snapshot(png, c.state, c.scale);
        ASSERT_EQ(result.exitCode, 0) << c.state << ": " << result.output;
        const auto image = juce::ImageFileFormat::loadFrom(png);
        ASSERT_TRUE(image.isValid()) << c.state;
        EXPECT_EQ(image.getWidth(), c.width) << c.state << " at " << c.scale;
        EXPECT_EQ(image.getHeight(), c.height) << c.state << " at " << c.scale;
    }
}

TEST_F(SnapshotModeTest, TheDeskCornerShowsTheSkinsDeskColourAndSkinsDiffer)
{
    const auto first = scratch.file("skin0.png"), second = scratch.file("skin1.png");
    ASSERT_EQ(snapshot(first, "demo", "1", "0").exitCode, 0);
    ASSERT_EQ(snapshot(second, "demo", "1", "1").exitCode, 0);
    const auto a = juce::ImageFileFormat::loadFrom(first), b = juce::ImageFileFormat::loadFrom(second);
    ASSERT_TRUE(a.isValid() && b.isValid());

    // The deck's rounded corner leaves the desk's own colour showing at the picture's corner.
    EXPECT_TRUE(near(a.getPixelAt(0, 0), ui::getSkin(0).desk)) << a.getPixelAt(0, 0).toDisplayString(true).toStdString();
    EXPECT_TRUE(near(b.getPixelAt(0, 0), ui::getSkin(1).desk)) << b.getPixelAt(0, 0).toDisplayString(true).toStdString();
    EXPECT_NE(bytesOf(first), bytesOf(second));
}

TEST_F(SnapshotModeTest, TheEffectsPanelIsPaintedInTheSkinsBand)
{
    for (const int skin : { 0, 1 })
    {
        const auto png = scratch.file("fx" + juce::String(skin) + ".png");
        ASSERT_EQ(snapshot(png, "fx", "1", juce::String(skin)).exitCode, 0);
        const auto image = juce::ImageFileFormat::loadFrom(png);
        ASSERT_TRUE(image.isValid());
        // Near the top edge, above the title, the panel's gradient starts at the band's light colour.
        EXPECT_TRUE(near(image.getPixelAt(200, 4), ui::getSkin(skin).bandLight))
            << image.getPixelAt(200, 4).toDisplayString(true).toStdString();
    }
}

TEST_F(SnapshotModeTest, PanelPicturesAreTheirFaceOnClearCorners)
{
    for (const char* state : { "cleanup", "timer" })
    {
        const auto png = scratch.file(juce::String(state) + ".png");
        ASSERT_EQ(snapshot(png, state).exitCode, 0) << state;
        const auto image = juce::ImageFileFormat::loadFrom(png);
        ASSERT_TRUE(image.isValid()) << state;
        // The face is a rounded plate: its corner is left clear, its inside is opaque.
        EXPECT_EQ(image.getPixelAt(0, 0).getAlpha(), 0) << state;
        int seeThrough = 0;
        for (int y = 8; y < image.getHeight() - 8; ++y)
            for (int x = 8; x < image.getWidth() - 8; ++x)
                seeThrough += image.getPixelAt(x, y).getAlpha() < 255 ? 1 : 0;
        EXPECT_EQ(seeThrough, 0) << state;
    }
}

// Pixels of `area` within a few steps of the colour.
int pixelsNear(const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += std::abs(image.getPixelAt(x, y).getRed() - colour.getRed()) <= 24
                             && std::abs(image.getPixelAt(x, y).getGreen() - colour.getGreen()) <= 24
                             && std::abs(image.getPixelAt(x, y).getBlue() - colour.getBlue()) <= 24
                         ? 1
                         : 0;
    return count;
}

TEST_F(SnapshotModeTest, TheAdvancedStatesShowTheirStripsLanesAndScenesInTheSkinsColours)
{
    const juce::StringArray states { "advanced", "advanced-wide", "advanced-split", "advanced-handles" };
    std::map<juce::String, juce::Image> pictures;
    for (const auto& state : states)
    {
        const auto png = scratch.file(state + ".png");
        ASSERT_EQ(snapshot(png, state, "1", "1").exitCode, 0) << state;
        pictures[state] = juce::ImageFileFormat::loadFrom(png);
        ASSERT_TRUE(pictures[state].isValid()) << state;
        EXPECT_EQ(pictures[state].getBounds(), juce::Rectangle<int>(0, 0, 1500, 846)) << state;
        EXPECT_TRUE(near(pictures[state].getPixelAt(0, 0), ui::getSkin(1).desk)) << state;
    }
    const auto& skin = ui::getSkin(1);
    // The master strip's title at the top right, in the skin's wave colour; the wide states
    // hide the strips, and the lanes reach under where it was.
    const juce::Rectangle<int> masterTitle { 1320, 74, 124, 24 };
    EXPECT_GT(pixelsNear(pictures["advanced"], masterTitle, skin.wave), 40);
    const juce::Rectangle<int> underTheStrips { 1300, 604, 150, 16 };
    for (const auto& state : { "advanced-wide", "advanced-split", "advanced-handles" })
    {
        EXPECT_EQ(pixelsNear(pictures[state], masterTitle, skin.wave), 0) << state;
        EXPECT_GT(pixelsNear(pictures[state], underTheStrips, skin.screen), 1000) << state;
    }
    // The split scene moved a part of the first track's clip to a fourth track; the other
    // states have three tracks and an empty row under them.
    const juce::Rectangle<int> fourthRow { 850, 612, 280, 18 };
    EXPECT_GT(pixelsNear(pictures["advanced-split"], fourthRow, skin.wave), 50);
    EXPECT_EQ(pixelsNear(pictures["advanced-wide"], fourthRow, skin.wave), 0);
    // The handles scene changes the picture of the same wide deck.
    EXPECT_NE(bytesOf(scratch.file("advanced-handles.png")), bytesOf(scratch.file("advanced-wide.png")));
}

TEST_F(SnapshotModeTest, TwoRunsWriteTheSameBytes)
{
    const auto first = scratch.file("first.png"), second = scratch.file("sub/second.png");
    ASSERT_EQ(snapshot(first, "demo").exitCode, 0);
    ASSERT_EQ(snapshot(second, "demo").exitCode, 0);
    EXPECT_GT(first.getSize(), 0);
    EXPECT_EQ(bytesOf(first), bytesOf(second));
}

TEST_F(SnapshotModeTest, HostileColourFilesNeitherCrashNorHoldIt)
{
    // The user's colour folder, under a data folder of the test's own.
    const auto dataHome = scratch.file("data");
    const auto colours = dataHome.getChildFile("Pellinforth/Wendloft/Colors");
    ASSERT_TRUE(colours.createDirectory());
    // JUCE's parser reads the double quote inside single quotes as a character: a million
    // levels follow it.
    ASSERT_TRUE(colours.getChildFile("deep.tapecolors")
                    .replaceWithText("{\"name\":\"Deep\",\"a\":'\"',\"b\":" + juce::String::repeatedString("[", 1000000)));
    ASSERT_TRUE(colours.getChildFile("plain.tapecolors").replaceWithText("{\"name\": \"Plain\"}"));
    for (const auto* pipe : { "piped.tapecolors", "plain.png" })
        ASSERT_EQ(::mkfifo(colours.getChildFile(pipe).getFullPathName().toRawUTF8(), 0600), 0) << pipe;

    const auto png = scratch.file("deck.png");
    const juce::StringArray arguments { "/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u",
                                        "DBUS_SESSION_BUS_ADDRESS", "-u", "PULSE_SERVER",
                                        "XDG_DATA_HOME=" + dataHome.getFullPathName(), WENDLOFT_PROGRAM,
                                        "--snapshot", png.getFullPathName() };
    const auto result = test::runProcess(arguments, 180000);
    EXPECT_EQ(result.exitCode, 0) << result.output.getLastCharacters(2000);
    EXPECT_GT(png.getSize(), 0);
}

TEST_F(SnapshotModeTest, AnUnwritablePlaceFailsWithOneSentence)
{
    const auto blocker = scratch.file("blocker");
    ASSERT_TRUE(blocker.replaceWithText("a file where a folder should be"));
    const auto result = snapshot(blocker.getChildFile("deck.png"), "demo");
    EXPECT_EQ(result.exitCode, 1);
    // Past JUCE's own banner, the one sentence is the last line.
    const auto lastLine = result.output.trim().fromLastOccurrenceOf("\n", false, false);
    EXPECT_TRUE(lastLine.startsWith("The snapshot could not be written: ")) << result.output;
    EXPECT_TRUE(lastLine.endsWith("deck.png")) << result.output;
}
} // namespace
} // namespace wendloft
