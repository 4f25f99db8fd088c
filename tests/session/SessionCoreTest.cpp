// The Session's core: handing tapes to the player, undo snapshots, placing a take, the demo
// tape, and the keep-awake hold driven by the update tick.
#include "support/MessageLoop.h"
#include "support/SessionHarness.h"
#include "support/TapeFixtures.h"

#include <gtest/gtest.h>

namespace wendloft::test
{
namespace
{
class SessionCore : public SessionTest
{
protected:
    // Each test starts with a session from the base fixture's startSession before its body runs.
    SessionCore() { startSession(); }

    // A tape with one track per take, each take's clip at offset 0.
    static TapeState tapeOf(std::vector<std::shared_ptr<Take>> takes, double rate = 48000.0)
    {
        // Each take becomes one clip at offset 0, and tapeWith gives every clip its own track.
        std::vector<Clip> clips;
        for (auto& take : takes)
            clips.push_back(clipOf(take));
        return tapeWith(clips, rate);
    }
};

TEST_F(SessionCore, PublishKeepsOnlyTheNewestTwentyFourTapes)
{
    // 4800 frames is 0.1 s at 48 kHz; the demo tape is published before the loop begins.
    session->showDemoTape(tapeOf({ constantTake(48000.0, 4800, 0.1f) }), "Demo", Session::View::simple);
    // Each of the 30 setTape calls publishes a new tape that can be told apart by its master
    // volume of -i.
    for (int i = 0; i < 30; ++i)
    {
        auto copy = session->getTape();
        copy.master.volume = (float) -i;
        session->setTape(copy, false);
    }
    const auto& published = SessionProbe::published(*session);
    // With keptPublishedTapes kept, the front is expected to hold -6: the tapes for i = 0 to 5 are
    // dropped along with the demo tape, leaving i = 6 to 29.
    ASSERT_EQ(published.size(), Session::keptPublishedTapes);
    // The newest entry is the session's current tape itself, compared by address.
    EXPECT_EQ(published.back().get(), &session->getTape());
    EXPECT_FLOAT_EQ(published.front()->master.volume, -6.0f) << "the oldest six of thirty are let go";
}

TEST_F(SessionCore, WhileRecordingThePlayerNeverGetsTheRecordingTrack)
{
    session->showDemoTape(tapeOf({ constantTake(48000.0, 48000, 0.1f), constantTake(48000.0, 48000, 0.2f) }), "Demo",
                          Session::View::advanced);
    // A -6 dB preview over frames 100 to 2000 is set on the selection.
    TapeState::SelectionPreview preview;
    preview.gainDb = -6.0f;
    SessionProbe::setSelection(*session, { 100, 2000 }, preview);
    session->publish();
    // The preview reaches only the copy handed to the player; the session's own tape keeps the
    // default preview.
    ASSERT_NE(SessionProbe::published(*session).back()->preview.end, 0) << "the preview is heard when not recording";
    EXPECT_EQ(session->getTape().preview, TapeState::SelectionPreview {}) << "the current tape itself is untouched";

    // With track 0 as the record track in recording mode, the published copy drops that track's
    // take and collapses the preview, while the session's tape keeps the take.
    SessionProbe::setRecordTrack(*session, 0);
    SessionProbe::setMode(*session, Session::Mode::recording);
    session->publish();
    const auto& handed = *SessionProbe::published(*session).back();
    EXPECT_EQ(handed.tracks[0].take, nullptr);
    EXPECT_NE(handed.tracks[1].take, nullptr) << "the other tracks play along";
    EXPECT_EQ(handed.preview.start, handed.preview.end);
    EXPECT_NE(session->getTape().tracks[0].take, nullptr);
}

TEST_F(SessionCore, PlaybackEndsAtTheSelectionUnlessPlayReturnsToTheCursor)
{
    session->showDemoTape(tapeOf({ constantTake(48000.0, 48000, 0.1f) }), "Demo", Session::View::simple);
    // The player is prepared, and the selection is set to the first 4800 frames (0.1 s), before
    // play starts over a whole second.
    preparePlayer(*session);
    SessionProbe::setSelection(*session, { 0, 4800 });
    SessionProbe::setMode(*session, Session::Mode::playing);
    auto& player = session->getPlayer();
    player.play(0, 48000);
    // One pump first, then publish, so the player is already running when it receives the tape
    // with the selection.
    pumpPlayer(*session, 1);
    session->publish();
    pumpPlayer(*session, 20);
    // exchange(false) also clears the flag, so the check after the play-mode change starts from
    // false.
    EXPECT_TRUE(player.reachedEnd.exchange(false)) << "play stops at the selection's end";
    EXPECT_LE(player.position.load(), 4800);

    // In the return-to-cursor play mode the selection's end does not stop play, so the position
    // passes frame 4800.
    SessionProbe::setPlayMode(*session, Session::PlayMode::returnToCursor, false);
    player.play(0, 48000);
    pumpPlayer(*session, 1);
    session->publish();
    pumpPlayer(*session, 20);
    EXPECT_FALSE(player.reachedEnd.load()) << "returning to the cursor ignores the selection";
    EXPECT_GT(player.position.load(), 4800);
}

TEST_F(SessionCore, UndoKeepsThreeHundredStepsAndANewStepEmptiesRedo)
{
    // A redo step is pushed first so the test can show that a new undo step empties the redo list.
    SessionProbe::pushRedo(*session);
    ASSERT_EQ(SessionProbe::redoCount(*session), 1u);
    // 301 snapshots with volumes 0 to 300 are pushed; maxUndoSteps keeps the newest, so the oldest
    // one left holds volume 1.
    for (int i = 0; i < 301; ++i)
    {
        auto copy = session->getTape();
        copy.master.volume = (float) i;
        session->setTape(copy, false);
        session->pushUndo();
    }
    EXPECT_EQ(SessionProbe::undoCount(*session), Session::maxUndoSteps);
    EXPECT_EQ(SessionProbe::redoCount(*session), 0u);
    EXPECT_FLOAT_EQ(SessionProbe::oldestUndo(*session).tape.master.volume, 1.0f) << "the first step is gone";
    EXPECT_TRUE(session->canUndo());
    EXPECT_FALSE(session->canRedo());
}

TEST_F(SessionCore, HistoryHoldsTheCurrentClipInTheAdvancedViewOnly)
{
    // Track 1 holds its primary clip plus one extra clip at 9600, so it has exactly one extra
    // clip.
    auto tape = tapeOf({ constantTake(48000.0, 4800, 0.1f), constantTake(48000.0, 4800, 0.1f) });
    tape.tracks[1].appendClip(clipOf(constantTake(48000.0, 4800, 0.1f), 9600));
    session->showDemoTape(tape, "Demo", Session::View::advanced);
    // Asking for clip 5 on track 1 is clamped in the history to 1, the number of extra clips
    // there.
    SessionProbe::select(*session, 1, 5);
    auto h = session->history();
    EXPECT_EQ(h.selectedTrack, 1);
    EXPECT_EQ(h.selectedClip, 1) << "clamped to the extra clips";
    EXPECT_EQ(h.tape, session->getTape());

    // In the simple view the history reports track 0 and clip 0, whatever was selected.
    session->showDemoTape(tape, "Demo", Session::View::simple);
    SessionProbe::select(*session, 1, 1);
    h = session->history();
    EXPECT_EQ(h.selectedTrack, 0);
    EXPECT_EQ(h.selectedClip, 0);
}

TEST_F(SessionCore, PuttingATakeOnASilentTapeAdoptsItsRate)
{
    auto state = session->getTape();
    // The session's starting tape has no audio, so 441 frames at 44.1 kHz set the rate, the track
    // name and a whole-take edit.
    session->putTakeOn(state, 0, constantTake(44100.0, 441, 0.5f), "Mine", 0);
    EXPECT_EQ(state.rate, 44100.0);
    EXPECT_EQ(state.tracks[0].takeName, "Mine");
    EXPECT_EQ(state.tracks[0].edit, EditState::whole(441));

    // Track 0 already holds 48 kHz audio, so a take on the added track 1 keeps 48 kHz; the offset
    // of 1234 is stored as given.
    auto busy = tapeOf({ constantTake(48000.0, 480, 0.5f) });
    busy.addTrack();
    session->putTakeOn(busy, 1, constantTake(44100.0, 441, 0.5f), "Second", 1234);
    EXPECT_EQ(busy.rate, 48000.0) << "another track already has audio";
    EXPECT_EQ(busy.tracks[1].offset, 1234);

    auto replaced = tapeOf({ constantTake(48000.0, 480, 0.5f) });
    // Replacing the only audio on the tape counts as no other audio, so the rate follows the new
    // 22.05 kHz take.
    session->putTakeOn(replaced, 0, constantTake(22050.0, 100, 0.5f), "Only", 0);
    EXPECT_EQ(replaced.rate, 22050.0) << "the replaced take does not count as other audio";
}

TEST_F(SessionCore, SetTapeMarksUnsavedOnlyWhenAsked)
{
    auto copy = session->getTape();
    copy.master.tape = 0.5f;
    // The second argument decides whether the take and tape are marked unsaved; the change itself
    // is applied either way.
    session->setTape(copy, false);
    EXPECT_FALSE(session->isTakeDirty());
    EXPECT_FALSE(session->isTapeDirty());
    EXPECT_EQ(session->getTape().master.tape, 0.5f);
    session->setTape(copy, true);
    EXPECT_TRUE(session->isTakeDirty());
    EXPECT_TRUE(session->isTapeDirty());
}

TEST_F(SessionCore, DemoTapeIsPaddedForItsViewAndShownWithoutHistory)
{
    // An undo step taken before the demo tape is shown does not survive it: canUndo is false
    // afterwards.
    session->pushUndo();
    session->showDemoTape(tapeOf({ constantTake(48000.0, 4800, 0.1f) }), "Playback check", Session::View::advanced);
    EXPECT_EQ(session->getView(), Session::View::advanced);
    // The advanced view pads the one-track demo to three tracks, and the demo counts as unsaved
    // although it has no history.
    EXPECT_EQ(session->getTape().tracks.size(), 3u);
    EXPECT_EQ(session->getMode(), Session::Mode::stopped);
    EXPECT_EQ(session->getTakeName(), "Playback check");
    EXPECT_TRUE(session->isTakeDirty());
    EXPECT_TRUE(session->isTapeDirty());
    EXPECT_FALSE(session->canUndo());
    EXPECT_EQ(session->getSettings().getValue("view"), "") << "the view setting is not written";

    // An empty tape in the simple view gets its one track and the noTake mode.
    session->showDemoTape(TapeState {}, "Empty", Session::View::simple);
    EXPECT_EQ(session->getTape().tracks.size(), 1u);
    EXPECT_EQ(session->getMode(), Session::Mode::noTake);
}

TEST_F(SessionCore, StatusReachesListenersAsAChange)
{
    // Counter counts every change callback; the check waits for it by running messages for at most
    // 2000, since the callback comes only from the message loop.
    struct Counter : juce::ChangeListener
    {
        int changes = 0;
        void changeListenerCallback(juce::ChangeBroadcaster*) override { ++changes; }
    } counter;
    session->addChangeListener(&counter);
    session->setStatus("Something happened.", true);
    EXPECT_EQ(session->getStatus(), "Something happened.");
    EXPECT_TRUE(session->isStatusError());
    EXPECT_TRUE(runMessagesUntil([&] { return counter.changes > 0; }, 2000));
    session->removeChangeListener(&counter);
}

TEST_F(SessionCore, UpdateHoldsTheComputerAwakeWhileRecordingOrWaitingForTheTimer)
{
    // keepAwakeCalls records every change to the hold. Traced: stopped gives no call, paused
    // recording gives true once over two updates, stopped gives false, and the timer gives true,
    // which makes three calls in all.
    auto& calls = rig.state->keepAwakeCalls;
    session->update();
    EXPECT_TRUE(calls.empty());
    SessionProbe::setMode(*session, Session::Mode::recordingPaused);
    session->update();
    session->update();
    SessionProbe::setMode(*session, Session::Mode::stopped);
    session->update();
    SessionProbe::setTimerOn(*session, true);
    session->update();
    EXPECT_EQ(calls, (std::vector<bool> { true, false, true }));
}

TEST_F(SessionCore, ASessionThatIsNotLiveNeverTakesTheHold)
{
    // The session is built straight from the environment with live set to false; even with the
    // timer on, update() records no hold.
    auto env = rig.environment();
    env.live = false;
    Session quiet(env, settingsFile);
    SessionProbe::setTimerOn(quiet, true);
    quiet.update();
    EXPECT_TRUE(rig.state->keepAwakeCalls.empty());
}
} // namespace
} // namespace wendloft::test
