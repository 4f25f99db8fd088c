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
    EXPECT_EQ(albumTrackFile(album, 0, "Intro", ".mp3").getFileName(), "01 - Intro.mp3");
    EXPECT_EQ(albumTrackFile(album, 0, "", ".mp3").getFileName(), "01 - Track 01.mp3");
    EXPECT_EQ(albumTrackFile(album, 11, "A/B", ".flac").getFileName(), "12 - AB.flac");
    for (const auto* title : { ".", "..", "../../x" })
        EXPECT_EQ(albumTrackFile(album, 2, title, ".wav").getParentDirectory(), album) << title;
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
