/*
 * Tests the now-playing reader: SongInfo's describe, sameSong and copying, NowPlaying::readOnce
 * for a single look, and the watcher thread that NowPlaying runs between startWatching and
 * stopWatching. The fixture points DBUS_SESSION_BUS_ADDRESS at a private test bus on which
 * FakeMediaPlayer serves tracks under musicBusName or spotifyBusName. Tests change a player's
 * track with play, silence it with stopAnswering or remove it by destroying it. Watcher tests poll
 * current() through waitForTitle, because updates arrive on the watcher's own thread. The artwork
 * tests write real picture files and a set of unusable files, and expect only small local pictures
 * to come through, as PNG.
 */
#include "FakeMediaPlayer.h"
#include "support/ScratchFolder.h"
#include "support/SilentBus.h"
#include "support/TestServices.h"

#include "capture/NowPlaying.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

using wendloft::NowPlaying;
using wendloft::SongInfo;
using wendloft::test::FakeMediaPlayer;
using wendloft::test::FakeTrack;
using wendloft::test::musicBusName;
using wendloft::test::spotifyBusName;

TEST(SongInfo, DescribesWithOrWithoutArtistAndComparesTitleAndArtistOnly)
{
    SongInfo song;
    song.title = "Blue Hour";
    EXPECT_EQ(song.describe(), "Blue Hour");
    song.artist = "The Lanterns";
    EXPECT_EQ(song.describe(), "The Lanterns - Blue Hour");

    SongInfo other = song;
    other.album = "Another Album";
    other.trackNumber = 7;
    other.app = "com.spotify.client";
    // other differs from song only in album, trackNumber and app, yet it is still the same song.
    EXPECT_TRUE(song.sameSong(other));
    // A one-letter change in the artist is enough to make it a different song.
    other.artist = "The Lantern";
    EXPECT_FALSE(song.sameSong(other));
}

// Songs are copied and moved into album lists, song marks and the display; an empty cover
// on either side of an assignment must come through as nothing, a full one byte for byte.
TEST(SongInfo, CopiesAndMovesWithAndWithoutCovers)
{
    // Builds a song with every field filled; a null cover leaves artwork empty, otherwise artwork
    // holds the string's bytes without its terminator.
    auto songWith = [](const char* title, const char* cover) {
        SongInfo song;
        song.title = title;
        song.artist = "The Lanterns";
        song.album = "Night Roads";
        song.albumArtist = "Various";
        song.trackNumber = 4;
        song.app = "com.spotify.client";
        if (cover != nullptr)
            song.artwork = juce::MemoryBlock(cover, std::strlen(cover));
        return song;
    };
    // Compared as plain bytes: JUCE's own comparison hands memcmp null pointers too.
    auto bytesOf = [](const juce::MemoryBlock& block) {
        const auto* first = static_cast<const char*>(block.getData());
        // An empty block gives an empty string without reading getData at all.
        return block.isEmpty() ? std::string() : std::string(first, first + block.getSize());
    };
    auto expectSame = [&bytesOf](const SongInfo& got, const SongInfo& wanted, const std::string& how) {
        EXPECT_EQ(got.title, wanted.title) << how;
        EXPECT_EQ(got.artist, wanted.artist) << how;
        EXPECT_EQ(got.album, wanted.album) << how;
        EXPECT_EQ(got.albumArtist, wanted.albumArtist) << how;
        EXPECT_EQ(got.trackNumber, wanted.trackNumber) << how;
        EXPECT_EQ(got.app, wanted.app) << how;
        EXPECT_EQ(bytesOf(got.artwork), bytesOf(wanted.artwork)) << how;
    };
    // Every pairing of an empty or full source with an empty or full target is run, four in all,
    // and each goes through copy, move, self-assignment, copy construction and move construction.
    const std::vector<const char*> covers { nullptr, "PNG bytes of a cover" };
    for (const char* sourceCover : covers)
        for (const char* targetCover : covers)
        {
            const std::string how = std::string("from ") + (sourceCover != nullptr ? "a cover" : "no cover")
                                    + " onto " + (targetCover != nullptr ? "a cover" : "no cover");
            const SongInfo source = songWith("Blue Hour", sourceCover);

            SongInfo copied = songWith("Old", targetCover);
            copied = source;
            expectSame(copied, source, "copy " + how);

            SongInfo moved = songWith("Old", targetCover);
            // spare is a copy, so source survives the move and can be compared afterwards.
            SongInfo spare = source;
            moved = std::move(spare);
            expectSame(moved, source, "move " + how);

            SongInfo self = source;
            // alias makes self = self go through a reference, so the assignment really targets its
            // own object.
            const SongInfo& alias = self;
            self = alias;
            expectSame(self, source, "self " + how);

            SongInfo constructed(source);
            expectSame(constructed, source, "construct " + how);
            // constructed is moved from here and is not read again.
            SongInfo takenOver(std::move(constructed));
            expectSame(takenOver, source, "move-construct " + how);
        }
}

namespace
{
// Builds a track with one artist and the album "Album"; status is the playback status string the
// player reports, such as "Playing", "Paused" or "Stopped".
FakeTrack track(const char* status, const char* title, const char* artist = "Artist")
{
    FakeTrack t;
    t.status = status;
    t.title = title;
    t.artists = { artist };
    t.album = "Album";
    return t;
}

class NowPlayingOnTestBus : public testing::Test
{
protected:
    void SetUp() override
    {
        address = wendloft::test::testBusAddress();
        ASSERT_FALSE(address.empty()) << wendloft::test::missingTestBus();
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }

    // EXPECT rather than ASSERT, because gtest's ASSERT cannot be used in a function that returns
    // a value; a player that failed to join still comes back and the test goes on.
    std::unique_ptr<FakeMediaPlayer> startPlayer(const char* busName, FakeTrack t)
    {
        auto player = std::make_unique<FakeMediaPlayer>(address, busName, std::move(t));
        EXPECT_TRUE(player->isServing()) << busName << " could not join the test bus";
        return player;
    }

    // Waits until the watcher's song has this title.
    static bool waitForTitle(const NowPlaying& watcher, const juce::String& title)
    {
        // Up to 300 polls 10 ms apart, about three seconds; an empty title waits for the song to
        // be cleared.
        for (int i = 0; i < 300; ++i)
        {
            if (watcher.current().title == title)
                return true;
            juce::Thread::sleep(10);
        }
        return false;
    }

    std::string address;
};

// music and spotify are the tracks the two fake players serve, with nullopt meaning no player;
// preferred is the app passed to readOnce, empty for none; the rest is the expected title, app and
// playing flag.
struct ReadCase
{
    const char* name;
    std::optional<FakeTrack> music;
    std::optional<FakeTrack> spotify;
    const char* preferred;
    const char* expectedTitle;
    const char* expectedApp;
    bool expectedPlaying;
};
} // namespace

TEST_F(NowPlayingOnTestBus, ReadOnceChoosesThePlayingSongThenTheFirstWithATitle)
{
    // The rows show the choice: a playing player beats a paused one; among equals, the one on
    // musicBusName comes first; a stopped player or one without a title is passed over; a
    // preferred app, matched also by the sound server's name, is the only one read, so a preferred
    // player that is absent or unknown gives no song.
    const ReadCase cases[] = {
        { "Music paused, Spotify playing", track("Paused", "M"), track("Playing", "S"), "", "S", "com.spotify.client", true },
        { "both paused", track("Paused", "M"), track("Paused", "S"), "", "M", "com.apple.Music", false },
        { "both playing", track("Playing", "M"), track("Playing", "S"), "", "M", "com.apple.Music", true },
        { "Spotify preferred, only Music plays", track("Playing", "M"), std::nullopt, "com.spotify.client", "", "", false },
        { "preferred by the sound server's name", track("Playing", "M"), track("Paused", "S"), "spotify", "S", "com.spotify.client", false },
        { "Music stopped, Spotify paused", track("Stopped", "M"), track("Paused", "S"), "", "S", "com.spotify.client", false },
        { "Music without a title, Spotify paused", track("Playing", ""), track("Paused", "S"), "", "S", "com.spotify.client", false },
        { "no player", std::nullopt, std::nullopt, "", "", "", false },
        { "another program preferred", track("Playing", "M"), track("Playing", "S"), "org.example.Radio", "", "", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The players are declared inside the loop, so each case's players are destroyed before
        // the next case starts.
        std::unique_ptr<FakeMediaPlayer> music, spotify;
        if (c.music)
            music = startPlayer(musicBusName, *c.music);
        if (c.spotify)
            spotify = startPlayer(spotifyBusName, *c.spotify);
        // playing starts opposite to the expected value, so the check proves that readOnce wrote
        // it.
        bool playing = ! c.expectedPlaying;
        const SongInfo song = NowPlaying::readOnce(c.preferred, playing);
        EXPECT_EQ(song.title, c.expectedTitle);
        EXPECT_EQ(song.app, c.expectedApp);
        EXPECT_EQ(playing, c.expectedPlaying);
        // No track here has an artUrl, and readOnce is expected to give no artwork.
        EXPECT_TRUE(song.artwork.isEmpty());
    }
}

TEST_F(NowPlayingOnTestBus, ReadsEveryFieldAndLeavesMissingOnesEmpty)
{
    FakeTrack full = track("Playing", "Night Drive", "Ann Example");
    full.artists = { "Ann Example", "Bo Sample" };
    full.album = "Roads";
    full.albumArtists = { "Various Artists" };
    full.trackNumber = 4;
    auto music = startPlayer(musicBusName, full);
    bool playing = false;
    SongInfo song = NowPlaying::readOnce("", playing);
    EXPECT_TRUE(playing);
    EXPECT_EQ(song.title, "Night Drive");
    // Several artists are joined with ", " into one string.
    EXPECT_EQ(song.artist, "Ann Example, Bo Sample");
    EXPECT_EQ(song.album, "Roads");
    EXPECT_EQ(song.albumArtist, "Various Artists");
    EXPECT_EQ(song.trackNumber, 4);
    EXPECT_EQ(song.app, "com.apple.Music");

    // play replaces the track on the same player; this plain track has no album artists and no
    // track number, which read back as "" and 0.
    music->play(track("Playing", "Plain"));
    song = NowPlaying::readOnce("", playing);
    EXPECT_EQ(song.title, "Plain");
    EXPECT_EQ(song.albumArtist, "");
    EXPECT_EQ(song.trackNumber, 0);
}

TEST_F(NowPlayingOnTestBus, APlayerThatDoesNotAnswerGivesNoSong)
{
    auto spotify = startPlayer(spotifyBusName, track("Playing", "S"));
    // The player stays on the bus but no longer replies; playing starts true to show that a
    // reading which gives up clears it.
    spotify->stopAnswering();
    bool playing = true;
    const SongInfo song = NowPlaying::readOnce("", playing);
    EXPECT_EQ(song.title, "");
    EXPECT_FALSE(playing);
}

TEST_F(NowPlayingOnTestBus, WatchingFollowsSongChangesAndAStoppedPlayer)
{
    auto spotify = startPlayer(spotifyBusName, track("Playing", "First"));
    NowPlaying watcher;
    watcher.startWatching();
    ASSERT_TRUE(waitForTitle(watcher, "First"));
    bool playing = false;
    // current(playing) gives the song and fills playing in one call, and the playing member is
    // expected to agree.
    EXPECT_EQ(watcher.current(playing).describe(), "Artist - First");
    EXPECT_TRUE(playing);
    EXPECT_TRUE(watcher.playing.load());

    spotify->play(track("Paused", "Second", "Other"));
    ASSERT_TRUE(waitForTitle(watcher, "Second"));
    EXPECT_EQ(watcher.current(playing).artist, "Other");
    EXPECT_FALSE(playing);

    // A stopped player clears the song, so the wait is for an empty title.
    spotify->play(track("Stopped", "Second", "Other"));
    ASSERT_TRUE(waitForTitle(watcher, ""));
    EXPECT_FALSE(watcher.playing.load());

    spotify->play(track("Playing", "Third"));
    ASSERT_TRUE(waitForTitle(watcher, "Third"));
    watcher.stopWatching();
    // stopWatching is expected to have ended the thread by the time it returns.
    EXPECT_FALSE(watcher.isThreadRunning());
    EXPECT_EQ(watcher.current().title, "Third"); // still readable after a stop

    // With the player gone, a fresh watch finds nothing and clears the song it kept from before.
    spotify.reset(); // the player quits
    watcher.startWatching();
    ASSERT_TRUE(waitForTitle(watcher, ""));
}

namespace
{
// Encodes a solid orange picture of the given size in format, giving the bytes a file of that type
// would hold.
juce::MemoryBlock pictureBytes(juce::ImageFileFormat& format, int width, int height)
{
    juce::Image image(juce::Image::RGB, width, height, true);
    image.clear(image.getBounds(), juce::Colours::orange);
    juce::MemoryOutputStream out;
    format.writeImageToStream(image, out);
    return out.getMemoryBlock();
}

juce::String fileUrl(const juce::File& file)
{
    // Only spaces are escaped, which covers the paths used here, such as "cover art.png".
    return "file://" + file.getFullPathName().replace(" ", "%20");
}

// Returns nullopt unless the bytes are PNG, so artwork passed on as JPEG without conversion fails
// the check.
std::optional<juce::Image> decodedPng(const juce::MemoryBlock& bytes)
{
    juce::PNGImageFormat png;
    juce::MemoryInputStream in(bytes, false);
    if (! png.canUnderstand(in))
        return std::nullopt;
    return juce::ImageFileFormat::loadFrom(bytes.getData(), bytes.getSize());
}
} // namespace

TEST_F(NowPlayingOnTestBus, ArtworkComesOnlyFromSmallLocalPictures)
{
    // createTempFile gives a fresh name in the temporary folder, and the next line makes a folder
    // at it.
    const auto folder = juce::File::createTempFile("artwork");
    ASSERT_TRUE(folder.createDirectory());
    juce::PNGImageFormat png;
    juce::JPEGImageFormat jpeg;
    const auto pngFile = folder.getChildFile("cover art.png");
    const auto pngBytes = pictureBytes(png, 40, 30);
    pngFile.replaceWithData(pngBytes.getData(), pngBytes.getSize());
    const auto jpegFile = folder.getChildFile("cover.jpg");
    const auto jpegBytes = pictureBytes(jpeg, 24, 16);
    jpegFile.replaceWithData(jpegBytes.getData(), jpegBytes.getSize());

    // A tiny PNG whose header promises 60000 x 60000 pixels.
    auto huge = pictureBytes(png, 1, 1);
    auto* header = static_cast<std::uint8_t*>(huge.getData());
    // The same four bytes go at both offsets, so width and height are equal while the file itself
    // stays tiny.
    for (int at : { 16, 20 })
    {
        header[at] = 0;
        header[at + 1] = 0;
        header[at + 2] = 0xEA;
        header[at + 3] = 0x60;
    }
    const auto hugeFile = folder.getChildFile("huge.png");
    hugeFile.replaceWithData(huge.getData(), huge.getSize());

    const auto bigFile = folder.getChildFile("big.png"); // a valid picture padded past 16 MiB
    {
        auto bytes = pictureBytes(png, 8, 8);
        // 16777217 is one byte past 16 MiB (16 × 1024 × 1024 = 16777216); passing true zero-fills
        // the added bytes, so the file is a valid picture followed by zeros.
        bytes.setSize(16777217, true);
        bigFile.replaceWithData(bytes.getData(), bytes.getSize());
    }
    const auto fifo = folder.getChildFile("pipe.png");
    // A named pipe: it is listed like a file, but a plain read would wait for a writer that never
    // comes.
    ASSERT_EQ(mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto notPicture = folder.getChildFile("notes.png");
    notPicture.replaceWithText("not a picture");

    struct ArtCase
    {
        const char* name;
        juce::String url;
        int width; // 0 = no artwork
        int height;
    };
    // Only file URLs with no host or with localhost, naming a regular file of at most 16 MiB that
    // decodes to a picture of ordinary size, are expected to give artwork; the JPEG is expected
    // back as a PNG of its own size.
    const ArtCase cases[] = {
        { "PNG file", fileUrl(pngFile), 40, 30 },
        { "JPEG file, given back as PNG", fileUrl(jpegFile), 24, 16 },
        { "localhost host", "file://localhost" + pngFile.getFullPathName().replace(" ", "%20"), 40, 30 },
        { "web address", "https://example.invalid/cover.png", 0, 0 },
        { "another host", "file://otherhost" + pngFile.getFullPathName(), 0, 0 },
        { "missing file", fileUrl(folder.getChildFile("none.png")), 0, 0 },
        { "folder", fileUrl(folder), 0, 0 },
        { "named pipe", fileUrl(fifo), 0, 0 },
        { "over 16 MiB", fileUrl(bigFile), 0, 0 },
        { "huge when decoded", fileUrl(hugeFile), 0, 0 },
        { "not a picture", fileUrl(notPicture), 0, 0 },
    };

    // A warm-up song first, so the watcher is known to be reading before the cases start.
    auto music = startPlayer(musicBusName, track("Playing", "Warm-up"));
    NowPlaying watcher;
    watcher.startWatching();
    ASSERT_TRUE(waitForTitle(watcher, "Warm-up"));
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case gets a new title, such as "Song 1" for the first, so waitForTitle knows the
        // watcher has read that case's track.
        const juce::String title = "Song " + juce::String(++n);
        FakeTrack t = track("Playing", title.toRawUTF8());
        t.artUrl = c.url.toStdString();
        music->play(t);
        ASSERT_TRUE(waitForTitle(watcher, title));
        const SongInfo song = watcher.current();
        if (c.width == 0)
        {
            EXPECT_TRUE(song.artwork.isEmpty());
            continue;
        }
        const auto image = decodedPng(song.artwork);
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->getWidth(), c.width);
        EXPECT_EQ(image->getHeight(), c.height);
    }
    watcher.stopWatching();
    folder.deleteRecursively();
}

TEST_F(NowPlayingOnTestBus, ArtworkStaysWithItsSongAndNeverComesFromSpotify)
{
    const auto folder = juce::File::createTempFile("artwork");
    ASSERT_TRUE(folder.createDirectory());
    juce::PNGImageFormat png;
    const auto cover = folder.getChildFile("cover.png");
    const auto small = pictureBytes(png, 10, 10);
    cover.replaceWithData(small.getData(), small.getSize());

    // The player starts with an empty track and switches to "One" before the watcher begins.
    auto music = startPlayer(musicBusName, {});
    FakeTrack first = track("Playing", "One");
    first.artUrl = fileUrl(cover).toStdString();
    music->play(first);
    NowPlaying watcher;
    watcher.startWatching();
    ASSERT_TRUE(waitForTitle(watcher, "One"));
    ASSERT_EQ(decodedPng(watcher.current().artwork)->getWidth(), 10);

    // The same song on another album, the picture file changed meanwhile: the cover read
    // with the song stays.
    const auto bigger = pictureBytes(png, 20, 20);
    cover.replaceWithData(bigger.getData(), bigger.getSize());
    FakeTrack sameSong = first;
    sameSong.album = "Live";
    music->play(sameSong);
    // The title is unchanged, so waitForTitle cannot tell when the update arrives; this loop waits
    // for the album instead, up to 100 polls of 10 ms.
    for (int i = 0; i < 100 && watcher.current().album != "Live"; ++i)
        juce::Thread::sleep(10);
    ASSERT_EQ(watcher.current().album, "Live");
    // sameSong still matches, so the cover read with "One" is kept: width 10, not the 20 the file
    // now holds.
    EXPECT_EQ(decodedPng(watcher.current().artwork)->getWidth(), 10);

    // The next song brings its own cover.
    FakeTrack second = track("Playing", "Two");
    // Same URL but a different song: the file is read again and gives the 20-wide picture.
    second.artUrl = first.artUrl;
    music->play(second);
    ASSERT_TRUE(waitForTitle(watcher, "Two"));
    EXPECT_EQ(decodedPng(watcher.current().artwork)->getWidth(), 20);

    // A song without a picture has none, not the last song's.
    music->play(track("Playing", "Three"));
    ASSERT_TRUE(waitForTitle(watcher, "Three"));
    EXPECT_TRUE(watcher.current().artwork.isEmpty());

    // The music player quits, and a player on spotifyBusName takes over with the same cover URL,
    // yet its song is expected to carry no artwork.
    music.reset();
    FakeTrack spotifyTrack = track("Playing", "Four");
    spotifyTrack.artUrl = first.artUrl;
    auto spotify = startPlayer(spotifyBusName, spotifyTrack);
    ASSERT_TRUE(waitForTitle(watcher, "Four"));
    EXPECT_TRUE(watcher.current().artwork.isEmpty());
    watcher.stopWatching();
    folder.deleteRecursively();
}

// A session bus that takes the connection and never answers, as a stopped bus daemon does: a
// reading gives no song once the bus has kept silent through a couple of seconds (sd-bus alone
// waits a minute and a half), and the next reading leaves that bus alone.
TEST(NowPlayingOnASilentBus, GivesNoSongAndLeavesTheBusAlone)
{
    const wendloft::test::ScratchFolder scratch;
    const wendloft::test::SilentBus bus(scratch.file("bus"));
    ASSERT_TRUE(bus.isListening());
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    const auto started = std::chrono::steady_clock::now();
    // Two readings: the first waits out the silence, and the second is expected not to connect
    // again, so the bus counts one connection.
    for (int reading = 0; reading < 2; ++reading)
    {
        bool playing = true;
        EXPECT_EQ(NowPlaying::readOnce("", playing).title, "");
        EXPECT_FALSE(playing);
    }
    EXPECT_EQ(bus.connections(), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}
