#include "model/AppDataFolder.h"
#include "model/PlatformText.h"

#include <gtest/gtest.h>

namespace wendloft
{
TEST(PlatformText, ReplacesEachPhraseInOrder)
{
    const juce::String command = juce::String::charToString(static_cast<juce::juce_wchar>(0x2318));
    const struct
    {
        const char* in;
        juce::String out;
    } cases[] = {
        { "Windows default", "System output" },
        { "Windows identifier", "device identifier" },
        { "Windows skipped audio: 3", "macOS skipped audio: 3" },
        { "Record what your PC plays", "Record what your Mac plays" },
        { "WHAT YOUR PC PLAYS", "WHAT YOUR MAC PLAYS" },
        { "Everything the PC plays (not Wendloft)", "Everything the Mac plays (not Wendloft)" },
        { "this PC and This PC", "this Mac and This Mac" },
        { "one PC", "one Mac" },
        { "Ctrl+Z, Ctrl+Shift+Z", command + "Z, " + command + "Shift+Z" },
        { "Nothing to change", "Nothing to change" },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(platformText(c.in), c.out) << c.in;
}

TEST(AppDataFolder, LiesUnderTheUsersDataFolder)
{
    const auto folder = appDataFolder();
    const juce::File data(juce::SystemStats::getEnvironmentVariable("XDG_DATA_HOME", {}));
    EXPECT_EQ(folder, data.getChildFile("Pellinforth/Wendloft"));
    EXPECT_FALSE(folder.exists()) << "only builds the path";
}
} // namespace wendloft
