// What the deck's refresh reads from the Session in each mode: latches, enabled controls,
// counter lamps and times, the PLAY caption, the TIMER lamp and the window title.
#include "support/SessionHarness.h"
#include "support/TapeFixtures.h"
#include "ui/deck/DeckFace.h"

#include <gtest/gtest.h>

namespace wendloft::test
{
namespace
{
using ui::DeckFace;
using Mode = Session::Mode;

// Fixture that starts a Session on construction and reads the deck face from it. Every test begins
// with no take, so showTake is what makes the transport and editing keys available.
class DeckFaceRead : public SessionTest
{
protected:
    DeckFaceRead() { startSession(); }

    // Loads a ten-second take of constant level 0.5 named "Song". With smallRate at 8000, as the
    // 80000-frame divisor below implies, that is 80000 frames.
    void showTake(Session::View view = Session::View::simple)
    {
        auto clip = clipOf(constantTake(smallRate, (int64_t) (10 * smallRate), 0.5f));
        clip.takeName = "Song";
        session->showDemoTape(tapeWith({ clip }, smallRate), "Song", view);
    }

    // Reads a fresh face on each call, so a test that changes the Session must call it again to
    // see the change. nowMs matters only to the blinking lamps.
    DeckFace face(double nowMs = 0.0) const { return DeckFace::read(*session, nowMs); }
};

TEST_F(DeckFaceRead, EachModeLatchesItsKeysAndEnablesItsControls)
{
    showTake();
    struct Row
    {
        Mode mode;
        bool rec, play, pause;               // latches
        bool transport, save, load, free;    // PLAY/START/END/zoom, SAVE, LOAD, mode switch and BATCH
        bool source;                         // RECORD FROM and AUTO REC
        // Counter lamps expected lit, in this order: recording, playing, paused, saving and
        // loading.
        bool cRecording, cPlaying, cPaused, cSaving, cLoading;
    };
    // One row per mode, in Row's field order. recordingPaused is the only mode with both the REC
    // and PAUSE latches; loading and busy keep transport and the mode switch but shut SAVE, LOAD
    // and RECORD FROM.
    const Row rows[] = {
        { Mode::stopped, false, false, false, true, true, true, true, true, false, false, false, false, false },
        { Mode::recording, true, false, false, false, false, false, false, false, true, false, false, false, false },
        { Mode::recordingPaused, true, false, true, false, false, false, false, false, true, false, true, false, false },
        { Mode::playing, false, true, false, true, true, true, true, true, false, true, false, false, false },
        { Mode::paused, false, true, true, true, true, true, true, true, false, false, true, false, false },
        { Mode::winding, false, false, false, true, true, true, true, true, false, false, false, false, false },
        { Mode::loading, false, false, false, true, false, false, false, true, false, false, false, false, true },
        { Mode::busy, false, false, false, true, false, false, false, true, false, false, false, true, false },
    };
    for (const auto& row : rows)
    {
        // The probe sets only the mode, so every row sees the same take and history.
        SessionProbe::setMode(*session, row.mode);
        const auto f = face();
        // Names the failing mode by its number in the test output.
        SCOPED_TRACE((int) row.mode);
        EXPECT_EQ(f.recLatched, row.rec);
        EXPECT_EQ(f.playLatched, row.play);
        EXPECT_EQ(f.pauseLatched, row.pause);
        EXPECT_EQ(f.enabled.transport, row.transport);
        EXPECT_EQ(f.enabled.save, row.save);
        EXPECT_EQ(f.enabled.load, row.load);
        // EJECT has no column of its own; it is expected to follow LOAD in every mode.
        EXPECT_EQ(f.enabled.eject, row.load);
        EXPECT_EQ(f.enabled.unblocked, row.free);
        EXPECT_EQ(f.enabled.source, row.source);
        EXPECT_EQ(f.counter.recording, row.cRecording);
        EXPECT_EQ(f.counter.playing, row.cPlaying);
        EXPECT_EQ(f.counter.paused, row.cPaused);
        EXPECT_EQ(f.counter.saving, row.cSaving);
        EXPECT_EQ(f.counter.loading, row.cLoading);
    }
}

// No showTake here: the Session starts empty, so the title carries no take name.
TEST_F(DeckFaceRead, WithoutATakeOnlyLoadingAndRecordingAreOffered)
{
    const auto f = face();
    EXPECT_FALSE(f.enabled.transport);
    EXPECT_FALSE(f.enabled.save);
    EXPECT_FALSE(f.enabled.eject);
    EXPECT_TRUE(f.enabled.load);
    EXPECT_FALSE(f.enabled.selectionEdit);
    EXPECT_EQ(f.title, "Wendloft by Pellinforth");
    EXPECT_EQ(f.cassettePosition, 0.0) << "a length of 0 frames counts as 1";
}

TEST_F(DeckFaceRead, SelectionKeysNeedASelectionAndAnEditableTake)
{
    showTake();
    EXPECT_FALSE(face().enabled.selectionEdit);
    EXPECT_TRUE(face().enabled.normalize);
    // Frames 800 to 1600 are 800 frames, which at 8000 frames a second is the 0.1 s the counter
    // shows.
    session->setSelection({ 800, 1600 });
    EXPECT_TRUE(face().enabled.selectionEdit);
    EXPECT_EQ(face().counter.selection, 0.1);
    // Busy shuts both selection editing and normalize, even though the selection and the take
    // remain.
    SessionProbe::setMode(*session, Mode::busy);
    EXPECT_FALSE(face().enabled.selectionEdit);
    EXPECT_FALSE(face().enabled.normalize);
}

TEST_F(DeckFaceRead, UndoAndRedoAreOffWhileLoadingOrBusyEvenWithHistory)
{
    showTake();
    session->setSelection({ 800, 1600 });
    // The cut gives undo history, and the probe adds redo history without a real undo, so both
    // keys start enabled.
    session->cutSelection();
    SessionProbe::pushRedo(*session);
    EXPECT_TRUE(face().enabled.undo);
    EXPECT_TRUE(face().enabled.redo);
    // Recording is checked too, although the test's name speaks only of loading and busy.
    for (auto mode : { Mode::loading, Mode::busy, Mode::recording })
    {
        SessionProbe::setMode(*session, mode);
        EXPECT_FALSE(face().enabled.undo);
        EXPECT_FALSE(face().enabled.redo);
    }
}

TEST_F(DeckFaceRead, CounterTimesAreTenthsRoundedDown)
{
    showTake();
    SessionProbe::setCursor(*session, 12399); // 1.549875 s
    const auto f = face();
    EXPECT_EQ(f.counter.position, 1.5);
    EXPECT_EQ(f.counter.duration, 10.0);
    // The cassette position is the plain fraction of the take, 12399 of 80000 frames, not rounded
    // to tenths; the duration is 80000 / 8000 = 10.0 exactly.
    EXPECT_NEAR(f.cassettePosition, 12399.0 / 80000.0, 1e-12);
}

TEST_F(DeckFaceRead, RecordingAndPausedLampsBlinkWithTheSecond)
{
    showTake();
    SessionProbe::setMode(*session, Mode::recordingPaused);
    // At 3400 ms, 400 ms into its second, the lamp is lit; at 3600 ms, 600 ms in, it is dark.
    EXPECT_TRUE(face(3400.0).counter.blinkOn);
    EXPECT_FALSE(face(3600.0).counter.blinkOn);
    SessionProbe::setMode(*session, Mode::stopped);
    // At the same time, the stopped mode leaves the lamp dark.
    EXPECT_FALSE(face(3400.0).counter.blinkOn);
}

TEST_F(DeckFaceRead, WaitingForSoundShowsItsOwnStatusAndThePauseLamp)
{
    showTake();
    // This stored status is what comes back once waiting ends.
    session->setStatus("Recording.", false);
    SessionProbe::setMode(*session, Mode::recording);
    // Waiting lights the pause lamp even though the mode is recording, and it replaces the shown
    // status without changing the stored one.
    SessionProbe::recorder(*session).waitingForSound = true;
    auto f = face();
    EXPECT_EQ(f.counter.status, "Waiting for sound - it starts recording by itself.");
    EXPECT_TRUE(f.counter.paused);
    SessionProbe::recorder(*session).waitingForSound = false;
    f = face();
    EXPECT_EQ(f.counter.status, "Recording.");
    EXPECT_FALSE(f.counter.paused);
    // Leaves the Session stopped rather than recording when the fixture tears down.
    SessionProbe::setMode(*session, Mode::stopped);
}

TEST_F(DeckFaceRead, PlayCaptionFollowsThePlayMode)
{
    const std::pair<Session::PlayMode, const char*> rows[] = {
        { Session::PlayMode::normal, "PLAY" },
        { Session::PlayMode::loopSelection, "LOOP SEL" },
        { Session::PlayMode::loop, "LOOP CLIP" },
        { Session::PlayMode::returnToCursor, "PLAY POINT" },
    };
    for (const auto& [mode, caption] : rows)
    {
        session->setPlayMode(mode);
        EXPECT_EQ(face().playCaption, caption);
    }
}

TEST_F(DeckFaceRead, TitleNamesTheTakeAndMarksUnsavedWork)
{
    showTake();
    // The unsaved mark is toggled on and off to show the star both appears and goes away.
    SessionProbe::markTakeUnsaved(*session, false);
    EXPECT_EQ(face().title, "Wendloft by Pellinforth - Song");
    SessionProbe::markTakeUnsaved(*session, true);
    EXPECT_EQ(face().title, "Wendloft by Pellinforth - Song *");
    SessionProbe::markTakeUnsaved(*session, false);
    EXPECT_EQ(face().title, "Wendloft by Pellinforth - Song");
}

TEST_F(DeckFaceRead, TimerLampAndTipFollowTheTimer)
{
    // Without the timer the lamp is dark and the tip is a fixed hint; once the timer is on, the
    // tip is whatever describeTimer reports.
    EXPECT_FALSE(face().timerLit);
    EXPECT_EQ(face().timerTip, "Record at a set time, and stop at a set time or after so long");
    SessionProbe::setTimerOn(*session, true);
    EXPECT_TRUE(face().timerLit);
    EXPECT_EQ(face().timerTip, session->describeTimer());
    EXPECT_TRUE(face().timerTip.startsWith("TIMER: "));
}

TEST_F(DeckFaceRead, FullLevelIsOnlyForOneOutput)
{
    // The Session's starting source allows full level. Choosing an audio input disables it and
    // dims the control to 0.45 alpha rather than hiding it.
    EXPECT_TRUE(face().enabled.fullLevel);
    EXPECT_EQ(face().fullLevelAlpha, 1.0f);
    RecordSource mic;
    mic.kind = RecordSource::audioInput;
    session->setSource(mic);
    EXPECT_FALSE(face().enabled.fullLevel);
    EXPECT_EQ(face().fullLevelAlpha, 0.45f);
}
} // namespace
} // namespace wendloft::test
