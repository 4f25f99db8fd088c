// Album dividers and songs on a finished take: finding the gaps, adding, moving and removing
// dividers with their songs, the album tracks and the album title.
#include "support/MessageLoop.h"
#include "support/SessionHarness.h"
#include "support/TapeFixtures.h"

#include <gtest/gtest.h>

namespace wendloft::test
{
namespace
{

// Sound (0.5) everywhere except in the given quiet stretches, in seconds.
std::shared_ptr<Take> takeWithGaps(double seconds, std::vector<std::pair<double, double>> quiet)
{
    // Each frame's value comes from the lambda; the take's length is `seconds * smallRate` frames
    // truncated, and it has two channels that both get the same value.
    return makeTake(smallRate, 2, (int64_t) (seconds * smallRate), [=](int, int64_t frame) {
        // Frames are turned back into seconds so the quiet stretches can be given in seconds; each
        // stretch is half-open, so a frame exactly at `to` is loud again.
        const double t = (double) frame / smallRate;
        for (const auto& [from, to] : quiet)
            if (t >= from && t < to)
                return 0.0f;
        return 0.5f;
    });
}

// Only the title and album are set; every other SongInfo field keeps its default, which the
// album-title test relies on for songs it never sets.
SongInfo song(const juce::String& title, const juce::String& album = {})
{
    SongInfo s;
    s.title = title;
    s.album = album;
    return s;
}

class SessionAlbum : public ::testing::Test
{
protected:
    SessionAlbum() { session = makeSession(rig, settingsFile); }
    ~SessionAlbum() override
    {
        // The session is dropped before its settings folder is deleted, so nothing of the session
        // is still alive when the folder goes.
        session.reset();
        settingsFile.getParentDirectory().deleteRecursively();
    }

    void show(std::shared_ptr<Take> take)
    {
        // Every take is shown as a single clip on a tape at smallRate in the simple view, so the
        // album calls below always work on one take.
        session->showDemoTape(tapeWith({ clipOf(std::move(take)) }, smallRate), "Take", Session::View::simple);
    }

    SessionRig rig;
    juce::File settingsFile = freshSettingsFile();
    std::unique_ptr<Session> session;
};

TEST_F(SessionAlbum, GapsInTheMiddleBecomeDividersAndSilenceAtTheEdgesDoesNot)
{
    // In a 60 s take quiet at 0-3 s, 29-31 s and 58-60 s, only the middle gap splits the take: the
    // edges give no divider, so two tracks are returned and the one divider sits near the gap's
    // centre at 30 s.
    show(takeWithGaps(60.0, { { 0.0, 3.0 }, { 29.0, 31.0 }, { 58.0, 60.0 } }));
    EXPECT_EQ(session->detectDividers(-45.0f, 1.0, 20.0), 2);
    ASSERT_EQ(session->getDividers().size(), 1u);
    // The tolerance is 0.05 s written in frames.
    EXPECT_NEAR((double) session->getDividers()[0], 30.0 * smallRate, 0.05 * smallRate);
    EXPECT_EQ(session->getStatus(), "2 tracks found. Drag a divider to move it, right-click one to remove it; ALBUM > "
                                    "Save as an album writes them as files.");

    // A 0.5 s gap is shorter than the 1.0 s minimum passed in, so nothing is found, the call
    // returns one track and the status names both limits.
    show(takeWithGaps(60.0, { { 29.0, 29.5 } }));
    EXPECT_EQ(session->detectDividers(-45.0f, 1.0, 20.0), 1);
    EXPECT_EQ(session->getStatus(), "No gaps of 1.0 s or more below -45 dB: one track. Try a shorter gap, or add "
                                    "dividers at the playhead.");
}

TEST_F(SessionAlbum, GapsTooCloseToTheLastDividerOrTheEndAreDropped)
{
    // Gaps centre near 26 s, 36 s and 65 s in an 80 s take; with the same 20.0 argument the 36 s
    // gap (10 s after the first) and the 65 s gap (15 s before the end) are both dropped.
    show(takeWithGaps(80.0, { { 25.0, 27.0 }, { 35.0, 37.0 }, { 64.0, 66.0 } }));
    session->detectDividers(-45.0f, 1.0, 20.0);
    ASSERT_EQ(session->getDividers().size(), 1u) << "the gap 10 s later and the one 15 s before the end go";
    EXPECT_NEAR((double) session->getDividers()[0], 26.0 * smallRate, 0.05 * smallRate);
}

TEST_F(SessionAlbum, DividersCarryTheirSongsWhenAddedAndRemoved)
{
    show(takeWithGaps(60.0, {}));
    session->addDivider((int64_t) (20 * smallRate));
    session->addDivider((int64_t) (40 * smallRate));
    EXPECT_EQ(session->getStatus(), "3 tracks.");
    session->setAlbumSong(0, song("A"));
    session->setAlbumSong(1, song("B"));
    session->setAlbumSong(2, song("C"));

    // 40.4 s is within half a second of the divider at 40 s, so it is refused and the count stays
    // at two.
    session->addDivider((int64_t) (40.4 * smallRate));
    EXPECT_EQ(session->getDividers().size(), 2u) << "a divider needs half a second of room";
    // 30 s splits the middle track: song B stays at index 1, the new track after the divider gets
    // an empty song at index 2, and C moves up to index 3.
    session->addDivider((int64_t) (30 * smallRate));
    auto songs = session->getAlbumSongs();
    ASSERT_EQ(songs.size(), 4u);
    EXPECT_EQ(songs[1].title, "B");
    EXPECT_EQ(songs[2].title, "") << "the new album track starts with an empty song";
    EXPECT_EQ(songs[3].title, "C");

    // Removing the divider at 20 s joins the first two tracks; A, the song of the earlier one, is
    // the one that stays at index 0.
    session->removeDivider(0);
    songs = session->getAlbumSongs();
    ASSERT_EQ(songs.size(), 3u);
    EXPECT_EQ(songs[0].title, "A");
    EXPECT_EQ(songs[2].title, "C");

    // Frame 0 is the take's start, not inside it, so no divider is added and the status says why.
    session->addDivider(0);
    EXPECT_EQ(session->getStatus(), "A divider goes inside the take.");
}

TEST_F(SessionAlbum, MovedDividersStayBetweenTheirNeighbours)
{
    show(takeWithGaps(60.0, {}));
    session->addDivider((int64_t) (20 * smallRate));
    session->addDivider((int64_t) (40 * smallRate));
    // Divider 0 asked to go to 50 s is held one frame before its neighbour at 40 s.
    session->moveDivider(0, (int64_t) (50 * smallRate));
    EXPECT_EQ(session->getDividers()[0], (int64_t) (40 * smallRate) - 1);
    // Asked to go to -5 frames, divider 1 is held one frame after divider 0, which puts it back at
    // exactly 40 s.
    session->moveDivider(1, -5);
    EXPECT_EQ(session->getDividers()[1], (int64_t) (40 * smallRate) - 1 + 1);
    const auto tracks = session->getAlbumTracks();
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_EQ(tracks[1].getLength(), 1) << "the dividers stay in order, one frame apart";
}

TEST_F(SessionAlbum, TheAlbumTitleComesFromTheSongsWhenTheyAgree)
{
    show(takeWithGaps(60.0, {}));
    session->addDivider((int64_t) (20 * smallRate));
    session->addDivider((int64_t) (40 * smallRate));
    // Track 2 has no song yet; its empty album does not stop the two songs on album A from naming
    // the album.
    session->setAlbumSong(0, song("One", "A"));
    session->setAlbumSong(1, song("Two", "A"));
    EXPECT_EQ(session->getAlbumTitle(), "A");
    // Once A and B both appear, no album name is agreed on and the take's name is used.
    session->setAlbumSong(2, song("Three", "B"));
    EXPECT_EQ(session->getAlbumTitle(), session->getTakeName()) << "two albums: the take's name";
    // A non-empty title set straight on the public field wins over the one taken from the songs.
    session->albumTitle = "Typed";
    EXPECT_EQ(session->getAlbumTitle(), "Typed");
}

TEST_F(SessionAlbum, OneNamedSongNamesTheSimpleTake)
{
    // A 10 s take with no dividers is a single album track, song 0.
    show(takeWithGaps(10.0, {}));
    SongInfo named = song("Tune");
    named.artist = "Band";
    // With no dividers, naming song 0 renames the take as "artist - title", and this is not an
    // undoable edit.
    session->setAlbumSong(0, named);
    EXPECT_EQ(session->getTakeName(), "Band - Tune");
    EXPECT_FALSE(session->canUndo()) << "no undo step";
}
} // namespace
} // namespace wendloft::test
