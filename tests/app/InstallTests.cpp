// `cmake --install` of this build into a fresh prefix, as a user puts Wendloft among the
// desktop's programs: the program from there runs headless and finds what it ships, the
// desktop entry is valid, and the desktop knows the type of a saved tape and a colour file.
#include "ProgramTestSupport.h"

#include "io/TapeFile.h"
#include "platform/ResourcesFolder.h"
#include "support/TapeFixtures.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace wendloft::test
{
namespace
{
class InstallTest : public ProgramTest
{
protected:
    // What the desktop answers for a file's type, with the prefix's file types and none of
    // this machine's user's own.
    juce::String fileTypeOf(const juce::File& file)
    {
        // The prefix's share folder comes before the system's so its file types are found, and a
        // fresh scratch data home hides the user's own associations.
        const auto dataDirs = "XDG_DATA_DIRS=" + prefix.getChildFile("share").getFullPathName() + ":/usr/share";
        const auto dataHome = "XDG_DATA_HOME=" + scratch.file("data-home").getFullPathName();
        // Dropping the session bus address and fixing the desktop and GIO backend keep the answer
        // independent of the machine's running desktop session.
        const auto result = runProcess({ "env", "-u", "DBUS_SESSION_BUS_ADDRESS", dataDirs, dataHome,
                                         "XDG_CURRENT_DESKTOP=GNOME", "GIO_USE_VFS=local", "xdg-mime", "query",
                                         "filetype", file.getFullPathName() },
                                       30000, false);
        return result.output.trim();
    }

    // -1 for an unloadable or non-square image.
    static int widthOf(const juce::File& png)
    {
        const auto image = juce::ImageFileFormat::loadFrom(png);
        return image.isValid() && image.getWidth() == image.getHeight() ? image.getWidth() : -1;
    }

    const juce::File prefix = scratch.file("prefix");
};

TEST_F(InstallTest, TheInstalledProgramFindsWhatItShipsAndTheDesktopKnowsItsFiles)
{
    // Installs the already built tree; it runs before every other check, and all of them look
    // inside the prefix.
    const auto installed = runProcess({ "cmake", "--install", WENDLOFT_BINARY_DIR, "--prefix", prefix.getFullPathName() },
                                      120000);
    ASSERT_EQ(installed.exitCode, 0) << installed.output;

    const auto program = prefix.getChildFile("bin/wendloft");
    const auto shipped = prefix.getChildFile("share/wendloft");
    ASSERT_TRUE(program.existsAsFile());
    EXPECT_TRUE(shipped.getChildFile("EULA.txt").existsAsFile());
    EXPECT_TRUE(shipped.getChildFile("Colors").isDirectory());
    // The installed program must find its resources under share/wendloft, not in a Resources
    // folder beside the binary.
    EXPECT_EQ(platform::resourcesFolderFor(program), shipped);
    EXPECT_FALSE(prefix.getChildFile("bin/Resources").exists());
    // Every hicolor icon size must hold a square PNG of exactly that size.
    for (const int size : { 16, 24, 32, 48, 64, 128, 256, 512 })
    {
        const auto icon = "share/icons/hicolor/" + juce::String(size) + "x" + juce::String(size) + "/apps/wendloft.png";
        EXPECT_EQ(widthOf(prefix.getChildFile(icon)), size) << icon;
    }

    // Headless from the prefix, with nothing of the build folder beside it.
    const auto colours = scratch.file("mine.tapecolors");
    // A reference copy of skin 3 is written first; the installed program must write identical
    // text, so it reads the same shipped colours.
    const auto wroteSkin = run({ "--write-skin", colours.getFullPathName(), "--skin", "3" });
    ASSERT_EQ(wroteSkin.exitCode, 0) << wroteSkin.output;
    const auto installedSkin = runProcess({ program.getFullPathName(), "--write-skin",
                                            scratch.file("installed.tapecolors").getFullPathName(), "--skin", "3" },
                                          120000);
    ASSERT_EQ(installedSkin.exitCode, 0) << installedSkin.output;
    EXPECT_EQ(scratch.file("installed.tapecolors").loadFileAsString(), colours.loadFileAsString());
    // --snapshot must succeed and leave a loadable image.
    const auto snapshot = runProcess({ program.getFullPathName(), "--snapshot", scratch.file("deck.png").getFullPathName() },
                                     120000);
    ASSERT_EQ(snapshot.exitCode, 0) << snapshot.output;
    EXPECT_TRUE(juce::ImageFileFormat::loadFrom(scratch.file("deck.png")).isValid());

    const auto entry = prefix.getChildFile("share/applications/wendloft.desktop");
    // Empty output means no warnings either, not just no errors.
    const auto validated = runProcess({ "desktop-file-validate", entry.getFullPathName() }, 30000);
    EXPECT_EQ(validated.exitCode, 0) << validated.output;
    EXPECT_EQ(validated.output.trim(), "");
    juce::StringArray lines;
    lines.addLines(entry.loadFileAsString());
    // Each of these must be a whole line of the entry, exactly as written.
    for (const char* line : { "Name=Wendloft", "Icon=wendloft", "Exec=wendloft %F", "Categories=AudioVideo;Audio;Recorder;" })
        EXPECT_TRUE(lines.contains(line)) << line;
    // Only the first MimeType line is read, up to its newline, and split at semicolons.
    const auto types = juce::StringArray::fromTokens(entry.loadFileAsString().fromFirstOccurrenceOf("MimeType=", false, false)
                                                         .upToFirstOccurrenceOf("\n", false, false),
                                                     ";", "");
    for (const char* type : { "application/x-wendloft-tape", "audio/x-wav", "audio/mpeg", "audio/flac", "audio/x-aiff",
                              "audio/x-vorbis+ogg", "audio/x-opus+ogg", "audio/mp4", "audio/aac" })
        EXPECT_TRUE(types.contains(type)) << type;

    // A tape saved by the program's own writer under a name with a space, and the colour file
    // written above, must map to the prefix's two types.
    const auto tape = scratch.file("Late show.wendloft");
    ASSERT_EQ(TapeFile::save(tapeWith({ clipOf(constantTake(48000.0, 480, 0.1f)) }), tape, {}), "");
    EXPECT_EQ(fileTypeOf(tape), "application/x-wendloft-tape");
    EXPECT_EQ(fileTypeOf(colours), "application/x-wendloft-colors");
}
} // namespace
} // namespace wendloft::test
