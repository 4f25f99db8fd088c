#include "io/SaveTargets.h"

#include "support/MediaTools.h"

#include <gtest/gtest.h>

namespace wendloft
{
namespace
{
TEST(SaveTargets, AlbumNamesStayInsideTheChosenFolder)
{
    const auto chosen = juce::File("/music/chosen");
    struct Case
    {
        const char* albumName;
        const char* folderName;
    };
    const Case cases[] = {
        { "", "Album" },           { ".", "Album" },        { "..", "Album" },
        { "...", "Album" },        { " .. ", "Album" },     { "../..", "Album" },
        { "/etc", "etc" },         { "a/../b", "a..b" },    { "Live: 1999?", "Live 1999" },
        { "Best of", "Best of" },
    };
    for (const auto& c : cases)
    {
        const auto folder = albumFolderIn(chosen, c.albumName);
        EXPECT_EQ(folder.getParentDirectory(), chosen) << c.albumName;
        EXPECT_EQ(folder.getFileName(), juce::String(c.folderName)) << c.albumName;
    }
}

TEST(SaveTargets, AlbumTrackFilesAreNumberedAndStayInTheAlbumFolder)
{
    const auto album = juce::File("/music/chosen/Album");
    const auto files = albumTrackFiles(album, { "Intro", "", "A/B", ".", "..", "../../x" }, ".mp3");
    juce::StringArray names;
    for (const auto& file : files)
    {
        EXPECT_EQ(file.getParentDirectory(), album) << file.getFullPathName();
        names.add(file.getFileName());
    }
    const juce::StringArray expected { "01 - Intro.mp3", "02 - Track 02.mp3", "03 - AB.mp3",
                                       "04 - ..mp3",     "05 - ...mp3",      "06 - ....x.mp3" };
    EXPECT_EQ(names, expected);
}

// An album title or song name can come from the now-playing player, a track name from a tape
// someone sent: whatever it holds, the file lands directly inside the folder meant for it.
TEST(SaveTargets, NamesFromOutsideStayDirectlyInsideTheirFolder)
{
    const auto chosen = juce::File("/music/chosen");
    struct Case
    {
        const char* text;
        const char* name;
    };
    const Case cases[] = {
        { "~", "Album" },           { "~root", "root" },         { "~/Music", "Music" },
        { " ~ .~x", "x" },          { ".hidden", "hidden" },     { "...And Then", "And Then" },
        { "~~", "Album" },          { "Tilde~ inside", "Tilde~ inside" },
    };
    // A mix the user named "~Demo.wav" in the file chooser: its stems start with that name.
    const auto mix = juce::File(chosen.getFullPathName() + "/~Demo.wav");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(safeFileName(c.text, "Album"), juce::String(c.name));
        const auto folder = albumFolderIn(chosen, c.text);
        EXPECT_EQ(folder.getParentDirectory(), chosen);
        EXPECT_EQ(folder.getFileName(), juce::String(c.name));

        const auto stem = stemFiles(mix, { c.text }).front();
        EXPECT_EQ(stem.getParentDirectory(), chosen) << stem.getFullPathName();
        EXPECT_TRUE(stem.getFileName().startsWith("Demo - ")) << stem.getFullPathName();
    }
}

// Linux takes file names of up to 255 bytes, and saving adds its part-file and tag-file marks
// (and maybe a free-name number) to the name: a title of many-byte characters is cut by bytes,
// on a character boundary, so that every name a save makes from it fits.
TEST(SaveTargets, LongNamesAreCutByBytesWithRoomForWhatSavingAdds)
{
    const auto repeat = [](const char* utf8, int times) {
        juce::String text;
        for (int i = 0; i < times; ++i)
            text += juce::String::fromUTF8(utf8);
        return text;
    };
    const juce::String texts[] = { repeat("\xe6\xad\x8c", 73),     // 73 CJK characters, 3 bytes each
                                   repeat("\xf0\x9f\x8e\xb5", 55), // 55 emoji, 4 bytes each
                                   repeat("\xc3\xa9", 140),          // 140 accented letters, 2 bytes each
                                   repeat("a", 300) };
    const auto bytes = [](const juce::String& s) { return (int) s.getNumBytesAsUTF8(); };
    for (const auto& text : texts)
        for (const juce::String extension : { ".mp3", ".flac" })
        {
            const auto name = safeFileName(text, "Album", extension);
            SCOPED_TRACE(name);
            EXPECT_TRUE(text.startsWith(name)) << "cut at the end only, between characters";
            EXPECT_TRUE(juce::CharPointer_UTF8::isValidString(name.toRawUTF8(), bytes(name)));
            // The longest names saving makes: the batch converter's part file with the tag
            // writer's file beside it, and a numbered album track's part and tag files.
            EXPECT_LE(bytes(name + ".wendloft-part-12345678.wendloft-tags" + extension), 255);
            EXPECT_LE(bytes(name + " (99999).wendloft-part.wendloft-tags" + extension), 255);
            EXPECT_GT(bytes(name) + 4, 255 - addedNameBytes - bytes(extension)) << "cut no shorter than it must be";
        }
    EXPECT_EQ(safeFileName("Short enough", "Album", ".mp3"), "Short enough");
    EXPECT_EQ(safeFileName(repeat("a", 200) + "      b", "Album", ".mp3"), repeat("a", 200)) << "no trailing space";
}

TEST(SaveTargets, AlbumTracksAndStemsTakeFreeNamesBesideWhatIsOnDisk)
{
    test::ScratchFolder scratch;
    ASSERT_TRUE(scratch.file("01 - Intro.mp3").replaceWithText("mine"));
    ASSERT_TRUE(scratch.file("02 - Track 02.mp3").createDirectory().wasOk());
    ASSERT_TRUE(scratch.file("nowhere").createSymbolicLink(scratch.file("03 - Outro.mp3"), true)); // dangling
    ASSERT_TRUE(scratch.file("04 - Song (2).mp3").replaceWithText("mine too"));
    const auto tracks = albumTrackFiles(scratch.folder, { "Intro", "", "Outro", "Song", "Last" }, ".mp3");
    juce::StringArray names;
    for (const auto& file : tracks)
        names.add(file.getFileName());
    EXPECT_EQ(names, juce::StringArray({ "01 - Intro (2).mp3", "02 - Track 02 (2).mp3", "03 - Outro (2).mp3",
                                         "04 - Song.mp3", "05 - Last.mp3" }));

    ASSERT_TRUE(scratch.file("Demo - Vocals.wav").replaceWithText("an earlier stem"));
    const auto stems = stemFiles(scratch.file("Demo.wav"), { "Vocals", "Drums", "Vocals" });
    ASSERT_EQ(stems.size(), 3u);
    EXPECT_EQ(stems[0].getFileName(), "Demo - Vocals (2).wav");
    EXPECT_EQ(stems[1].getFileName(), "Demo - Drums.wav");
    EXPECT_EQ(stems[2].getFileName(), "Demo - Vocals (3).wav");
}

TEST(SaveTargets, StemsOfTracksWithTheSameNameGetDistinctFiles)
{
    const auto mix = juce::File("/music/Song.mp3");
    const auto files = stemFiles(mix, { "Guitar", "Bass", "Guitar", "Gui/tar", "guitar", "Guitar (2)", "Drums" });
    juce::StringArray names;
    for (const auto& f : files)
    {
        EXPECT_EQ(f.getParentDirectory(), mix.getParentDirectory());
        names.add(f.getFileName());
    }
    const juce::StringArray expected { "Song - Guitar.mp3",     "Song - Bass.mp3",
                                       "Song - Guitar (2).mp3", "Song - Guitar (3).mp3",
                                       "Song - guitar (4).mp3", "Song - Guitar (2) (2).mp3",
                                       "Song - Drums.mp3" };
    EXPECT_EQ(names, expected);
}

TEST(SaveTargets, DragFolderKeepsRecentRendersAndPrunesOldOnes)
{
    test::ScratchFolder scratch;
    const auto now = juce::Time::getCurrentTime();
    auto make = [&](const juce::String& name, juce::RelativeTime age) {
        auto file = scratch.file(name);
        file.replaceWithText("x");
        file.setLastModificationTime(now - age);
        return file;
    };
    const auto dayOld = make("old.wav", juce::RelativeTime::hours(25));
    const auto notAudio = make("notes.txt", juce::RelativeTime::hours(25));
    std::vector<juce::File> recent;
    for (int i = 0; i < 12; ++i) // the newest ten stay; past them only those ten minutes old go
        recent.push_back(make("r" + juce::String(i) + ".wav", juce::RelativeTime::minutes(i + 0.25)));
    const auto fresh = make("fresh.wav", juce::RelativeTime::seconds(5));
    const auto pastTenButFresh = make("young.wav", juce::RelativeTime::minutes(9.5));

    EXPECT_EQ(pruneDragRenders(scratch.folder, now), 3);
    EXPECT_FALSE(dayOld.exists());
    EXPECT_TRUE(notAudio.exists());
    EXPECT_TRUE(fresh.exists());
    EXPECT_TRUE(pastTenButFresh.exists());
    // Newest first: fresh, r0..r8, then r9 and young past the ten but not yet ten minutes old,
    // r10 and r11 past the ten and older.
    EXPECT_TRUE(recent[8].exists());
    EXPECT_TRUE(recent[9].exists());
    EXPECT_FALSE(recent[10].exists());
    EXPECT_FALSE(recent[11].exists());
}
} // namespace
} // namespace wendloft
