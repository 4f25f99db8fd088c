// REC to STOP through the Session with a scripted capture device: the take on its track, the
// take file, the takes folder, standby pre-roll, AUTO and stop after silence, the other tracks
// playing along, song marks, split at silence (also without a thread for it), and what happens
// when nothing or only part of a recording could be kept.
#include "ScriptedCapture.h"
#include "support/ThreadsRefused.h"

#include "model/PlatformText.h"
#include "model/TimeText.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gmock/gmock.h>

#include <cstdio>

namespace wendloft::test
{
namespace
{
// Reads the whole take from frame 0 into two buffers of its length and returns the first for
// channel 0 and the second for any other channel number. The take is therefore always read as two
// channels, which is how the tests compare it sample by sample with its WAV file.
std::vector<float> channelOf(const Take& take, int channel)
{
    const auto length = take.getLength();
    std::vector<float> left((size_t) length), right((size_t) length);
    float* destination[2] = { left.data(), right.data() };
    take.read(0, (int) length, destination);
    return channel == 0 ? left : right;
}

// Reads every sample of one channel from a WAV file. An unreadable file yields an empty vector, so
// a comparison with a take fails instead of crashing. The channel must exist in the file.
std::vector<float> wavChannel(const juce::File& file, int channel)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(file.createInputStream().release(), true));
    if (reader == nullptr)
        return {};
    // The buffer is sized to the whole file, so the read below fetches every frame in one call.
    juce::AudioBuffer<float> buffer((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read(&buffer, 0, (int) reader->lengthInSamples, 0, true, true);
    const float* data = buffer.getReadPointer(channel);
    return { data, data + reader->lengthInSamples };
}

// "Take *.wav" files made one minute apart, oldest first, and two files that are no takes.
void fillTakesFolder(const juce::File& folder, int count)
{
    // The session's pruning is checked against these files, so the folder has to exist before they
    // are written.
    folder.createDirectory();
    // This is the fixed base time for the modification stamps. juce::Time months count from 0, so
    // month 0 is the first month.
    const auto base = juce::Time(2025, 0, 1, 0, 0);
    for (int i = 0; i < count; ++i)
    {
        // The index is padded to two digits, so the names differ only in the minute field. The
        // names therefore sort in the same order as the modification times set below.
        auto file = folder.getChildFile("Take 2025-01-01 00." + juce::String(i).paddedLeft('0', 2) + ".00.wav");
        file.replaceWithText("old take");
        // File i is i minutes newer than file 0. Because of that, "oldest" means the same thing
        // whether it is judged by name or by time.
        file.setLastModificationTime(base + juce::RelativeTime::minutes(i));
    }
    // Neither this file nor the next matches "Take *.wav". The first test checks that both survive
    // the pruning.
    folder.getChildFile("notes.txt").replaceWithText("mine");
    folder.getChildFile("Take 2025-01-01 00.00.00.mp3").replaceWithText("mine too");
}

// Builds a tape whose single clip holds the given take, so a test starts with Track 1 (index 0)
// already filled.
TapeState oneTakeTape(std::shared_ptr<Take> take)
{
    return tapeWith({ clipOf(std::move(take)) });
}

// Fixture that adds a stop check on top of ScriptedSession, which supplies the session, the
// scripted rig with its clock, and the capture device.
class SessionRecording : public ScriptedSession
{
protected:
    // After a take the deck may wind back to its start; it stops once the wind is over.
    void expectStoppedAfterAnyWind()
    {
        // The deck is advanced by one scripted second and updated once. This assumes any wind back
        // finishes within that second.
        if (session->getMode() == Session::Mode::winding)
        {
            rig.state->ms += 1000;
            session->update();
        }
        EXPECT_EQ(session->getMode(), Session::Mode::stopped);
    }
};

TEST_F(SessionRecording, RecToStopPutsTheTakeOnTheArmedTrackAndInItsFile)
{
    // Forty earlier takes are more than the session keeps. The new take therefore pushes the 11
    // oldest out, as checked at the end.
    fillTakesFolder(takesFolder(), 40);
    // The demo take is one second long (48000 frames at 48 kHz) and sits on track index 0.
    session->showDemoTape(oneTakeTape(constantTake(48000.0, 48000, 0.1f)), "Tape", Session::View::advanced);
    // Index 2 is the third track, which is why the status and the result say "Track 3".
    SessionProbe::arm(*session, 2);
    // A default source records one output device, so the status explains that the other tracks
    // stay silent. The player is then expected not to run.
    session->setSource(RecordSource {});

    session->record();
    ASSERT_EQ(session->getMode(), Session::Mode::recording) << session->getStatus();
    EXPECT_EQ(session->getStatus(),
              platformText("Recording onto Track 3 from Scripted Speakers. The other tracks stay silent: to hear them, "
                           "record from 'Everything the PC plays'."));
    EXPECT_EQ(session->getRecordingTrack(), 2);
    EXPECT_FALSE(session->getPlayer().playing.load()) << "one output device never plays along";

    // Two seconds at 48 kHz give 96000 frames. The same count appears as the clip's trimOut below,
    // both before and after STOP.
    record(2.0, sine(440.0, 0.5f, 48000.0));
    // One update during the recording is enough for the armed track's clip to follow the frames
    // captured so far.
    session->update();
    EXPECT_EQ(session->getTape().tracks[2].edit.trimOut, 96000) << "the clip grows with the take";
    stop();

    expectStoppedAfterAnyWind();
    EXPECT_FALSE(session->isStatusError());
    EXPECT_EQ(session->getStatus(), "Recorded 00:02.0 onto Track 3.");
    const auto& track = session->getTape().tracks[2];
    ASSERT_NE(track.take, nullptr);
    EXPECT_EQ(track.take->getLength(), 96000);
    // After STOP the edit spans the whole new take, from 0 to 96000.
    EXPECT_EQ(track.edit, EditState::whole(96000));
    // The take is named after the scripted clock's time. The .wav file checked next carries the
    // same name.
    EXPECT_EQ(track.takeName, "Take 2026-05-01 12.00.00");
    EXPECT_NE(session->getTape().tracks[0].take, nullptr) << "the other track keeps its take";

    const auto file = takesFolder().getChildFile("Take 2026-05-01 12.00.00.wav");
    ASSERT_TRUE(file.existsAsFile());
    // The file must match the take exactly, sample for sample, on both channels.
    EXPECT_EQ(wavChannel(file, 0), channelOf(*track.take, 0));
    EXPECT_EQ(wavChannel(file, 1), channelOf(*track.take, 1));

    const auto takes = session->getEarlierTakes();
    // The count is 30: the 29 newest of the 40 earlier takes plus the new one.
    EXPECT_EQ(takes.size(), 30) << "the 29 newest earlier takes and the new one";
    // With 40 old takes and 29 kept, indices 0 to 10 are gone and 11 to 39 remain. The oldest go
    // first.
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(takesFolder().getChildFile("Take 2025-01-01 00." + juce::String(i).paddedLeft('0', 2) + ".00.wav")
                      .existsAsFile(),
                  i >= 11)
            << i;
    EXPECT_TRUE(takesFolder().getChildFile("notes.txt").existsAsFile());
    EXPECT_TRUE(takesFolder().getChildFile("Take 2025-01-01 00.00.00.mp3").existsAsFile());
}

TEST_F(SessionRecording, ASecondRecordingInTheSameSecondGetsAFileOfItsOwn)
{
    // The scripted clock does not move between the two recordings, so both ask for the same file
    // name.
    session->record();
    recordLevel(0.5, 0.25f);
    stop();
    session->record();
    recordLevel(0.5, 0.5f);
    stop();
    const auto first = takesFolder().getChildFile("Take 2026-05-01 12.00.00.wav");
    const auto second = takesFolder().getChildFile("Take 2026-05-01 12.00.00 (2).wav");
    ASSERT_TRUE(first.existsAsFile());
    ASSERT_TRUE(second.existsAsFile());
    // Sample 100 lies well inside each half-second take of 24000 frames. The two different levels
    // show which file holds which take.
    EXPECT_FLOAT_EQ(wavChannel(first, 0).at(100), 0.25f) << "the first take file is never replaced";
    EXPECT_FLOAT_EQ(wavChannel(second, 0).at(100), 0.5f);
}

TEST_F(SessionRecording, StopBeforeAnyFrameBringsBackTheTapeAndItsAlbum)
{
    // The old take is 480000 frames, which is ten seconds at 48 kHz.
    const auto old = constantTake(48000.0, 480000, 0.1f);
    session->showDemoTape(oneTakeTape(old), "Old", Session::View::simple);
    // This marks the take as saved before recording starts.
    SessionProbe::markTakeUnsaved(*session, false);
    // Two dividers split the old take into three songs, matching the three album entries below.
    // The middle entry has no name.
    SessionProbe::setDividers(*session, { 100000, 300000 });
    SongInfo named;
    named.title = "First";
    named.artist = "Band";
    SessionProbe::setAlbumSongs(*session, { named, {}, named });
    session->albumTitle = "Live";
    // The undo count is kept so the test can prove that a STOP with no frames leaves nothing new
    // to undo.
    const auto undoBefore = SessionProbe::undoCount(*session);

    session->record();
    ASSERT_EQ(session->getMode(), Session::Mode::recording);
    // Dividers are cleared as soon as REC starts. The test then checks that a STOP with no frames
    // puts them back along with the album names and title.
    EXPECT_TRUE(session->getDividers().empty()) << "a recording starts without the old album";
    stop();

    EXPECT_EQ(session->getStatus(), "Nothing was recorded.");
    EXPECT_FALSE(session->isStatusError());
    EXPECT_EQ(session->getMode(), Session::Mode::stopped);
    EXPECT_EQ(session->getTape().tracks[0].take, old);
    EXPECT_EQ(SessionProbe::undoCount(*session), undoBefore) << "UNDO has nothing new";
    EXPECT_EQ(session->getDividers(), (std::vector<int64_t> { 100000, 300000 }));
    ASSERT_EQ(session->getAlbumSongs().size(), 3u);
    EXPECT_EQ(session->getAlbumSongs()[2].title, "First");
    EXPECT_EQ(session->albumTitle, "Live");
}

TEST_F(SessionRecording, AFailedStartChangesNothingAndDeletesNoEarlierTake)
{
    // 35 takes are more than the 29 kept. If pruning ran, some of them would vanish, so a count of
    // 35 afterwards shows that no pruning happened when the start failed.
    fillTakesFolder(takesFolder(), 35);
    session->showDemoTape(oneTakeTape(constantTake(48000.0, 4800, 0.1f)), "Old", Session::View::simple);
    // A nonzero failStatus makes opening the device fail, and its number appears in the error
    // text.
    device->failStatus = 3;
    session->record();
    EXPECT_TRUE(session->isStatusError());
    EXPECT_EQ(session->getStatus(), "Wendloft could not capture system audio. Check that the sound server (PulseAudio or "
                                    "PipeWire) is running (sound server error 3).");
    EXPECT_EQ(session->getMode(), Session::Mode::stopped);
    EXPECT_FALSE(session->canUndo());
    EXPECT_EQ(takesFolder().getNumberOfChildFiles(juce::File::findFiles, "Take *.wav"), 35)
        << "no earlier take is deleted for a recording that never ran";
}

TEST_F(SessionRecording, AudioTheSoundServerSkippedIsOwnedUpToInItsOwnSentence)
{
    session->showDemoTape(oneTakeTape(constantTake(48000.0, 4800, 0.1f)), "Tape", Session::View::advanced);
    session->setSource(RecordSource {});
    session->record();
    ASSERT_EQ(session->getMode(), Session::Mode::recording) << session->getStatus();
    recordLevel(1.0, 0.25f);
    // This is set after the frames arrive and before STOP, so the skipped count is read when the
    // take is finished. It adds its own sentence after the normal report.
    SessionProbe::recorder(*session).skipped = 3;
    stop();

    EXPECT_FALSE(session->isStatusError());
    EXPECT_EQ(session->getStatus(),
              "Recorded 00:01.0 onto Track 1. (The sound server skipped audio 3 times - the computer was busy.)");
}

TEST_F(SessionRecording, UndoHistoryKeepsTheAlbumSongsAndTitle)
{
    session->showDemoTape(oneTakeTape(constantTake(48000.0, 4800, 0.1f)), "Tape", Session::View::simple);
    SongInfo song;
    song.title = "From the player";
    SessionProbe::setDividers(*session, { 1000 });
    SessionProbe::setAlbumSongs(*session, { song, song });
    session->albumTitle = "Album";
    // The history snapshot must hold the album songs and title as well as the dividers.
    const auto h = session->history();
    ASSERT_EQ(h.albumSongs.size(), 2u);
    EXPECT_EQ(h.albumSongs[1].title, "From the player");
    EXPECT_EQ(h.albumTitle, "Album");

    // Back to that step on the same take: the names come back with the dividers.
    SessionProbe::pushRedo(*session);
    SessionProbe::setDividers(*session, {});
    SessionProbe::setAlbumSongs(*session, {});
    session->albumTitle = {};
    session->redo();
    EXPECT_EQ(session->getAlbumSongName(1), "From the player");
    EXPECT_EQ(session->getAlbumTitle(), "Album");
}

TEST_F(SessionRecording, AFullTakeInTheLastDrainIsReportedWithWhatWasKept)
{
    // This caps the take at one second, or 48000 frames, so it fills quickly.
    SessionProbe::recorder(*session).takeSeconds = 1.0;
    session->record();
    ASSERT_EQ(session->getMode(), Session::Mode::recording);
    // More than the take holds: whether the recorder meets the end while running or in the
    // final drain at STOP, the status tells.
    device->deliverLevel(1.5, 0.25f);
    stop();
    EXPECT_TRUE(session->isStatusError());
    EXPECT_TRUE(session->getStatus().startsWith("The tape is full: a take can be up to 24 hours long. Recorded 00:01.0"))
        << session->getStatus();
    EXPECT_EQ(session->getTape().tracks[0].take->getLength(), 48000);
}

TEST_F(SessionRecording, ATakeWithoutItsFileSaysSo)
{
    // The takes folder cannot be made: a file has its name.
    takesFolder().getParentDirectory().createDirectory();
    // A plain file sits at the takes folder's path, so the folder cannot be created. The take then
    // has no file, but it stays on the track in memory.
    takesFolder().replaceWithText("in the way");
    session->record();
    ASSERT_EQ(session->getMode(), Session::Mode::recording) << session->getStatus();
    recordLevel(1.0, 0.25f);
    stop();
    EXPECT_TRUE(session->isStatusError());
    EXPECT_TRUE(session->getStatus().startsWith("The take file could not be made in " + takesFolder().getFullPathName()))
        << session->getStatus();
    // Even with the error, the status still reports how long the recording was.
    EXPECT_TRUE(session->getStatus().contains("Recorded 00:01.0"));
    EXPECT_EQ(session->getTape().tracks[0].take->getLength(), 48000) << "the take itself is kept";
}

TEST_F(SessionRecording, StandbyPreRollBecomesTheStartOfTheTake)
{
    // Asking for 30 seconds of "already rolling" turns on a standby capture. The update below
    // starts its thread.
    session->setAlreadyRolling(30.0);
    EXPECT_TRUE(session->getSettings().getBoolValue("macAudioCaptureEnabled"));
    session->update();
    auto& recorder = SessionProbe::recorder(*session);
    ASSERT_TRUE(recorder.isThreadRunning()) << "the standby capture runs";
    ASSERT_EQ(device->opened.load(), 1);

    // Three seconds at level 0.25 go into the standby buffer. Waiting for bufferedSeconds makes
    // sure the recorder thread has taken them in before REC.
    device->deliverLevel(3.0, 0.25f);
    ASSERT_TRUE(eventually([&] { return recorder.bufferedSeconds.load() >= 3.0; }));
    EXPECT_FALSE(takesFolder().exists()) << "a standby capture writes no file";

    // REC takes over the capture that is already open instead of opening the device a second time.
    // That is why the open count stays at 1.
    session->record();
    ASSERT_EQ(session->getMode(), Session::Mode::recording);
    EXPECT_EQ(device->opened.load(), 1) << "the running capture is taken over, not started again";
    EXPECT_TRUE(session->getStatus().endsWith(" The tape was already rolling: the take starts 3 s before REC."))
        << session->getStatus();
    record(1.0, [](int64_t) { return 0.5f; });
    stop();

    const auto take = session->getTape().tracks[0].take;
    // The take is 3 s of pre-roll plus 1 s recorded, 4 × 48000 frames. Frame 143999 is the last
    // 0.25 sample and frame 144000 the first 0.5 sample.
    ASSERT_EQ(take->getLength(), 4 * 48000);
    EXPECT_FLOAT_EQ(take->getSample(0, 0), 0.25f) << "the seconds before REC";
    EXPECT_FLOAT_EQ(take->getSample(0, 3 * 48000 - 1), 0.25f);
    EXPECT_FLOAT_EQ(take->getSample(0, 3 * 48000), 0.5f);
    EXPECT_TRUE(session->getStatus().startsWith("Recorded 00:04.0")) << session->getStatus();
}

TEST_F(SessionRecording, AnOutputStandbyKeepsOnlyTheSecondsSinceThisProgramLastPlayed)
{
    session->setAlreadyRolling(30.0);
    session->update();
    device->deliverLevel(3.0, 0.25f);
    auto& recorder = SessionProbe::recorder(*session);
    ASSERT_TRUE(eventually([&] { return recorder.bufferedSeconds.load() >= 3.0; }));
    // The clock moves 100 s ahead, and the last time this program played is set one second before
    // now. So only 1 s of the 3 s buffered counts as pre-roll.
    rig.state->ms += 100000.0;
    SessionProbe::setLastPlayingMs(*session, rig.state->ms - 1000.0);

    session->record();
    EXPECT_TRUE(session->getStatus().endsWith("the take starts 1 s before REC.")) << session->getStatus();
    record(0.5, [](int64_t) { return 0.5f; });
    stop();
    // The take holds the 1 s of pre-roll plus the 0.5 s recorded: 48000 + 24000 frames.
    EXPECT_EQ(session->getTape().tracks[0].take->getLength(), 48000 + 24000);
}

TEST_F(SessionRecording, RefreshingStandbyNeverStopsAPausedRecording)
{
    session->setAlreadyRolling(30.0);
    session->record();
    ASSERT_EQ(session->getMode(), Session::Mode::recording);
    recordLevel(0.5, 0.25f);
    // PAUSE: the capture goes on listening but keeps nothing.
    auto& recorder = SessionProbe::recorder(*session);
    // Pause is set up directly. The recorder keeps listening in standby, and the session is in the
    // paused mode.
    recorder.standby = true;
    SessionProbe::setMode(*session, Session::Mode::recordingPaused);

    // 600 ms pass before the update, so the update may refresh the standby. It must still leave
    // the paused recording's thread and mode alone.
    rig.state->ms += 600.0;
    session->update();
    EXPECT_TRUE(recorder.isThreadRunning()) << "the paused recording goes on";
    EXPECT_EQ(session->getMode(), Session::Mode::recordingPaused);
    session->record();
    EXPECT_EQ(session->getStatus(), "Recording again.");
    recordLevel(0.5, 0.5f);
    stop();
    // Only the two half seconds count: 0.5 s at 0.25 before the pause and 0.5 s at 0.5 after it,
    // making 48000 frames.
    EXPECT_EQ(session->getTape().tracks[0].take->getLength(), 48000);
}

TEST_F(SessionRecording, AutoRecordWaitsForSoundAndStopsAfterSilence)
{
    session->setAutoRecord(true);
    session->setStopAfterSilence(2.0);
    session->record();
    ASSERT_EQ(session->getMode(), Session::Mode::recording);
    EXPECT_EQ(session->getStatus(), "Waiting for sound... (AUTO: recording starts with the sound, and stops after 2 s of "
                                    "silence.) Recording what plays on Scripted Speakers.");
    EXPECT_TRUE(session->isWaitingForSound());

    // One second of silence, two of sound, then three of silence. AUTO starts at the sound and
    // stops once two silent seconds have passed.
    device->deliverLevel(1.0, 0.0f);
    device->deliverLevel(2.0, 0.5f);
    device->deliverLevel(3.0, 0.0f);
    auto& recorder = SessionProbe::recorder(*session);
    // The recorder ends on its own, so the test waits for its thread rather than calling stop().
    ASSERT_TRUE(eventually([&] { return ! recorder.isThreadRunning(); })) << "the recorder stops by itself";
    session->update();
    // The recorder looks at the silence once per block it drains, so it counts a little more.
    // (Read now: once the deck has stopped, a standby capture may start on the same recorder.)
    const auto silent = recorder.silentFramesAtStop.load();

    expectStoppedAfterAnyWind();
    const auto& track = session->getTape().tracks[0];
    const auto length = track.take->getLength();
    // The silence is counted per drained block, so it lands between 96000 (2 s) and one block of
    // 4096 frames more.
    EXPECT_GE(silent, 96000);
    EXPECT_LT(silent, 96000 + 4096);
    // Half a second (24000 frames) of the counted silence is left in. For example, with silent =
    // 97000, trimOut = length − 73000.
    EXPECT_EQ(track.edit.trimOut, length - (silent - 24000)) << "half a second of the silence stays";
    const auto kept = (double) (track.edit.trimOut - track.edit.trimIn) / 48000.0;
    EXPECT_EQ(session->getStatus(), "Recorded " + formatTime(kept, true)
                                        + ". SAVE keeps it as WAV or MP3. (It stopped by itself after 2 s of silence.)");
    // 0.5 s before the sound, 2 s of sound and 0.5 s after it add up to about 3 s.
    EXPECT_NEAR(kept, 3.0, 0.1) << "half a second before the sound, the sound, half a second after";
}

// One source kind to record from, whether the other tracks should play along, and the status
// expected. A null status means the status is not checked.
struct PlayAlongCase
{
    int kind;
    bool playsAlong;
    const char* status;
};

TEST_F(SessionRecording, OtherTracksPlayAlongExceptForOneOutput)
{
    const PlayAlongCase cases[] = {
        { RecordSource::everything, true,
          "Recording Everything but Wendloft onto Track 2 - the other tracks play along, and Wendloft is left out of "
          "the take." },
        { RecordSource::oneApp, true,
          "Recording Radio onto Track 2 - the other tracks play along, and Wendloft is left out of the take." },
        { RecordSource::oneOutput, false, nullptr },
    };
    for (const auto& c : cases)
    {
        // Each case starts from a fresh one-take tape and arms index 1 ("Track 2"), so track 0
        // always has something to play.
        session->showDemoTape(oneTakeTape(constantTake(48000.0, 96000, 0.1f)), "Tape", Session::View::advanced);
        SessionProbe::arm(*session, 1);
        RecordSource source;
        source.kind = c.kind;
        // The app fields are set for every kind, but only the one-app source names "Radio" in its
        // status.
        source.app = "org.radio";
        source.appName = "Radio";
        session->setSource(source);
        session->record();
        ASSERT_EQ(session->getMode(), Session::Mode::recording) << session->getStatus();
        EXPECT_EQ(session->getPlayer().playing.load(), c.playsAlong) << c.kind;
        if (c.status != nullptr)
        {
            EXPECT_EQ(session->getStatus(), c.status);
        }
        // This is the last tape handed to the player. The armed track has to be empty in it, while
        // track 0 keeps its take.
        const auto& handed = *SessionProbe::published(*session).back();
        EXPECT_EQ(handed.tracks[1].take, nullptr) << "the take being recorded is never played";
        EXPECT_NE(handed.tracks[0].take, nullptr);
        recordLevel(0.2, 0.3f);
        stop();
        // STOP ends the play-along in every case.
        EXPECT_FALSE(session->getPlayer().playing.load());
    }
}

TEST_F(SessionRecording, SongsFromThePlayerBecomeDividersAndNames)
{
    SongInfo first;
    first.title = "Morning";
    first.artist = "Band";
    first.album = "Days";
    SongInfo second(first);
    second.title = "Evening";
    // The scripted now-playing source reports this song as playing from the start.
    rig.nowPlaying->song = first;
    rig.nowPlaying->playing = true;

    session->record();
    ASSERT_EQ(session->getMode(), Session::Mode::recording);
    recordLevel(1.0, 0.5f);
    session->update();
    EXPECT_EQ(session->getStatus(), "Recording: Band - Morning.");
    session->update();
    // The second update sees the same song, so the mark list stays at one entry, the one at frame
    // 0.
    ASSERT_EQ(SessionProbe::songMarks(*session).size(), 1u) << "the same song again adds no mark";
    EXPECT_EQ(SessionProbe::songMarks(*session)[0].first, 0);

    // After 1 + 11 seconds the song changes. Its mark lands at 12 × 48000 = 576000 frames.
    recordLevel(11.0, 0.5f);
    rig.nowPlaying->song = second;
    session->update();
    EXPECT_EQ(session->getStatus(), "Recording: Band - Evening (song 2).");
    EXPECT_EQ(SessionProbe::songMarks(*session)[1].first, 12 * 48000);
    // A quiet half second just after the change: the divider goes there.
    recordLevel(1.0, 0.5f);
    // The half second of silence runs from 13.0 to 13.5 s. The divider is expected in its middle,
    // 13.25 × 48000 = 636000 frames, within 2400.
    recordLevel(0.5, 0.0f);
    recordLevel(10.0, 0.5f);
    stop();

    ASSERT_EQ(session->getDividers().size(), 1u);
    EXPECT_NEAR((double) session->getDividers()[0], 13.25 * 48000, 0.05 * 48000) << "in the middle of the pause";
    const auto songs = session->getAlbumSongs();
    ASSERT_EQ(songs.size(), 2u);
    EXPECT_EQ(songs[0].title, "Morning");
    EXPECT_EQ(songs[1].title, "Evening");
    // The album title comes from the songs' album field.
    EXPECT_EQ(session->getAlbumTitle(), "Days");
    EXPECT_TRUE(session->getStatus().endsWith(
        " 2 songs, divided and named from what was playing: ALBUM > Save as an album writes each one."))
        << session->getStatus();
    // The marks are used up once they have become dividers at STOP.
    EXPECT_TRUE(SessionProbe::songMarks(*session).empty());
}

TEST_F(SessionRecording, OneNamedSongNamesTheTake)
{
    SongInfo song;
    song.title = "Only/One";
    song.artist = "Solo";
    rig.nowPlaying->song = song;
    rig.nowPlaying->playing = true;
    session->record();
    recordLevel(0.5, 0.5f);
    session->update();
    recordLevel(0.5, 0.5f);
    stop();
    // The take name goes through createLegalFileName because the title contains a slash. The
    // status below keeps the title as it was.
    EXPECT_EQ(session->getTape().tracks[0].takeName, juce::File::createLegalFileName("Solo - Only/One"));
    EXPECT_TRUE(session->getStatus().endsWith(" The song: Solo - Only/One.")) << session->getStatus();
}

TEST_F(SessionRecording, NoSongMarksWhileWaitingForSoundOrWithNamingOff)
{
    SongInfo song;
    song.title = "Tune";
    rig.nowPlaying->song = song;
    rig.nowPlaying->playing = true;

    session->setAutoRecord(true);
    session->record();
    session->update();
    // While AUTO still waits for sound, a playing song adds no mark.
    EXPECT_TRUE(SessionProbe::songMarks(*session).empty()) << "AUTO is still waiting";
    stop();

    session->setAutoRecord(false);
    // With naming off, a song is ignored even during a real recording.
    session->setNameSongs(false);
    session->record();
    recordLevel(0.2, 0.5f);
    session->update();
    EXPECT_TRUE(SessionProbe::songMarks(*session).empty());
    stop();
}

TEST_F(SessionRecording, MarkAddsASongStartWhileRecordingOnly)
{
    // While stopped, MARK only explains what it does. It adds no mark.
    session->markSongNow();
    EXPECT_EQ(session->getStatus(), "MARK puts a divider in while recording: a new song starts here.");
    session->record();
    recordLevel(1.5, 0.5f);
    session->markSongNow();
    EXPECT_EQ(session->getStatus(), "Marked: a new song starts at 00:01.5.");
    ASSERT_EQ(SessionProbe::songMarks(*session).size(), 1u);
    // 1.5 s at 48 kHz is frame 72000.
    EXPECT_EQ(SessionProbe::songMarks(*session)[0].first, 72000);
    stop();
}

TEST_F(SessionRecording, SplitAtSilenceFindsThreeSongsOffTheMessageThread)
{
    // A rate of 8000 keeps the 70-second recording small.
    device->rate = 8000.0;
    session->setSplitAtSilence(true);
    session->record();
    ASSERT_EQ(session->getMode(), Session::Mode::recording);
    // 22 s of sound, 2 s of silence, 22 s, 2 s, 22 s make 70 s, or 01:10.0.
    record(22.0, sine(220.0, 0.5f, 8000.0));
    recordLevel(2.0, 0.0f);
    record(22.0, sine(330.0, 0.5f, 8000.0));
    recordLevel(2.0, 0.0f);
    record(22.0, sine(440.0, 0.5f, 8000.0));
    stop();

    const auto recorded = session->getStatus();
    EXPECT_TRUE(recorded.startsWith("Recorded 01:10.0.")) << recorded;
    // The split runs on another thread. Each try calls update so the session can collect the
    // result.
    ASSERT_TRUE(eventually([&] {
        session->update();
        return ! session->getDividers().empty();
    }));
    ASSERT_EQ(session->getDividers().size(), 2u);
    // The dividers sit in the middle of each silence: at 22 + 1 = 23 s and at 22 + 2 + 22 + 1 = 47
    // s, within a tenth of a second.
    EXPECT_NEAR((double) session->getDividers()[0], 23.0 * 8000, 0.1 * 8000);
    EXPECT_NEAR((double) session->getDividers()[1], 47.0 * 8000, 0.1 * 8000);
    EXPECT_EQ(session->getStatus(),
              recorded + " Split at the silences into 3 songs: ALBUM > Save as an album writes each one.");
}

// With no thread to be had for the search, the recording is kept whole and the status says the
// songs could not be looked for; ALBUM's find-the-songs finds them afterwards. Runs in a copy
// of the test program of its own, where no thread can be started once the recording is made.
TEST_F(SessionRecording, ASplitAtSilenceWithoutAThreadSaysSoAndTheSongsCanBeFoundLater)
{
    // The "threadsafe" style runs the block in a freshly started copy of the test program.
    // Refusing threads there affects no other test.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block writes what the session said to stderr and exits with code 0. The matcher checks
    // the status, the error flag, the 46 kept seconds (22 + 2 + 22), no dividers, and then the
    // message from the later detectDividers call.
    EXPECT_EXIT(
        {
            device->rate = 8000.0;
            session->setSplitAtSilence(true);
            session->record();
            record(22.0, sine(220.0, 0.5f, 8000.0));
            recordLevel(2.0, 0.0f);
            record(22.0, sine(330.0, 0.5f, 8000.0));
            refuseNewThreads();
            stop();
            const auto& edit = session->getTape().tracks.front().edit;
            const auto keptSeconds = std::lround((double) (edit.trimOut - edit.trimIn) / 8000.0);
            std::fprintf(stderr, "said: %s|error %d|kept %d s|dividers %d\n", session->getStatus().toRawUTF8(),
                         (int) session->isStatusError(), (int) keptSeconds, (int) session->getDividers().size());
            session->detectDividers(-45.0f, 1.0, 20.0);
            std::fprintf(stderr, "then: %s\n", session->getStatus().toRawUTF8());
            endCopyOfTestProgram(0);
        },
        ::testing::ExitedWithCode(0),
        ::testing::HasSubstr("said: Recorded 00:46.0. SAVE keeps it as WAV or MP3. Wendloft can't start finding the "
                             "songs - your computer is out of resources. Close some programs and try again.|error 1"
                             "|kept 46 s|dividers 0\nthen: 2 tracks found."));
}

TEST_F(SessionRecording, SourcesAreStoredPerViewAndCompared)
{
    RecordSource app;
    app.kind = RecordSource::oneApp;
    app.app = "org.radio";
    app.appName = "Radio";
    // This selects the advanced view, so the source is stored under the "advanced" settings keys.
    session->showDemoTape({}, "", Session::View::advanced);
    session->setSource(app);
    EXPECT_EQ(session->getSettings().getValue("advancedSourceKind"), "app");
    EXPECT_EQ(session->getSettings().getValue("advancedSourceApp"), "org.radio");
    EXPECT_EQ(session->getSourceName(), "Radio");

    RecordSource renamed = app;
    renamed.appName = "Another name";
    // Two app sources are equal when their identifiers match, even if their display names differ.
    EXPECT_TRUE(renamed == app) << "an application is known by its identifier";
    RecordSource input;
    input.kind = RecordSource::audioInput;
    RecordSource otherChannel = input;
    otherChannel.channel = 1;
    // Input sources are told apart by channel as well as by kind.
    EXPECT_FALSE(input == otherChannel);

    session->setSource(input);
    EXPECT_EQ(session->getStatus(), "Microphone/interface selected. Press REC to start; input standby is off until you "
                                    "choose a length in REC SETUP.");
    EXPECT_EQ(session->getSourceName(), "Default input");
    // The 90 seconds asked for come back as 60 for the input.
    session->setAlreadyRolling(90.0);
    EXPECT_EQ(SessionProbe::alreadyRolling(*session, 1), 60.0);

    session->setSource(app);
    // Switching to the app source drops the input's pre-roll to zero.
    EXPECT_EQ(SessionProbe::alreadyRolling(*session, 1), 0.0) << "an input pre-roll serves that input only";
    session->record();
    ASSERT_EQ(session->getMode(), Session::Mode::recording);
    // A change of source during a recording is not stored. The setting still says "app".
    session->setSource(input);
    EXPECT_EQ(session->getSettings().getValue("advancedSourceKind"), "app") << "no change while recording";
    stop();
}
} // namespace
} // namespace wendloft::test
