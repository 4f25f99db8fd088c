// Editing through the Session: the view switch, clip and track commands, edit gestures with
// undo and redo, and the take edits. Each command is checked for what it leaves on the tape,
// what it says and whether one UNDO takes it back exactly (and REDO brings it again).
#include "support/MessageLoop.h"
#include "support/SessionHarness.h"
#include "support/TapeFixtures.h"

#include "model/Mixer.h"
#include "model/PlatformText.h"
#include "model/TimeText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace wendloft::test
{
namespace
{
using View = Session::View;
using Mode = Session::Mode;

// 48 kHz, so 480 frames are 10 ms and fourSeconds is 4 × 48000 frames.
constexpr double editRate = 48000.0;
constexpr int64_t fourSeconds = 192000;
// Set as the status before each command, so when it is still there afterwards the command said
// nothing.
const juce::String noStatus = "(no status)";

// A tape whose track 1 holds four seconds of a steady level.
TapeState oneTake(float level = 0.5f)
{
    // Only track 1 is filled; the advanced view pads the tape to three tracks, which is why adding
    // a track there makes Track 4.
    return tapeWith({ clipOf(constantTake(editRate, fourSeconds, level)) });
}

// Track 1 holds two one-second clips at 0 s and 2 s, track 2 one clip at 0 s.
TapeState twoTracksOfClips()
{
    // The two takes make two tracks; the second clip on track 1 starts at 96000 frames (2 s),
    // leaving a gap from 1 s to 2 s.
    auto tape = tapeWith({ clipOf(constantTake(editRate, 48000, 0.5f)), clipOf(constantTake(editRate, 48000, 0.25f)) });
    tape.tracks[0].appendClip(clipOf(constantTake(editRate, 48000, 0.5f), 96000));
    return tape;
}

// Sixteen tracks of clips, `clips` of them in all (at most 256), none overlapping.
TapeState tapeOfClips(int clips)
{
    // Clip i goes on track i % 16 at 1000 × (i / 16) frames. Each clip is 100 frames long, so
    // clips never touch: clip 17 lands on track 2 at 1000, and 256 clips fill every track with 16
    // clips.
    TapeState tape;
    tape.rate = editRate;
    const auto take = constantTake(editRate, 100, 0.5f);
    for (int t = 0; t < Session::maxTracks; ++t)
        tape.addTrack();
    for (int i = 0; i < clips; ++i)
        tape.tracks[(size_t) (i % Session::maxTracks)].appendClip(clipOf(take, 1000 * (i / Session::maxTracks)));
    return tape;
}

class SessionEditing : public ::testing::Test
{
protected:
    // The session is built in the initialiser list; rig and settingsFile are declared before it,
    // so they are already set up when makeSession runs.
    SessionEditing() : session(makeSession(rig, settingsFile)) {}
    ~SessionEditing() override
    {
        // The session is dropped before its settings folder is deleted.
        session.reset();
        settingsFile.getParentDirectory().deleteRecursively();
    }

    void show(const TapeState& tape, View view) { session->showDemoTape(tape, "Test", view); }
    size_t undoSteps() const { return SessionProbe::undoCount(*session); }
    size_t redoSteps() const { return SessionProbe::redoCount(*session); }
    // at() throws on an index past the last track rather than reading beyond it.
    const Track& track(int i) const { return session->getTape().tracks.at((size_t) i); }

    SessionRig rig;
    juce::File settingsFile = freshSettingsFile();
    std::unique_ptr<Session> session;
};

// One command on a shown tape: its status, the undo step it takes, the tape it leaves.
struct Command
{
    const char* name;
    View view;
    // The tape is a factory, so each row shows a fresh tape.
    std::function<TapeState()> tape;
    // Changes made in prepare come before the snapshot and the undo count, so they are not part of
    // what the command is judged on.
    std::function<void(Session&)> prepare; // selection, mode: no undo step
    std::function<void(Session&)> run;
    std::function<juce::String()> status;  // noStatus: the command says nothing
    // The expected value of isStatusError after the command.
    bool error;
    bool undoStep;                         // false: the tape must stay as it was
    // Runs after the command and before the undo and redo checks, so it sees the tape the command
    // left.
    std::function<void(const Session&)> check;
};

void nothing(Session&) {}
void noCheck(const Session&) {}

// Status text is built when compared, so platformText and formatTime results come from the running
// platform.
std::function<juce::String()> says(const juce::String& text)
{
    return [text] { return text; };
}

std::function<void(Session&)> selecting(int64_t from, int64_t to)
{
    return [=](Session& s) { s.setSelection({ from, to }); };
}

const std::vector<Command>& commands()
{
    // The table is built once, on the first call, and shared by every later call.
    static const std::vector<Command> table {
        // Cutting: within 20 ms of an end the selection trims that end, else it is cut out.
        { "cut 10 ms after the start trims the start", View::simple, [] { return oneTake(); },
          selecting(480, 96000), [](Session& s) { s.cutSelection(); },
          says("Took " + formatTime(2.0, true) + " off the start. It is greyed out - drag the bracket back out to bring it back."),
          false, true,
          [](const Session& s) {
              // 480 frames is 10 ms, within 20 ms of the start, so the start is trimmed to 2 s and
              // the timeline keeps all four seconds.
              EXPECT_EQ(s.getEdit().trimIn, 96000);
              EXPECT_EQ(s.getEdit().trimOut, fourSeconds);
              EXPECT_EQ(s.getEdit().timelineLength(), fourSeconds) << "a trim keeps the audio";
              EXPECT_TRUE(s.getSelection().isEmpty());
          } },
        { "cut 30 ms after the start cuts the range out", View::simple, [] { return oneTake(); },
          selecting(1440, 96000), [](Session& s) { s.cutSelection(); },
          says("Cut " + formatTime(94560.0 / editRate, true) + platformText(". Ctrl+Z puts it back.")), false, true,
          [](const Session& s) {
              // 1440 frames is 30 ms from the start, beyond 20 ms, so frames 1440 to 96000 are
              // cut: 94560 frames go and 97440 are left.
              EXPECT_EQ(s.getEdit().timelineLength(), fourSeconds - 94560);
              EXPECT_EQ(s.getEdit().trimIn, 0);
          } },
        { "cut 10 ms before the end trims the end", View::simple, [] { return oneTake(); },
          selecting(96000, fourSeconds - 480), [](Session& s) { s.cutSelection(); },
          says("Took " + formatTime(2.0, true) + " off the end. It is greyed out - drag the bracket back out to bring it back."),
          false, true, [](const Session& s) { EXPECT_EQ(s.getEdit().trimOut, 96000); } },
        { "a selection over both ends is cut out, not trimmed", View::simple, [] { return oneTake(); },
          selecting(0, fourSeconds), [](Session& s) { s.cutSelection(); },
          says("Cut " + formatTime(4.0, true) + platformText(". Ctrl+Z puts it back.")), false, true,
          [](const Session& s) { EXPECT_EQ(s.getEdit().timelineLength(), 0); } },
        { "cut without a selection says what to do", View::simple, [] { return oneTake(); }, nothing,
          [](Session& s) { s.cutSelection(); }, says("Drag across the waveform to choose what to cut."), false,
          false, noCheck },
        { "cut of a highlight beside the clip", View::advanced, [] { return twoTracksOfClips(); },
          [](Session& s) { s.selectClip(0, 1, false); s.setSelection({ 50000, 60000 }); },
          [](Session& s) { s.cutSelection(); }, says("The highlight does not cover this clip."), false, false,
          noCheck },

        // Splitting.
        { "split in the middle of a clip", View::advanced, [] { return oneTake(); }, nothing,
          [](Session& s) { EXPECT_TRUE(s.splitClip(0, 0, 48000)); },
          says(platformText("Split clip. Drag either title to move it; Ctrl+Z rejoins the split.")), false, true,
          [](const Session& s) {
              // The primary clip now ends at 1 s, and the second half becomes the track's one
              // extra clip on the same take from 1 s to 4 s. Clip indices count the primary as 0,
              // so that extra clip is current clip 1.
              const auto& t = s.getTape().tracks[0];
              ASSERT_EQ(t.clips.size(), 1u);
              EXPECT_EQ(t.edit.trimOut, 48000);
              EXPECT_EQ(t.clips[0].edit.trimIn, 48000);
              EXPECT_EQ(t.clips[0].edit.trimOut, fourSeconds);
              EXPECT_EQ(t.clips[0].take, t.take);
              EXPECT_EQ(s.getCurrentClip(), 1) << "the second half is selected";
              EXPECT_TRUE(s.isClipSelected());
          } },
        { "split at the kept start", View::advanced, [] { return oneTake(); }, nothing,
          [](Session& s) { EXPECT_FALSE(s.splitClip(0, 0, 0)); },
          says("Place the playhead inside the clip to split it."), false, false, noCheck },
        { "split at the kept end", View::advanced, [] { return oneTake(); }, nothing,
          [](Session& s) { EXPECT_FALSE(s.splitClip(0, 0, fourSeconds)); },
          says("Place the playhead inside the clip to split it."), false, false, noCheck },
        { "split with 256 clips on the tape", View::advanced, [] { return tapeOfClips(256); }, nothing,
          [](Session& s) { EXPECT_FALSE(s.splitClip(0, 0, 50)); },
          says("This tape has reached its 256-clip limit."), true, false, noCheck },
        { "split with 255 clips on the tape", View::advanced, [] { return tapeOfClips(255); }, nothing,
          [](Session& s) { EXPECT_TRUE(s.splitClip(0, 0, 50)); },
          says(platformText("Split clip. Drag either title to move it; Ctrl+Z rejoins the split.")), false, true,
          [](const Session& s) { EXPECT_EQ(s.getTape().clipCount(), 256); } },
        { "split in the simple view", View::simple, [] { return oneTake(); }, nothing,
          [](Session& s) { s.splitAtPlayhead(); }, says("Switch to Advanced to split clips."), false, false,
          noCheck },
        { "split at a playhead between clips", View::advanced, [] { return twoTracksOfClips(); },
          [](Session& s) { SessionProbe::setCursor(s, 60000); }, [](Session& s) { s.splitAtPlayhead(); },
          says("Place the playhead inside a clip on the selected track to split it."), false, false, noCheck },

        // Moving.
        { "move a clip later on its track", View::advanced, [] { return twoTracksOfClips(); }, nothing,
          [](Session& s) { EXPECT_TRUE(s.moveClip(0, 0, 150000, 1)); },
          says("Moved clip to Track 1" + platformText(". Ctrl+Z undoes the move.")), false, true,
          [](const Session& s) { EXPECT_EQ(s.getTape().tracks[0].clips.at(0).offset, 150000); } },
        { "move a clip to where it is", View::advanced, [] { return twoTracksOfClips(); }, nothing,
          [](Session& s) { EXPECT_FALSE(s.moveClip(0, 0, 96000, 1)); }, says(noStatus), false, false, noCheck },
        { "move a clip onto another", View::advanced, [] { return twoTracksOfClips(); }, nothing,
          [](Session& s) { EXPECT_FALSE(s.moveClip(0, 1, 20000, 1)); },
          says("That position overlaps another clip. Choose a gap or an empty track."), true, false, noCheck },
        { "move a clip past the last track makes a track", View::advanced, [] { return twoTracksOfClips(); },
          nothing, [](Session& s) { EXPECT_TRUE(s.moveClip(0, 3, 96000, 1)); },
          says("Moved clip to Track 4" + platformText(". Ctrl+Z undoes the move.")), false, true,
          [](const Session& s) {
              // The extra clip sent to index 3, one past the three shown tracks, makes a fourth
              // track with it as that track's primary clip at 2 s; the new track is selected and
              // track 1 is left with no extra clips.
              ASSERT_EQ(s.getTape().tracks.size(), 4u);
              EXPECT_TRUE(s.getTape().tracks[0].clips.empty());
              EXPECT_EQ(s.getTape().tracks[3].offset, 96000);
              EXPECT_EQ(s.getSelectedTrack(), 3);
          } },
        { "no 17th track for a moved clip", View::advanced, [] { return tapeOfClips(20); }, nothing,
          [](Session& s) { EXPECT_FALSE(s.moveClip(0, 16, 5000, 0)); }, says(noStatus), false, false, noCheck },
        { "a clip trimmed 2 s in, moved to -5 s, starts its kept part at 0", View::advanced,
          [] {
              // The clip keeps only its part from 2 s on; moving it to -5 s places that kept part
              // at 0 instead.
              auto tape = oneTake();
              tape.tracks[0].edit.trimIn = 96000;
              return tape;
          },
          nothing, [](Session& s) { EXPECT_TRUE(s.moveClip(0, 1, -240000, 0)); },
          says("Moved clip to Track 2" + platformText(". Ctrl+Z undoes the move.")), false, true,
          [](const Session& s) {
              // The offset is minus the trim, so the kept audio starts at frame 0.
              EXPECT_EQ(s.getTape().tracks[1].offset, -96000);
              EXPECT_EQ(s.getTape().tracks[1].clipSpan(0, editRate).getStart(), 0);
          } },

        // Deleting.
        { "delete an extra clip", View::advanced, [] { return twoTracksOfClips(); }, nothing,
          [](Session& s) { s.deleteClip(0, 1); },
          says(platformText("Deleted clip. Source audio is kept. Ctrl+Z brings it back.")), false, true,
          [](const Session& s) {
              // After the extra clip is deleted, a clip is still selected.
              EXPECT_TRUE(s.getTape().tracks[0].clips.empty());
              EXPECT_TRUE(s.isClipSelected());
          } },
        { "delete the primary clip promotes the extra one", View::advanced, [] { return twoTracksOfClips(); },
          nothing, [](Session& s) { s.deleteClip(0, 0); },
          says(platformText("Deleted clip. Source audio is kept. Ctrl+Z brings it back.")), false, true,
          [](const Session& s) { EXPECT_EQ(s.getTape().tracks[0].offset, 96000); } },
        { "delete the only clip leaves no take", View::advanced, [] { return oneTake(); }, nothing,
          [](Session& s) { s.deleteClip(0, 0); },
          says(platformText("Deleted clip. Source audio is kept. Ctrl+Z brings it back.")), false, true,
          [](const Session& s) { EXPECT_EQ(s.getMode(), Mode::noTake); } },
        { "delete a clip that is not there", View::advanced, [] { return oneTake(); }, nothing,
          [](Session& s) { s.deleteClip(0, 1); }, says(noStatus), false, false, noCheck },
        { "delete during a gesture", View::advanced, [] { return oneTake(); },
          [](Session& s) { s.beginEditGesture(); }, [](Session& s) { s.deleteClip(0, 0); }, says(noStatus), false,
          false, noCheck },

        // Tracks.
        { "add a track", View::advanced, [] { return oneTake(); }, nothing, [](Session& s) { s.addTrack(); },
          says("Added Track 4."), false, true,
          [](const Session& s) {
              // The new track is the fourth one, it is selected, and the tape is marked unsaved.
              EXPECT_EQ(s.getTape().tracks.size(), 4u);
              EXPECT_EQ(s.getSelectedTrack(), 3);
              EXPECT_TRUE(s.isTapeDirty());
          } },
        { "no 17th track", View::advanced, [] { return tapeOfClips(16); }, nothing,
          [](Session& s) { s.addTrack(); }, says("A tape can have up to 16 tracks."), false, false, noCheck },
        { "remove the selected last track", View::advanced, [] { return oneTake(); },
          [](Session& s) { s.selectTrack(2); s.armTrack(2); }, [](Session& s) { s.removeTrack(2); },
          says("Removed Track 3" + platformText(". Ctrl+Z brings it back.")), false, true,
          [](const Session& s) {
              // Removing the selected and armed last track moves both the selection and the arm to
              // the track before it.
              EXPECT_EQ(s.getTape().tracks.size(), 2u);
              EXPECT_EQ(s.getSelectedTrack(), 1);
              EXPECT_EQ(s.getArmedTrack(), 1);
          } },
        { "remove the armed first track", View::advanced, [] { return oneTake(); },
          [](Session& s) { s.armTrack(0); }, [](Session& s) { s.removeTrack(0); },
          says("Removed Track 1" + platformText(". Ctrl+Z brings it back.")), false, true,
          [](const Session& s) {
              // The armed index stays at 0, which is now the track with id 2; ids are kept and not
              // renumbered. Only track 1 held audio, so the mode becomes noTake.
              EXPECT_EQ(s.getArmedTrack(), 0);
              EXPECT_EQ(s.getTape().tracks[0].id, 2);
              EXPECT_EQ(s.getMode(), Mode::noTake) << "the last audio went with it";
          } },
        { "remove the only track", View::simple, [] { return oneTake(); }, nothing,
          [](Session& s) { s.removeTrack(0); }, says("A tape needs at least one track."), false, false, noCheck },
        { "remove while loading", View::advanced, [] { return oneTake(); },
          [](Session& s) { SessionProbe::setMode(s, Mode::loading); }, [](Session& s) { s.removeTrack(1); },
          says("One moment - Wendloft is still loading."), false, false, noCheck },
        { "move a track while a job runs", View::advanced, [] { return oneTake(); },
          [](Session& s) { SessionProbe::setMode(s, Mode::busy); }, [](Session& s) { s.moveTrack(0, 2); },
          says("One moment - Wendloft is still busy with the tape."), false, false, noCheck },
        { "add or remove while recording", View::advanced, [] { return oneTake(); },
          [](Session& s) { SessionProbe::setMode(s, Mode::recording); },
          [](Session& s) { s.addTrack(); s.removeTrack(1); s.moveTrack(0, 1); s.armTrack(2); },
          says(noStatus), false, false, [](const Session& s) { EXPECT_EQ(s.getArmedTrack(), 0); } },
        { "rename with only spaces", View::advanced,
          [] {
              // A name that trims to nothing falls back to the default "Track 1", and that change
              // is still an undo step.
              auto tape = oneTake();
              tape.tracks[0].name = "Drums";
              return tape;
          },
          nothing, [](Session& s) { s.renameTrack(0, "   "); }, says(noStatus), false, true,
          [](const Session& s) { EXPECT_EQ(s.getTape().tracks[0].name, "Track 1"); } },
        { "rename keeps the first 40 characters", View::advanced, [] { return oneTake(); }, nothing,
          [](Session& s) { s.renameTrack(1, "  " + juce::String::repeatedString("abcde", 10) + " "); },
          says(noStatus), false, true,
          [](const Session& s) {
              // Two spaces, 50 characters and a space are trimmed, then cut to the first 40
              // characters, which is "abcde" eight times.
              EXPECT_EQ(s.getTape().tracks[1].name, juce::String::repeatedString("abcde", 8));
              EXPECT_TRUE(s.isTapeDirty());
          } },
        { "rename to the present name", View::advanced, [] { return oneTake(); }, nothing,
          [](Session& s) { s.renameTrack(1, "Track 2"); }, says(noStatus), false, false, noCheck },
        { "rename while recording", View::advanced, [] { return oneTake(); },
          [](Session& s) { SessionProbe::setMode(s, Mode::recording); },
          [](Session& s) { s.renameTrack(1, "Vocals"); }, says(noStatus), false, false, noCheck },
        { "move the first track to the end", View::advanced, [] { return oneTake(); },
          [](Session& s) { s.armTrack(1); }, [](Session& s) { s.moveTrack(0, 2); }, says(noStatus), false, true,
          [](const Session& s) {
              // The order by id becomes 2, 3, 1. The selected index 2 is where track 1 went, and
              // the armed track (id 2) moves from index 1 to 0.
              const auto& t = s.getTape().tracks;
              EXPECT_EQ(t[0].id, 2);
              EXPECT_EQ(t[1].id, 3);
              EXPECT_EQ(t[2].id, 1);
              EXPECT_EQ(s.getSelectedTrack(), 2);
              EXPECT_EQ(s.getArmedTrack(), 0) << "the same track stays armed";
          } },
        { "arm beyond the last track", View::advanced, [] { return oneTake(); }, nothing,
          [](Session& s) { s.armTrack(99); }, says(noStatus), false, false,
          [](const Session& s) { EXPECT_EQ(s.getArmedTrack(), 2); } },
        { "a mix equal to the present one", View::advanced, [] { return oneTake(); }, nothing,
          [](Session& s) {
              // An equal mix leaves the same tape object in place, compared by address, so nothing
              // is published and no step is taken.
              const auto* present = &s.getTape();
              s.setTrackMix(0, s.getTape().tracks[0].mix);
              EXPECT_EQ(&s.getTape(), present) << "no new tape is made";
          },
          says(noStatus), false, false, noCheck },

        // Take edits.
        { "keep the middle", View::simple, [] { return oneTake(); }, selecting(48000, 144000),
          [](Session& s) { s.keepSelection(); },
          says("Kept " + formatTime(2.0, true) + ". The rest is greyed out - drag the edges to bring it back."),
          false, true,
          [](const Session& s) {
              // Keeping 1 s to 3 s trims both ends, and the cursor moves to the kept start because
              // it was outside the kept part.
              EXPECT_EQ(s.getEdit().trimIn, 48000);
              EXPECT_EQ(s.getEdit().trimOut, 144000);
              EXPECT_EQ(s.getPosition(), 48000) << "the cursor moves into the kept part";
          } },
        { "reverse without a selection", View::simple, [] { return oneTake(); }, nothing,
          [](Session& s) { s.reverseSelection(); }, says("Drag across the waveform to choose what to reverse."),
          false, false, noCheck },
        { "reverse a second", View::simple, [] { return oneTake(); }, selecting(48000, 96000),
          [](Session& s) { s.reverseSelection(); },
          says("Reversed " + formatTime(1.0, true) + ". REVERSE again turns it back."), false, true,
          [](const Session& s) { EXPECT_EQ(s.getEdit().segments.size(), 3u); } },
        { "turn a selection up", View::simple, [] { return oneTake(); }, selecting(48000, 96000),
          [](Session& s) { s.changeSelectionGain(3.0f); }, says("The selection is +3.0 dB."), false, true,
          [](const Session& s) { EXPECT_FLOAT_EQ(s.getSelectionGain(), 3.0f); } },
        { "turn up and down again", View::simple, [] { return oneTake(); },
          [](Session& s) { s.setSelection({ 48000, 96000 }); s.changeSelectionGain(3.0f); },
          [](Session& s) { s.changeSelectionGain(-3.0f); }, says("The selection is back as it was."), false, true,
          [](const Session& s) { EXPECT_TRUE(s.getEdit().gains.empty()); } },
        { "edits while loading do nothing", View::simple, [] { return oneTake(); },
          [](Session& s) { s.setSelection({ 48000, 96000 }); SessionProbe::setMode(s, Mode::loading); },
          [](Session& s) {
              // While loading, each of these five edits is refused silently.
              s.cutSelection();
              s.keepSelection();
              s.reverseSelection();
              s.changeSelectionGain(6.0f);
              s.normalize();
          },
          says(noStatus), false, false, noCheck },
        { "normalise a silent take", View::simple, [] { return oneTake(0.0f); }, nothing,
          [](Session& s) { s.normalize(); }, says("There is nothing to turn up: the take is silent."), false, false,
          noCheck },
        { "normalise a take peaking at -90 dBFS stops at +24 dB", View::simple,
          [] { return oneTake(std::pow(10.0f, -90.0f / 20.0f)); }, nothing, [](Session& s) { s.normalize(); },
          says("Volume 24.0 dB: the loudest moment is now at -1 dBFS."), false, true,
          [](const Session& s) { EXPECT_FLOAT_EQ(s.getEdit().gain, 24.0f); } },
    };
    return table;
}

TEST_F(SessionEditing, CommandsTakeOneUndoStepOrChangeNothing)
{
    for (const auto& command : commands())
    {
        // SCOPED_TRACE adds the row's name to any failure that happens inside this iteration.
        SCOPED_TRACE(command.name);
        // Showing the row's tape replaces whatever the last row left.
        show(command.tape(), command.view);
        command.prepare(*session);
        // The baseline is taken after prepare, so a step that prepare takes itself, as in "turn up
        // and down again", is not counted against the command.
        const TapeState before = session->getTape();
        const auto stepsBefore = undoSteps();
        session->setStatus(noStatus, false);

        command.run(*session);
        EXPECT_EQ(session->getStatus(), command.status());
        EXPECT_EQ(session->isStatusError(), command.error);
        command.check(*session);
        // A refusal must leave both the undo count and the tape unchanged. The mode is then set
        // back to stopped and any gesture prepare opened is closed, so neither carries into the
        // next row.
        if (! command.undoStep)
        {
            EXPECT_EQ(undoSteps(), stepsBefore);
            EXPECT_TRUE(session->getTape() == before) << "a refusal leaves the tape as it was";
            SessionProbe::setMode(*session, Mode::stopped);
            session->endEditGesture();
            continue;
        }

        // ASSERT ends the whole test at the first row that fails here, since every later row runs
        // in the same loop.
        ASSERT_EQ(undoSteps(), stepsBefore + 1);
        EXPECT_EQ(redoSteps(), 0u);
        const TapeState after = session->getTape();
        // One UNDO must restore the tape from before the command, and the take stays marked
        // unsaved.
        session->undo();
        EXPECT_TRUE(session->getTape() == before) << "UNDO brings back the tape before the command";
        EXPECT_TRUE(session->isTakeDirty());
        // REDO must bring back exactly the tape the command left and put the undo count back to
        // one step more.
        session->redo();
        EXPECT_TRUE(session->getTape() == after) << "REDO brings the command back";
        EXPECT_EQ(undoSteps(), stepsBefore + 1);
    }
}

// -- View switch ------------------------------------------------------------------------------------

TEST_F(SessionEditing, ViewSwitchBothWaysKeepsTheTracks)
{
    show(oneTake(), View::simple);
    session->setSelection({ 1000, 2000 });
    // Switching to the view already shown does nothing, so the selection stays.
    session->setView(View::simple);
    EXPECT_EQ(session->getSelection(), juce::Range<int64_t>(1000, 2000)) << "the same view changes nothing";

    // Going to Advanced pads the tape to three tracks, clears the selection, stops, stores
    // "advanced" in the settings and takes no undo step.
    session->setView(View::advanced);
    EXPECT_EQ(session->getView(), View::advanced);
    EXPECT_EQ(session->getTape().tracks.size(), 3u);
    EXPECT_EQ(session->getStatus(),
              "Advanced: 3 tracks and a mixer. Arm a track (R) and press REC to record onto it.");
    EXPECT_TRUE(session->getSelection().isEmpty());
    EXPECT_EQ(session->getMode(), Mode::stopped);
    EXPECT_EQ(session->getSettings().getValue("view"), "advanced");
    EXPECT_EQ(undoSteps(), 0u) << "adding tracks for the view is no edit";

    // Going back to Simple keeps all three tracks; only the view and its setting change.
    session->setView(View::simple);
    EXPECT_EQ(session->getTape().tracks.size(), 3u);
    EXPECT_EQ(session->getStatus(), "Simple: one take, recorded, edited and saved.");
    EXPECT_EQ(session->getSettings().getValue("view"), "simple");
}

TEST_F(SessionEditing, ViewSwitchRefusals)
{
    // Track 1 has an extra clip, so the simple view is refused and the view stays Advanced.
    show(twoTracksOfClips(), View::advanced);
    session->setView(View::simple);
    EXPECT_EQ(session->getView(), View::advanced);
    EXPECT_EQ(session->getStatus(),
              "Track 1 has several clips. Keep using Advanced to hear and edit the whole track.");

    // Once the extra clip is deleted, the switch goes through and the status warns that the other
    // tracks are only shown in Advanced.
    session->deleteClip(0, 1);
    session->setView(View::simple);
    EXPECT_EQ(session->getView(), View::simple);
    EXPECT_EQ(session->getStatus(), "Simple mode shows track 1 on its own - your other tracks wait in Advanced.");

    // In each of these busy modes the switch is refused with a hint that is not marked as an
    // error.
    for (const auto mode : { Mode::recording, Mode::recordingPaused, Mode::loading, Mode::busy })
    {
        SessionProbe::setMode(*session, mode);
        session->setView(View::advanced);
        EXPECT_EQ(session->getView(), View::simple);
        EXPECT_EQ(session->getStatus(), "Stop first, then change the mode.");
        EXPECT_FALSE(session->isStatusError());
    }
}

TEST_F(SessionEditing, ViewSwitchStopsPlayback)
{
    show(oneTake(), View::simple);
    preparePlayer(*session);
    session->getPlayer().play(0, fourSeconds);
    SessionProbe::setMode(*session, Mode::playing);
    // Switching views while playing sets the mode to stopped, and after a few pumps the player
    // itself has stopped.
    session->setView(View::advanced);
    EXPECT_EQ(session->getMode(), Mode::stopped);
    pumpPlayer(*session, 4);
    EXPECT_FALSE(session->getPlayer().playing.load());

    // An empty tape switched to Simple while playing ends in noTake rather than stopped.
    show(TapeState {}, View::advanced);
    SessionProbe::setMode(*session, Mode::playing);
    session->setView(View::simple);
    EXPECT_EQ(session->getMode(), Mode::noTake) << "no audio by the simple view's rule";
}

TEST_F(SessionEditing, UndoThatBringsBackSeveralClipsOnTrackOneShowsAdvanced)
{
    show(twoTracksOfClips(), View::advanced);
    session->deleteClip(0, 1);
    session->setView(View::simple);
    // The undo brings track 1's extra clip back, and the view is forced to Advanced because the
    // simple view cannot show it.
    session->undo();
    EXPECT_EQ(session->getView(), View::advanced);
    EXPECT_EQ(session->getTape().tracks[0].clips.size(), 1u);
}

// -- Gestures and undo ----------------------------------------------------------------------------

TEST_F(SessionEditing, DragIsOneUndoStepAndADragSoonAfterContinuesIt)
{
    show(oneTake(), View::advanced);
    auto mix = track(0).mix;
    const auto original = mix;

    // Ten mix changes inside one gesture make a single undo step.
    session->beginEditGesture();
    for (int i = 1; i <= 10; ++i)
    {
        mix.volume = -1.0f * (float) i;
        session->setTrackMix(0, mix);
    }
    session->endEditGesture();
    EXPECT_EQ(undoSteps(), 1u);

    // The knob is grabbed again within 700 ms: the interface opens no gesture, so the changes
    // join the step already taken.
    for (int i = 1; i <= 5; ++i)
    {
        // After five steps the pan ends at 0.5, which is checked below.
        mix.pan = 0.1f * (float) i;
        session->setTrackMix(0, mix);
    }
    session->endEditGesture();
    EXPECT_EQ(undoSteps(), 1u);
    EXPECT_FLOAT_EQ(track(0).mix.pan, 0.5f);

    // One UNDO takes back both drags and leaves nothing more to undo; REDO brings back the volume
    // of -10 and the pan of 0.5.
    session->undo();
    EXPECT_TRUE(track(0).mix == original) << "one UNDO takes back both drags";
    EXPECT_FALSE(session->canUndo());
    session->redo();
    EXPECT_FLOAT_EQ(track(0).mix.volume, -10.0f);
    EXPECT_FLOAT_EQ(track(0).mix.pan, 0.5f);
}

TEST_F(SessionEditing, GestureThatEndsWhereItBeganTakesNoStep)
{
    show(oneTake(), View::advanced);
    // A rename followed by an undo leaves one redo step, used to check that the gesture below does
    // not clear it.
    session->renameTrack(1, "Bass");
    session->undo();
    ASSERT_EQ(redoSteps(), 1u);

    auto mix = track(0).mix;
    const auto original = mix;
    // The gesture ends with the mix it began with, so no step is taken and the redo list is kept.
    session->beginEditGesture();
    mix.volume = -6.0f;
    session->setTrackMix(0, mix);
    session->setTrackMix(0, original);
    session->endEditGesture();
    EXPECT_EQ(undoSteps(), 0u);
    EXPECT_EQ(redoSteps(), 1u) << "the redo list stays";

    // UNDO and REDO are ignored while a gesture is open.
    session->beginEditGesture();
    session->undo();
    session->redo();
    EXPECT_EQ(redoSteps(), 1u) << "no UNDO or REDO while a gesture is open";
    session->endEditGesture();
}

TEST_F(SessionEditing, ThreeHundredUndoStepsAreKept)
{
    show(oneTake(), View::advanced);
    // 301 renames, "Name 0" to "Name 300", are made. With 300 steps kept, the snapshot holding
    // "Track 2" is dropped and the oldest one left holds "Name 0".
    for (int i = 0; i < 301; ++i)
        session->renameTrack(1, "Name " + juce::String(i));
    EXPECT_EQ(undoSteps(), 300u);
    EXPECT_EQ(SessionProbe::oldestUndo(*session).tape.tracks[1].name, "Name 0")
        << "the state before the first rename is gone";

    // Undoing all 300 steps stops at "Name 0" and fills the redo list with 300 steps.
    int undone = 0;
    while (session->canUndo())
    {
        session->undo();
        ++undone;
    }
    EXPECT_EQ(undone, 300);
    EXPECT_EQ(track(1).name, "Name 0");
    EXPECT_EQ(redoSteps(), 300u);
    while (session->canRedo())
        session->redo();
    EXPECT_EQ(track(1).name, "Name 300");
}

TEST_F(SessionEditing, NoUndoStepCatchesATakeWhileItGrows)
{
    show(oneTake(), View::advanced);
    auto mix = track(1).mix;

    // A fader drag while a take is being recorded: the mix changes, no step is taken.
    SessionProbe::setMode(*session, Mode::recording);
    // While recording, the mix and master changes are applied, but no undo step is taken for them.
    session->beginEditGesture();
    mix.volume = -3.0f;
    session->setTrackMix(1, mix);
    MasterMix master = session->getTape().master;
    master.volume = -2.0f;
    session->setMaster(master);
    session->endEditGesture();
    EXPECT_FLOAT_EQ(track(1).mix.volume, -3.0f) << "the user mixes the play-along";
    EXPECT_FLOAT_EQ(session->getTape().master.volume, -2.0f);
    EXPECT_EQ(undoSteps(), 0u);

    // Renaming is refused while recording, and UNDO does nothing, so the volume of -3 dB stays.
    session->renameTrack(1, "Guitar");
    EXPECT_EQ(track(1).name, "Track 2");
    session->undo();
    EXPECT_FLOAT_EQ(track(1).mix.volume, -3.0f) << "no UNDO while recording";

    // A gesture opened before a recording began and closed during it leaves no step.
    SessionProbe::setMode(*session, Mode::stopped);
    session->beginEditGesture();
    mix.volume = -9.0f;
    session->setTrackMix(1, mix);
    SessionProbe::setMode(*session, Mode::recording);
    // The change was made while stopped, but the gesture is closed during recording, so it still
    // leaves no step.
    session->endEditGesture();
    SessionProbe::setMode(*session, Mode::stopped);
    EXPECT_EQ(undoSteps(), 0u);
}

// -- Normalising ------------------------------------------------------------------------------------

// The loudest sample of the simple deck's sound: track 1's take through its edit.
float renderedPeak(const Session& session)
{
    const auto& tape = session.getTape();
    MixRenderer renderer;
    // The renderer is prepared at the take's own rate, in blocks of 1024 frames.
    const double takeRate = tape.tracks[0].take->sampleRate;
    renderer.prepare(takeRate, 1024);
    const int64_t end = session.takeEnd();
    std::vector<float> left(1024), right(1024);
    float peak = 0.0f;
    // The last block is shorter: for 192000 frames that is 187 full blocks and one block of 512.
    for (int64_t f = 0; f < end; f += 1024)
    {
        const int n = (int) std::min<int64_t>(1024, end - f);
        // Scope::take renders only track 1's take through its edit, so the peak is taken from what
        // the simple deck plays.
        renderer.render(tape, MixRenderer::Scope::take, tape.tracks[0].id, f, n, left.data(), right.data());
        for (int k = 0; k < n; ++k)
            peak = std::max({ peak, std::abs(left[(size_t) k]), std::abs(right[(size_t) k]) });
    }
    return peak;
}

TEST_F(SessionEditing, NormalisePutsTheRenderedPeakAtMinusOneDbfs)
{
    // A 440 Hz tone peaking near 0.5 with a fade-out and one quieter passage.
    auto tape = tapeWith({ clipOf(sineTake(editRate, 440.0, fourSeconds, 0.5f)) });
    // The 0.5 s fade-out and the -6 dB on the first second only lower the signal, so the loudest
    // point stays at 0.5 in the untouched middle.
    auto& edit = tape.tracks[0].edit;
    edit.fadeOut = 24000;
    edit.addGain(0, 48000, -6.0f);
    show(tape, View::simple);

    session->normalize();
    const float gain = session->getEdit().gain;
    // -1 dBFS is 0.891251 in linear terms, so bringing a peak of 0.5 there needs about +5.02 dB.
    EXPECT_NEAR(gain, 20.0f * std::log10(0.891251f / 0.5f), 0.01f);
    EXPECT_EQ(session->getStatus(),
              "Volume " + juce::String(gain, 1) + " dB: the loudest moment is now at -1 dBFS.");
    // The rendered result is checked as well as the stored gain, so gain and render must agree on
    // the peak.
    EXPECT_NEAR(20.0f * std::log10(renderedPeak(*session)), -1.0f, 0.01f);
    EXPECT_EQ(undoSteps(), 1u);

    // A second normalise finds the peak already at -1 dBFS and takes no further step; the one UNDO
    // then brings the gain back to 0.
    session->normalize();
    EXPECT_EQ(undoSteps(), 1u) << "normalising again changes nothing";
    session->undo();
    EXPECT_FLOAT_EQ(session->getEdit().gain, 0.0f);
}

TEST_F(SessionEditing, NormaliseMeasuresTheChosenChannel)
{
    // Channel 0 holds 0.1 and channel 1 holds 0.8 all the way through.
    auto tape = tapeWith({ clipOf(makeTake(editRate, 2, 48000, [](int c, int64_t) { return c == 0 ? 0.1f : 0.8f; })) });
    // Both outputs take channel 0, so only the 0.1 level is measured: 20 × log10(0.1) is -20 dB,
    // so the gain is -1 + 20 = 19 dB.
    tape.tracks[0].channels = { 0, 0 };
    show(tape, View::advanced);
    session->normalize();
    EXPECT_NEAR(session->getEdit().gain, -1.0f - 20.0f * std::log10(0.1f), 0.001f) << "left only";
}
} // namespace
} // namespace wendloft::test
