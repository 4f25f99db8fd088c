// A new Session: what it shows first, the settings it reads at start (checked and clamped)
// and keeps across a restart, and the takes folder.
#include "support/NamedPipe.h"
#include "support/SessionHarness.h"

#include <gtest/gtest.h>

namespace wendloft::test
{
namespace
{
// Fixture that adds store to the shared session harness, so a test can seed the settings file
// before startSession builds a Session that reads it.
class SessionStart : public SessionTest
{
protected:
    // Writes keys into the settings file the next Session reads.
    void store(std::initializer_list<std::pair<const char*, juce::String>> keys)
    {
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        // Constructing the PropertiesFile loads any keys already in the file. Repeated store calls
        // therefore add to or overwrite earlier keys rather than starting afresh. The file is
        // written when this object goes out of scope at the end of store.
        juce::PropertiesFile file(settingsFile, options);
        for (const auto& [key, value] : keys)
            file.setValue(key, value);
    }
};

// With no settings file, startSession gives the defaults: one track, the tape at 48000 Hz, no
// take, nothing to edit, undo or redo, and nothing marked dirty.
TEST_F(SessionStart, FreshSessionHasOneEmptyTrackAndAsksForASource)
{
    startSession();
    EXPECT_EQ(session->getMode(), Session::Mode::noTake);
    EXPECT_EQ(session->getView(), Session::View::simple);
    ASSERT_EQ(session->getTape().tracks.size(), 1u);
    EXPECT_EQ(session->getTape().tracks[0].name, "Track 1");
    EXPECT_EQ(session->getTape().rate, 48000.0);
    EXPECT_EQ(session->getStatus(), "Choose a source in RECORD FROM, then press REC.");
    EXPECT_FALSE(session->isStatusError());
    EXPECT_FALSE(session->hasTake());
    EXPECT_FALSE(session->canEdit());
    EXPECT_FALSE(session->canUndo());
    EXPECT_FALSE(session->canRedo());
    EXPECT_FALSE(session->isTakeDirty());
    EXPECT_FALSE(session->isTapeDirty());
    EXPECT_EQ(session->getPosition(), 0);
    EXPECT_EQ(session->getTimelineLength(), 0);
    EXPECT_EQ(session->getTakeName(), "");
    EXPECT_EQ(session->getTake(), nullptr);
    // The simple and advanced views keep separate sources with different defaults: one output for
    // the simple view, everything for the advanced one.
    EXPECT_EQ(session->getSource().kind, RecordSource::oneOutput);
    EXPECT_EQ(session->getAdvancedSource().kind, RecordSource::everything);
    EXPECT_DOUBLE_EQ(session->getAlreadyRolling(), 30.0);
    EXPECT_TRUE(session->getNameSongs());
    EXPECT_TRUE(session->getRestoreFullLevel());
    EXPECT_FALSE(session->getAutoRecord());
    // The now-playing reader is watched because two defaults combine: song naming is on, and the
    // simple source is an output rather than an input.
    EXPECT_TRUE(rig.nowPlaying->watching) << "song naming is on and the source is not an input";
}

TEST_F(SessionStart, NotLiveOpensNothingAndOffersOneSpeaker)
{
    // Built directly rather than through startSession; the first argument false gives a Session
    // that is not live.
    session = std::make_unique<Session>(false, settingsFile);
    EXPECT_FALSE(session->isLive());
    const auto outputs = session->getOutputs();
    ASSERT_EQ(outputs.size(), 1u);
    // A Session that is not live offers a single default output with an empty uid, instead of
    // asking the environment for its outputs.
    EXPECT_EQ(outputs[0].uid, "");
    EXPECT_EQ(outputs[0].name, "Speakers");
    EXPECT_TRUE(outputs[0].isDefault);
    EXPECT_EQ(session->getStatus(), "Choose a source in RECORD FROM, then press REC.");
    session.reset();
}

// A live session takes its output list from the rig's environment, which offers one device.
TEST_F(SessionStart, LiveSessionListsTheEnvironmentsOutputs)
{
    startSession();
    const auto outputs = session->getOutputs();
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(outputs[0].name, "Fake Speakers");
}

// The advanced view starts with three tracks, where the simple view has one; the stored view name
// has to match exactly.
TEST_F(SessionStart, AdvancedViewStartsWithThreeTracksAndOnlyExactSpellingCounts)
{
    store({ { "view", "advanced" } });
    startSession();
    EXPECT_EQ(session->getView(), Session::View::advanced);
    EXPECT_EQ(session->getTape().tracks.size(), 3u);
    EXPECT_EQ(session->getTakeName(), "") << "no tape name and no audio";
    // Writing through getSettings changes the same file the next startSession reads. The capital
    // letter makes the value unknown, so the view falls back to simple with one track.
    session->getSettings().setValue("view", "Advanced");
    startSession();
    EXPECT_EQ(session->getView(), Session::View::simple);
    EXPECT_EQ(session->getTape().tracks.size(), 1u);
}

// Every key the Session reads is stored, together with one key it does not read. The test then
// checks that each value comes back after a start.
TEST_F(SessionStart, SettingsSurviveARestart)
{
    store({ { "view", "advanced" },
            { "sourceKind", "input" },
            { "sourceInputDevice", "USB Mic" },
            { "sourceInputChannel", "3" },
            { "sourceInputChannels", "2" },
            { "advancedSourceKind", "app" },
            { "advancedSourceDevice", "dev.1" },
            { "advancedSourceApp", "org.example.player" },
            { "advancedSourceAppName", "Example Player" },
            { "restoreFullLevel", "0" },
            { "stopAfterSilence", "12.5" },
            { "splitAtSilence", "1" },
            { "alreadyRolling", "45" },
            { "nameSongs", "0" },
            { "skinName", "Walnut" } });

    // The expectations below pair each stored key with the getter that reads it: "input" maps to
    // audioInput, "app" to oneApp, and "0" or "1" to false or true.
    startSession();
    EXPECT_EQ(session->getView(), Session::View::advanced);
    const auto& simple = session->getSimpleSource();
    EXPECT_EQ(simple.kind, RecordSource::audioInput);
    EXPECT_EQ(simple.device, "USB Mic");
    EXPECT_EQ(simple.channel, 3);
    EXPECT_EQ(simple.channels, 2);
    const auto& advanced = session->getAdvancedSource();
    EXPECT_EQ(advanced.kind, RecordSource::oneApp);
    EXPECT_EQ(advanced.device, "dev.1");
    EXPECT_EQ(advanced.app, "org.example.player");
    EXPECT_EQ(advanced.appName, "Example Player");
    EXPECT_FALSE(session->getRestoreFullLevel());
    EXPECT_DOUBLE_EQ(session->getStopAfterSilence(), 12.5);
    EXPECT_TRUE(session->getSplitAtSilence());
    EXPECT_DOUBLE_EQ(session->getAlreadyRolling(), 45.0);
    EXPECT_FALSE(session->getNameSongs());
    EXPECT_FALSE(rig.nowPlaying->watching) << "song naming is off";
    // A key the Session itself never reads is still in the settings after start, so starting does
    // not clear the file.
    EXPECT_EQ(session->getSettings().getValue("skinName"), "Walnut") << "the interface's own keys are kept";
}

// Song naming is on by default, but an input source still leaves the reader off.
TEST_F(SessionStart, InputSourceLeavesTheNowPlayingReaderOff)
{
    store({ { "sourceKind", "input" } });
    startSession();
    EXPECT_FALSE(rig.nowPlaying->watching);
}

// One stored channel key and its raw text, with the channel and channel count expected after
// start.
struct StoredSource
{
    const char* key;
    const char* stored;
    int channel;
    int channels;
};

TEST_F(SessionStart, InputChannelsAreClampedAndGarbageReadsAsDefault)
{
    // Channels are clamped to 0..255: "300" gives 255 and "-5" gives 0. The channel count is
    // clamped to 1..2: "0" gives 1, while "7" and "1e99" give 2. Text that is not a number, such
    // as "banana", "nan" or "", gives the default of 0 or 1.
    const StoredSource cases[] = {
        { "sourceInputChannel", "300", 255, 1 },  { "sourceInputChannel", "-5", 0, 1 },
        { "sourceInputChannel", "banana", 0, 1 }, { "sourceInputChannel", "nan", 0, 1 },
        { "sourceInputChannels", "0", 0, 1 },     { "sourceInputChannels", "7", 0, 2 },
        { "sourceInputChannels", "1e99", 0, 2 },  { "sourceInputChannels", "", 0, 1 },
    };
    for (const auto& c : cases)
    {
        // store keeps earlier keys, so the file is deleted first. Otherwise the previous case's
        // key would stay in the file and change this case's result.
        settingsFile.deleteFile();
        store({ { "sourceKind", "input" }, { c.key, c.stored } });
        startSession();
        EXPECT_EQ(session->getSimpleSource().channel, c.channel) << c.key << "=" << c.stored;
        EXPECT_EQ(session->getSimpleSource().channels, c.channels) << c.key << "=" << c.stored;
    }
}

TEST_F(SessionStart, ChannelKeysAreIgnoredForOutputSources)
{
    // An output source takes its device from the "source" key. The channel keys are stored as
    // well, to show they are not read for this kind.
    store({ { "sourceKind", "output" }, { "source", "dev.2" }, { "sourceInputChannel", "9" },
            { "sourceInputChannels", "2" }, { "advancedSourceKind", "nonsense" } });
    startSession();
    EXPECT_EQ(session->getSimpleSource().kind, RecordSource::oneOutput);
    EXPECT_EQ(session->getSimpleSource().device, "dev.2");
    EXPECT_EQ(session->getSimpleSource().channel, 0);
    EXPECT_EQ(session->getSimpleSource().channels, 1);
    // Both sources fall back to one output on an unknown kind.
    EXPECT_EQ(session->getAdvancedSource().kind, RecordSource::oneOutput) << "an unknown kind reads as one output";
}

// With no stored display name, the app's display name is its identifier.
TEST_F(SessionStart, AppNameDefaultsToTheIdentifier)
{
    store({ { "advancedSourceKind", "app" }, { "advancedSourceApp", "org.example.radio" } });
    startSession();
    EXPECT_EQ(session->getAdvancedSource().appName, "org.example.radio");
}

// One stored seconds key and its raw text, with the value the matching getter is expected to
// return.
struct StoredSeconds
{
    const char* key;
    const char* stored;
    double expected;
};

TEST_F(SessionStart, SecondsAreBoundedAndNotANumberIsRefused)
{
    // alreadyRolling has a default of 30 and bounds of 0..600. stopAfterSilence has a default of 0
    // and an upper bound of 86400. NaN, infinity and trailing text such as "12 seconds" give the
    // default, not a clamp or a partial parse. Negative values go to 0 and huge values go to the
    // upper bound.
    const StoredSeconds cases[] = {
        { "alreadyRolling", "nan", 30.0 },      { "alreadyRolling", "inf", 30.0 },
        { "alreadyRolling", "1e12", 600.0 },    { "alreadyRolling", "-3", 0.0 },
        { "alreadyRolling", "12 seconds", 30.0 }, { "alreadyRolling", "7.5", 7.5 },
        { "stopAfterSilence", "nan", 0.0 },     { "stopAfterSilence", "-1", 0.0 },
        { "stopAfterSilence", "1e300", 86400.0 }, { "stopAfterSilence", "30", 30.0 },
    };
    for (const auto& c : cases)
    {
        // No delete between cases: each case reads only the key it has just written, so keys left
        // over from earlier cases do not change its result.
        store({ { c.key, c.stored } });
        startSession();
        // The getter is chosen by the key name, so one table covers both settings.
        const double read = juce::String(c.key) == "alreadyRolling" ? session->getAlreadyRolling()
                                                                     : session->getStopAfterSilence();
        EXPECT_DOUBLE_EQ(read, c.expected) << c.key << "=" << c.stored;
    }
}

struct StoredSave
{
    const char* format;
    const char* kbps;
    SaveFormat expectedFormat;
    int expectedKbps;
};

TEST_F(SessionStart, SaveChoicesAreLimitedToWhatTheEncodersTake)
{
    // Format indices outside the range are clamped: "9" gives the last format, aac, and "-3" the
    // first, wav16. Text that is not a number gives wav24. The bitrate is held to 32..320, and
    // "nan" gives 320. Dither is on in every case.
    const StoredSave cases[] = {
        { "9", "320", SaveFormat::aac, 320 },       { "-3", "320", SaveFormat::wav16, 320 },
        { "x", "128", SaveFormat::wav24, 128 },     { "3", "100000", SaveFormat::mp3, 320 },
        { "4", "8", SaveFormat::ogg, 32 },          { "2", "nan", SaveFormat::wav32Float, 320 },
    };
    for (const auto& c : cases)
    {
        // Both keys are overwritten in every case, so nothing from an earlier case is left to
        // matter.
        store({ { "saveFormat", c.format }, { "mp3Kbps", c.kbps } });
        startSession();
        const auto options = session->getLastSaveOptions();
        EXPECT_EQ(options.format, c.expectedFormat) << c.format;
        EXPECT_EQ(options.kbps, c.expectedKbps) << c.kbps;
        EXPECT_TRUE(options.dither);
    }
}

TEST_F(SessionStart, SaveFolderFallsBackWhenTheStoredOneIsGone)
{
    // The expected fallback is built from the same environment variable as the music folder, with
    // a fixed child folder name.
    const auto music = juce::File(juce::SystemStats::getEnvironmentVariable("XDG_MUSIC_DIR", ""));
    const auto real = settingsFile.getParentDirectory().getChildFile("albums");
    ASSERT_TRUE(real.createDirectory());
    // A relative save folder is refused, while an album folder that exists is kept as stored.
    store({ { "saveFolder", "relative/path" }, { "albumFolder", real.getFullPathName() } });
    startSession();
    EXPECT_EQ(session->getSaveFolder(), music.getChildFile("Wendloft"));
    EXPECT_EQ(session->getAlbumFolder(), real);
    // The stored album folder is changed under a live Session to a path that does not exist. The
    // next getAlbumFolder call already returns the fallback, so the check happens on each call
    // rather than only at start.
    session->getSettings().setValue("albumFolder", real.getChildFile("gone").getFullPathName());
    EXPECT_EQ(session->getAlbumFolder(), music.getChildFile("Wendloft"));
}

TEST_F(SessionStart, GarbageSettingsFileGivesDefaultsAndIsSetAsideSayingSo)
{
    ASSERT_TRUE(settingsFile.getParentDirectory().createDirectory());
    juce::MemoryBlock noise;
    // A fixed seed gives the same 4096 bytes on every run.
    juce::Random random(7);
    for (int i = 0; i < 4096; ++i)
        noise.append(std::array<uint8_t, 1> { (uint8_t) random.nextInt(256) }.data(), 1);
    juce::MemoryBlock cutXml;
    // 52 is the length of this literal: the XML stops in the middle of a tag.
    cutXml.append("<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"view\" ", 52);
    // Looks like the binary form, claims two billion values and then ends.
    const uint8_t binary[] = { 'P', 'R', 'O', 'P', 0xff, 0xff, 0xff, 0x7f, 'x', 'y' };
    juce::MemoryBlock fakeBinary(binary, sizeof(binary));

    // Each kind of unreadable content gives the defaults and an error status naming where the file
    // was kept.
    for (const auto* content : { &noise, &cutXml, &fakeBinary })
    {
        // The previous pass moved the unreadable file aside, so each pass writes a fresh file at
        // the settings path.
        ASSERT_TRUE(settingsFile.replaceWithData(content->getData(), content->getSize()));
        startSession();
        EXPECT_EQ(session->getView(), Session::View::simple);
        EXPECT_DOUBLE_EQ(session->getAlreadyRolling(), 30.0);
        EXPECT_EQ(session->getSimpleSource().kind, RecordSource::oneOutput);
        EXPECT_TRUE(session->getStatus().startsWith(
            "The settings file could not be read, so Wendloft starts with its defaults. The file is kept as "))
            << session->getStatus();
        EXPECT_TRUE(session->isStatusError());
        // The unreadable file is no longer at its path: it has been moved aside, as the status
        // says, not left to be overwritten.
        EXPECT_FALSE(settingsFile.exists());
    }
}

// A byte-order mark with nothing after it is read within the file's three bytes.
TEST_F(SessionStart, ASettingsFileOfAByteOrderMarkAloneGivesTheDefaults)
{
    ASSERT_TRUE(settingsFile.getParentDirectory().createDirectory());
    // The three bytes are a UTF-8 byte-order mark and nothing else.
    ASSERT_TRUE(settingsFile.replaceWithData("\xef\xbb\xbf", 3));
    startSession();
    EXPECT_EQ(session->getView(), Session::View::simple);
    EXPECT_DOUBLE_EQ(session->getAlreadyRolling(), 30.0);
    EXPECT_EQ(session->getSimpleSource().kind, RecordSource::oneOutput);
}

TEST_F(SessionStart, EmptySettingsFileArgumentUsesTheDefaultFile)
{
    // With an empty File, the Session uses a fixed settings path under XDG_CONFIG_HOME.
    const auto defaultFile = juce::File(juce::SystemStats::getEnvironmentVariable("XDG_CONFIG_HOME", ""))
                                 .getChildFile("Pellinforth/Wendloft.settings");
    // Any file left by an earlier run is removed first, so the second session can only find
    // "advanced" if this test wrote it.
    defaultFile.deleteFile();
    session = makeSession(rig, juce::File());
    session->getSettings().setValue("view", "advanced");
    // Destroying the session leaves the settings on disk, so the next Session built with an empty
    // File reads them.
    session.reset();
    ASSERT_TRUE(defaultFile.existsAsFile());
    session = makeSession(rig, juce::File());
    EXPECT_EQ(session->getView(), Session::View::advanced);
    session.reset();
    // This file lies outside the fixture's own settings file, so the test removes it itself.
    defaultFile.deleteFile();
}

TEST_F(SessionStart, TakeNamesFollowTheClock)
{
    startSession();
    // The juce::Time month is zero-based, so index 0 shows as 01 in the name. The time of day uses
    // dots between hours, minutes and seconds.
    rig.state->wall = juce::Time(2026, 0, 2, 3, 4, 5, 0, true);
    EXPECT_EQ(session->makeTakeName(), "Take 2026-01-02 03.04.05");
}

// A take named as Wendloft names a recording, `minute` minutes after midnight.
juce::File takeAt(const juce::File& folder, int minute, const juce::String& suffix = {})
{
    // The hour and minute are each padded to two digits and the seconds are always "00". For
    // example, minute 75 gives "01.15.00".
    return folder.getChildFile("Take 2025-01-01 " + juce::String(minute / 60).paddedLeft('0', 2) + "."
                               + juce::String(minute % 60).paddedLeft('0', 2) + ".00" + suffix + ".wav");
}

TEST_F(SessionStart, PruningKeepsTheTwentyNineNewestRecordedTakesByTheTimeInTheirNames)
{
    startSession();
    const auto folder = session->getTakesFolder();
    // The folder is emptied first so that files from earlier runs do not change what pruning
    // keeps.
    folder.deleteRecursively();
    ASSERT_TRUE(folder.createDirectory());
    // The oldest takes were copied back into the folder last: their files are the newest.
    const auto now = juce::Time::getCurrentTime();
    // Modification times run opposite to the names: minute 0 has the newest file time. A keep rule
    // based on file times would therefore keep the wrong takes.
    for (int i = 0; i < 40; ++i)
    {
        const auto take = takeAt(folder, i);
        ASSERT_TRUE(take.replaceWithText("x"));
        ASSERT_TRUE(take.setLastModificationTime(now - juce::RelativeTime::minutes(i)));
    }
    // Two more takes of the last second: "(2)" and "(10)" are newer than the plain name.
    ASSERT_TRUE(takeAt(folder, 39, " (2)").replaceWithText("x"));
    // "(10)" is added as well as "(2)" to show that the copy numbers are compared as numbers
    // rather than as text.
    ASSERT_TRUE(takeAt(folder, 39, " (10)").replaceWithText("x"));
    // Files that are no take Wendloft recorded, however old or however take-like.
    const juce::StringArray others { "Take Five.wav", "Take 2025-01-01 00.00.00 (1).wav",
                                     "Take 2025-13-01 00.00.00.wav", "Take 2025-01-01 00.00.00 copy.wav",
                                     "Take 2025-01-01 00.00.00.WAV", "Take 2025-01-01 0.00.00.wav",
                                     "Notes.wav", "Take 99.txt" };
    for (const auto& name : others)
    {
        ASSERT_TRUE(folder.getChildFile(name).replaceWithText("keep"));
        ASSERT_TRUE(folder.getChildFile(name).setLastModificationTime(now - juce::RelativeTime::days(400)));
    }
    // A directory and a named pipe get names that match takes, at minutes 0 and 1. Pruning has to
    // leave both alone.
    ASSERT_TRUE(takeAt(folder, 0, " folder").createDirectory());
    NamedPipe pipe(takeAt(folder, 1, " (3)"));
    ASSERT_TRUE(pipe.made());

    // There are 42 recorded takes: minutes 0..39 plus the "(2)" and "(10)" copies of minute 39.
    // Keeping 29 leaves those two copies and minutes 13..39, so minutes 0..12 are removed, which
    // is 13 files.
    session->pruneTakes();
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(takeAt(folder, i).existsAsFile(), i >= 13) << "the take of minute " << i;
    EXPECT_TRUE(takeAt(folder, 39, " (2)").existsAsFile());
    EXPECT_TRUE(takeAt(folder, 39, " (10)").existsAsFile());
    // None of these names matches a recorded take exactly, so each survives even at 400 days old.
    for (const auto& name : others)
        EXPECT_TRUE(folder.getChildFile(name).existsAsFile()) << name;
    EXPECT_TRUE(takeAt(folder, 0, " folder").isDirectory());
    EXPECT_TRUE(pipe.file.exists()) << "a pipe is no recorded take";
    // wasOpened shows that pruning never opened the pipe.
    EXPECT_FALSE(pipe.wasOpened());
    folder.deleteRecursively();
}

TEST_F(SessionStart, TheEarlierTakesListedAreTheNewestRegularFilesAndNoMoreThanTheMenuShows)
{
    startSession();
    const auto folder = session->getTakesFolder();
    folder.deleteRecursively();
    ASSERT_TRUE(folder.createDirectory());
    // Take i is given the modification time base plus i minutes, so "Take 39.wav" has the newest
    // file time among the takes.
    const auto base = juce::Time::getCurrentTime() - juce::RelativeTime::days(1);
    for (int i = 0; i < 40; ++i)
    {
        const auto take = folder.getChildFile("Take " + juce::String(i).paddedLeft('0', 2) + ".wav");
        ASSERT_TRUE(take.replaceWithText("x"));
        ASSERT_TRUE(take.setLastModificationTime(base + juce::RelativeTime::minutes(i)));
    }
    ASSERT_TRUE(folder.getChildFile("Take 99.txt").replaceWithText("keep"));
    ASSERT_TRUE(folder.getChildFile("Take folder.wav").createDirectory());
    // The pipe's modification time is the current time, newer than every take, so a list built
    // from file times alone would put it first.
    NamedPipe pipe(folder.getChildFile("Take x.wav")); // the newest of all
    ASSERT_TRUE(pipe.made());
    // The link points to a device, not a regular file, so it has to be left out of the list.
    ASSERT_TRUE(juce::File("/dev/zero").createSymbolicLink(folder.getChildFile("Take zero.wav"), true));

    const auto takes = session->getEarlierTakes();
    // 40 regular takes are present, but only 30 are listed; the txt, the directory, the pipe and
    // the device link are all left out.
    ASSERT_EQ(takes.size(), 30);
    for (int i = 0; i < takes.size(); ++i)
        EXPECT_EQ(takes[i].getFileName(), "Take " + juce::String(39 - i).paddedLeft('0', 2) + ".wav") << "newest first";
    EXPECT_FALSE(pipe.wasOpened());
    folder.deleteRecursively();
}
} // namespace
} // namespace wendloft::test
