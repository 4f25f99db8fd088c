/*
 * Tests two small helpers. platformText rewrites phrases from another system into wording for this
 * desktop, and appDataFolder builds the per-user data path under XDG_DATA_HOME.
 */
#include "model/AppDataFolder.h"
#include "model/PlatformText.h"

#include <gtest/gtest.h>

namespace wendloft
{
TEST(PlatformText, SpeaksOfTheComputerAndKeepsCtrl)
{
    // Uppercase PC and PCs as whole words become computer and computers, while pc and Pc stay as
    // they are. Windows phrases become system wording. Ctrl shortcuts, empty text and text needing
    // no change pass through unchanged.
    const struct
    {
        const char* in;
        const char* out;
    } cases[] = {
        { "Windows default", "System output" },
        { "Windows identifier", "device identifier" },
        { " (Windows skipped audio 3", " (the sound server skipped audio 3" },
        { "Record what your PC plays", "Record what your computer plays" },
        { "WHAT YOUR PC PLAYS", "WHAT YOUR COMPUTER PLAYS" },
        { "Everything the PC plays (not Wendloft)", "Everything the computer plays (not Wendloft)" },
        { "this PC and This PC", "this computer and This computer" },
        { "Keep Wendloft open. The PC is kept awake until it is done.",
          "Keep Wendloft open. The computer is kept awake until it is done." },
        { "one PC", "one computer" },
        { "Open a sound file...\tCtrl+O", "Open a sound file...\tCtrl+O" },
        { "Ctrl+Z, Ctrl+Shift+Z", "Ctrl+Z, Ctrl+Shift+Z" },
        { "ctrl+z", "ctrl+z" },
        { "the PCs", "the computers" },
        { "Windows skipped audio on the PC: Ctrl+Z", "the sound server skipped audio on the computer: Ctrl+Z" },
        { "a pc, the Pc, THE PC", "a pc, the Pc, THE PC" },
        { "Nothing to change", "Nothing to change" },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(platformText(c.in), juce::String(c.out)) << c.in;
}

TEST(AppDataFolder, LiesUnderTheUsersDataFolder)
{
    const auto folder = appDataFolder();
    // The expected path is built from the same environment variable, with an empty default, so the
    // test follows however it is set.
    const juce::File data(juce::SystemStats::getEnvironmentVariable("XDG_DATA_HOME", {}));
    EXPECT_EQ(folder, data.getChildFile("Pellinforth/Wendloft"));
    // Asking for the path must not create the folder on disk.
    EXPECT_FALSE(folder.exists()) << "only builds the path";
}
} // namespace wendloft
