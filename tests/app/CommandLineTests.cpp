// Reading the command line: values, the file to open, automated runs and the mended bounds.
#include "app/CommandLine.h"

#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

namespace wendloft
{
namespace
{
class CommandLineTest : public testing::Test
{
protected:
    // Real files and a folder in the scratch folder, because which name opens depends on whether
    // it exists there as a file.
    CommandLineTest()
    {
        for (const auto* name : { "a.wendloft", "b.wendloft", "song.wav", "other.wav", "with space.wav" })
            EXPECT_TRUE(scratch.file(name).replaceWithText("x"));
        EXPECT_TRUE(scratch.file("folder").createDirectory());
    }

    // Relative names resolve against the scratch folder, even for a file that does not exist, as
    // the s.settings check shows.
    CommandLine parse(const juce::StringArray& arguments) const { return CommandLine(arguments, scratch.folder); }

    test::ScratchFolder scratch;
};

TEST_F(CommandLineTest, ValuesFollowTheFirstOccurrenceUnquoted)
{
    // The first --state wins and its quotes are stripped; --skin as the last word has no value and
    // reads as empty.
    const auto line = parse({ "--state", "\"levels\"", "--state", "other", "--skin" });
    EXPECT_EQ(line.value("--state"), "levels");
    EXPECT_EQ(line.value("--skin"), "");
    EXPECT_EQ(line.value("--scale"), "");
    // Option names match with their letter case.
    EXPECT_FALSE(line.has("--STATE"));
    EXPECT_EQ(line.fileValue("--skin"), juce::File());
    EXPECT_EQ(parse({ "--settings", "s.settings" }).fileValue("--settings"), scratch.file("s.settings"));
}

struct OpenCase
{
    const char* what;
    juce::StringArray arguments;
    const char* opens; // nullptr: nothing
};

TEST_F(CommandLineTest, TheFirstExistingFileOpensAndOptionValuesArePassedOver)
{
    // Each value option consumes the next word whether or not it names a file, so in the first
    // case a.wendloft is the settings path and b.wendloft opens.
    const std::vector<OpenCase> cases{
        { "settings value is not a tape", { "--settings", "a.wendloft", "b.wendloft" }, "b.wendloft" },
        { "two files: the first", { "song.wav", "other.wav" }, "song.wav" },
        { "missing files are skipped", { "gone.wav", "other.wav" }, "other.wav" },
        { "folders are not files", { "folder", "song.wav" }, "song.wav" },
        { "quoted names", { "\"with space.wav\"" }, "with space.wav" },
        { "every value option skips its value",
          { "--snapshot", "song.wav", "--scale", "song.wav", "--state", "song.wav", "--skin", "song.wav", "--write-skin",
            "song.wav", "--icon", "song.wav", "--size", "song.wav", "--qa-batch", "song.wav", "other.wav" },
          "other.wav" },
        { "flags do not skip", { "--qa-play", "song.wav" }, "song.wav" },
        { "nothing named", { "--qa-play" }, nullptr },
    };
    for (const auto& c : cases)
    {
        const auto file = parse(c.arguments).fileToOpen();
        if (c.opens == nullptr)
            EXPECT_FALSE(file.has_value()) << c.what;
        else
            EXPECT_EQ(file.value_or(juce::File()), scratch.file(c.opens)) << c.what;
    }
    // filesToOpen keeps every existing file in order, still passing over a.wendloft as --skin's
    // value.
    EXPECT_EQ(parse({ "song.wav", "--skin", "a.wendloft", "other.wav" }).filesToOpen(),
              juce::Array<juce::File>({ scratch.file("song.wav"), scratch.file("other.wav") }));
}

TEST_F(CommandLineTest, OnlyTheFourActionOptionsMakeARunAutomated)
{
    EXPECT_TRUE(parse({ "--qa-play" }).isAutomated());
    EXPECT_TRUE(parse({ "--qa-batch", "x.wav" }).isAutomated());
    EXPECT_TRUE(parse({ "--qa-load-menu" }).isAutomated());
    EXPECT_TRUE(parse({ "--qa-about" }).isAutomated());
    // Names that merely begin with an automated option do not count.
    EXPECT_FALSE(parse({ "--qa-about-check" }).isAutomated());
    EXPECT_FALSE(parse({ "--qa-batch-convert" }).isAutomated());
    EXPECT_FALSE(parse({ "song.wav" }).isAutomated());
}

TEST_F(CommandLineTest, SnapshotScaleDefaultsAndBounds)
{
    // Zero, negative or unreadable scales fall back to 1 with no error; anything above 8 is
    // refused with an error, and 8 itself is allowed.
    const std::vector<std::pair<juce::StringArray, std::optional<float>>> cases{
        { {}, 1.0f },
        { { "--scale", "-2" }, 1.0f },
        { { "--scale", "0" }, 1.0f },
        { { "--scale", "abc" }, 1.0f },
        { { "--scale", "0.5" }, 0.5f },
        { { "--scale", "8" }, 8.0f },
        { { "--scale", "8.01" }, std::nullopt },
        { { "--scale", "1000" }, std::nullopt },
        { { "--scale", "1e30" }, std::nullopt },
    };
    for (const auto& [arguments, expected] : cases)
    {
        juce::String error;
        EXPECT_EQ(parse(arguments).snapshotScale(error), expected) << arguments.joinIntoString(" ");
        // An error is set exactly when no scale is returned.
        EXPECT_EQ(error.isEmpty(), expected.has_value());
    }
}

TEST_F(CommandLineTest, IconSizeDefaultsAndBounds)
{
    // Same pattern for icon sizes: 0 or below gives 512 and the top is 4096; a number too big for
    // the range is refused.
    const std::vector<std::pair<juce::StringArray, std::optional<int>>> cases{
        { {}, 512 },
        { { "--size", "0" }, 512 },
        { { "--size", "-5" }, 512 },
        { { "--size", "64" }, 64 },
        { { "--size", "4096" }, 4096 },
        { { "--size", "4097" }, std::nullopt },
        { { "--size", "99999999999" }, std::nullopt },
    };
    for (const auto& [arguments, expected] : cases)
    {
        juce::String error;
        EXPECT_EQ(parse(arguments).iconSize(error), expected) << arguments.joinIntoString(" ");
    }
}

TEST_F(CommandLineTest, StateAndSkinDefaults)
{
    // An empty --state counts as absent; --skin is read as a plain integer with no bounds applied,
    // so -3 comes back as -3.
    EXPECT_EQ(parse({}).snapshotState(), "demo");
    EXPECT_EQ(parse({ "--state", "" }).snapshotState(), "demo");
    EXPECT_EQ(parse({ "--state", "levels" }).snapshotState(), "levels");
    EXPECT_EQ(parse({}).skinIndex(), 0);
    EXPECT_EQ(parse({ "--skin", "-3" }).skinIndex(), -3);
}
} // namespace
} // namespace wendloft
