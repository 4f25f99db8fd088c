// What the interface reads: the current clip, timeline and edit frames under speed and pitch,
// the timeline's length, the selection on the clip, the preview, the playhead; and that stale
// indices from a repaint after a change give empty answers.
#include "support/SessionHarness.h"
#include "support/TapeFixtures.h"

#include <gtest/gtest.h>

namespace wendloft::test
{
namespace
{
// The fixture starts a live session in its constructor; show puts a tape on the deck in the chosen
// view with an empty name.
class SessionTimeline : public SessionTest
{
protected:
    SessionTimeline() { startSession(); }

    void show(const TapeState& tape, Session::View view) { session->showDemoTape(tape, "", view); }
};

// One case of the track's mix stretch and the clip's playback stretch, with the timeline frame
// expected for edit frame 48000.
struct Stretch
{
    float trackSpeed, trackPitch;
    bool trackKeepsTempo;
    float clipSpeed, clipPitch;
    bool clipKeepsTempo;
    double timelineOf48000;
};

TEST_F(SessionTimeline, SimpleViewStretchesTrackOneBySpeedAndPitch)
{
    // Each factor stretches the timeline: speed 2 halves it to 24000, and +12 semitones without
    // keep-tempo also halves it. Clip speed 0.5 or -12 semitones without keep-tempo doubles it to
    // 96000. Track speed 2 with clip pitch -12 cancel out to 48000. Pitch with keep-tempo changes
    // nothing.
    const Stretch cases[] = {
        { 1, 0, true, 1, 0, true, 48000 },      { 2, 0, true, 1, 0, true, 24000 },
        { 1, 12, false, 1, 0, true, 24000 },    { 1, 12, true, 1, 0, true, 48000 },
        { 1, 0, true, 0.5f, 0, true, 96000 },   { 1, 0, true, 1, -12, false, 96000 },
        { 2, 0, true, 1, -12, false, 48000 },   { 1, 0, true, 1, 12, true, 48000 },
    };
    for (const auto& c : cases)
    {
        // The take's rate is 44100, but the expected frames do not depend on it, because the
        // simple view counts in the take's own frames.
        auto tape = tapeWith({ clipOf(constantTake(44100.0, 441000, 0.1f)) });
        tape.tracks[0].mix.speed = c.trackSpeed;
        tape.tracks[0].mix.pitch = c.trackPitch;
        tape.tracks[0].mix.pitchKeepTempo = c.trackKeepsTempo;
        // The brace order is pitch, keep-tempo, speed, which differs from the order of the fields
        // in Stretch.
        tape.tracks[0].playback = { c.clipPitch, c.clipKeepsTempo, c.clipSpeed };
        tape.tracks[0].offset = 5000; // the simple view ignores the offset
        show(tape, Session::View::simple);
        EXPECT_NEAR(session->toTimeline(0, 48000.0), c.timelineOf48000, 1e-6) << c.trackSpeed << " " << c.clipPitch;
        // toEdit reverses toTimeline, giving back edit frame 48000 in every case.
        EXPECT_NEAR(session->toEdit(0, c.timelineOf48000), 48000.0, 1e-6);
    }
}

TEST_F(SessionTimeline, AdvancedViewConvertsThroughTheTapeRateAndOffset)
{
    auto tape = tapeWith({ clipOf(constantTake(44100.0, 88200, 0.1f), 1000) }, 48000.0);
    show(tape, Session::View::advanced);
    // At a 48000 Hz tape, 44100 take frames are one second, which is 48000 tape frames; the clip
    // offset of 1000 makes 49000.
    EXPECT_NEAR(session->toTimeline(0, 44100.0, 0), 49000.0, 1e-6);
    EXPECT_NEAR(session->toEdit(0, 49000.0, 0), 44100.0, 1e-6);

    tape.tracks[0].mix.speed = 2.0f;
    show(tape, Session::View::advanced);
    // At track speed 2, one second of take becomes 24000 tape frames, plus the offset of 1000,
    // giving 25000.
    EXPECT_NEAR(session->toTimeline(0, 44100.0), 25000.0, 1e-6);
    EXPECT_NEAR(session->toEdit(0, 25000.0), 44100.0, 1e-6);
    EXPECT_EQ(session->getSampleRate(), 48000.0);
}

TEST_F(SessionTimeline, RatesFollowTheView)
{
    // The simple view reports the take's rate and the advanced view the tape's rate, although the
    // tape is the same.
    show(tapeWith({ clipOf(constantTake(44100.0, 4410, 0.1f)) }, 48000.0), Session::View::simple);
    EXPECT_EQ(session->getSampleRate(), 44100.0);
    show(tapeWith({ clipOf(constantTake(44100.0, 4410, 0.1f)) }, 48000.0), Session::View::advanced);
    EXPECT_EQ(session->getSampleRate(), 48000.0);
}

TEST_F(SessionTimeline, TrimmedTakeKeepsItsWholeWidthOnTheTimeline)
{
    auto tape = tapeWith({ clipOf(constantTake(48000.0, 48000, 0.1f)) });
    tape.tracks[0].edit.trimIn = 12000;
    tape.tracks[0].edit.trimOut = 36000;
    tape.tracks[0].mix.speed = 2.0f;
    show(tape, Session::View::simple);
    // The timeline holds the whole 48000-frame take at speed 2, which is 24000, not just the
    // trimmed part. The take's start and end are the trims halved: 12000 becomes 6000 and 36000
    // becomes 18000.
    EXPECT_EQ(session->getTimelineLength(), 24000);
    EXPECT_EQ(session->takeStart(), 6000);
    EXPECT_EQ(session->takeEnd(), 18000);

    tape.tracks[0].offset = 100;
    tape.tracks[0].mix.speed = 1.0f;
    show(tape, Session::View::advanced);
    // In the advanced view the offset adds to the length: 100 plus 48000 is 48100.
    EXPECT_EQ(session->getTimelineLength(), 48100);
}

TEST_F(SessionTimeline, TakeEndCarriesTheReverbTail)
{
    auto tape = tapeWith({ clipOf(constantTake(48000.0, 48000, 0.1f)) });
    tape.tracks[0].mix.reverb.mix = 0.5f;
    show(tape, Session::View::simple);
    // A reverb mix above zero extends the take's end by the reverb's tail at the tape rate.
    EXPECT_EQ(session->takeEnd(), 48000 + tape.tracks[0].mix.reverb.tailFrames(48000.0));
    EXPECT_EQ(session->audioEnd(), session->takeEnd());
}

TEST_F(SessionTimeline, SelectionOnTheClipStaysInsideItsTrims)
{
    auto tape = tapeWith({ clipOf(constantTake(48000.0, 48000, 0.1f), 10000) });
    tape.tracks[0].edit.trimIn = 4000;
    tape.tracks[0].edit.trimOut = 40000;
    show(tape, Session::View::advanced);

    // The timeline selection 12000..20000 minus the offset of 10000 is 2000..10000 on the edit.
    // The start is then raised to trimIn, giving 4000..10000.
    SessionProbe::setSelection(*session, { 12000, 20000 });
    EXPECT_EQ(session->selectionOnEdit(), juce::Range<int64_t>(4000, 10000)) << "the start is held at trimIn";
    SessionProbe::setSelection(*session, { 100000, 120000 });
    const auto outside = session->selectionOnEdit();
    EXPECT_TRUE(outside.isEmpty());
    // A selection wholly past the clip gives an empty range placed at trimOut, 40000.
    EXPECT_EQ(outside.getStart(), 40000);
}

TEST_F(SessionTimeline, PreviewFadesFitTheSelection)
{
    show(tapeWith({ clipOf(constantTake(48000.0, 480000, 0.1f)) }), Session::View::simple);
    TapeState::SelectionPreview wanted;
    wanted.fadeIn = 480000;
    wanted.fadeOut = 480000;
    wanted.gainDb = -3.0f;
    // The selection is 4 s. Each requested fade is longer than that, so the fade-in is cut to the
    // selection's length of 192000 frames and nothing is left for the fade-out.
    SessionProbe::setSelection(*session, { 48000, 48000 + 4 * 48000 }, wanted);
    const auto preview = session->getSelectionPreview();
    EXPECT_EQ(preview.trackId, session->getTape().tracks[0].id);
    EXPECT_EQ(preview.fadeIn, 4 * 48000);
    EXPECT_EQ(preview.fadeOut, 0);
    EXPECT_EQ(preview.gainDb, -3.0f);

    SessionProbe::setMode(*session, Session::Mode::loading);
    EXPECT_FALSE(session->canEdit()) << "loading refuses edits even with audio";
    // While loading there are no edits, and the preview is the empty default.
    EXPECT_EQ(session->getSelectionPreview(), TapeState::SelectionPreview {});
}

TEST_F(SessionTimeline, TakeNameOfTheAdvancedView)
{
    show(TapeState {}, Session::View::advanced);
    EXPECT_EQ(session->getTakeName(), "");
    SessionProbe::setMode(*session, Session::Mode::recording);
    // With no audio and no tape name, the advanced view shows a name only while recording.
    EXPECT_EQ(session->getTakeName(), "New tape");
    SessionProbe::setMode(*session, Session::Mode::stopped);
    // The first clip is empty and audio is on track 2 only; in the advanced view that still counts
    // as a take.
    show(tapeWith({ Clip {}, clipOf(constantTake(48000.0, 10, 0.1f)) }),
         Session::View::advanced);
    EXPECT_EQ(session->getTakeName(), "New tape");
    EXPECT_TRUE(session->hasTake());
    SessionProbe::setTapeName(*session, "Sunday");
    EXPECT_EQ(session->getTakeName(), "Sunday");

    session->showDemoTape(session->getTape(), "", Session::View::simple);
    EXPECT_FALSE(session->hasTake()) << "the simple view only looks at track 1";
}

TEST_F(SessionTimeline, PlayheadDuringAnAnimatedJumpAndWhileRecording)
{
    show(tapeWith({ clipOf(constantTake(48000.0, 48000, 0.1f)) }), Session::View::simple);
    // A wind from 0 to 1000 over 300 ms starts at the current counter, so after 150 ms the
    // position is halfway, at 500. After the wind ends, the position stays at its target.
    SessionProbe::setAnimatedWind(*session, 0, 1000, rig.state->ms, 300.0);
    rig.state->ms += 150.0;
    EXPECT_EQ(session->getPosition(), 500);
    rig.state->ms += 1000.0;
    EXPECT_EQ(session->getPosition(), 1000);

    auto tape = tapeWith({ clipOf(constantTake(48000.0, 480, 0.1f)), clipOf(constantTake(24000.0, 2400, 0.1f), 700) });
    show(tape, Session::View::advanced);
    SessionProbe::setRecordTrack(*session, 1);
    SessionProbe::setMode(*session, Session::Mode::recording);
    // The 2400 frames at 24000 Hz are 0.1 s, which is 4800 frames at 48000 Hz; after the clip's
    // offset of 700, the end is at 5500.
    EXPECT_EQ(session->getPosition(), 700 + 4800) << "the end of the growing take on the timeline";
    SessionProbe::setRecordTrack(*session, 9);
    EXPECT_EQ(session->getPosition(), 0) << "clamped to the last track, which is empty";
}

TEST_F(SessionTimeline, LoopRangeFollowsThePlayMode)
{
    auto tape = tapeWith({ clipOf(constantTake(48000.0, 48000, 0.1f), 2000) });
    tape.tracks[0].edit.trimIn = 1000;
    tape.tracks[0].edit.trimOut = 5000;
    show(tape, Session::View::advanced);
    SessionProbe::setSelection(*session, { 10, 20 });
    // In the play mode the test starts in, there is no loop range even with a selection.
    EXPECT_TRUE(session->getLoopRange().isEmpty());
    SessionProbe::setPlayMode(*session, Session::PlayMode::loop, true);
    // Looping covers the clip's trimmed span on the timeline: the offset of 2000 plus trims of
    // 1000..5000 gives 3000..7000.
    EXPECT_EQ(session->getLoopRange(), juce::Range<int64_t>(3000, 7000));
    SessionProbe::setPlayMode(*session, Session::PlayMode::loopSelection, true);
    EXPECT_EQ(session->getLoopRange(), juce::Range<int64_t>(10, 20));
}

TEST_F(SessionTimeline, StaleIndicesGiveEmptyAnswers)
{
    auto tape = tapeWith({ clipOf(constantTake(48000.0, 4800, 0.1f)) });
    tape.tracks[0].appendClip(clipOf(constantTake(48000.0, 4800, 0.1f), 9600));
    show(tape, Session::View::advanced);

    // Tracks past the end or negative, clips past the end or negative, and a track beyond the tape
    // all give an empty clip with no take and no segments.
    for (const auto& [track, clip] : { std::pair { 5, 0 }, { -1, 0 }, { 0, 3 }, { 0, -1 }, { 2, 1 } })
    {
        const Clip& c = session->getClip(track, clip);
        EXPECT_EQ(c.take, nullptr) << track << "/" << clip;
        EXPECT_TRUE(c.edit.segments.empty());
    }
    EXPECT_NE(session->getClip(0, 1).take, nullptr);
    // With a track or clip index that is out of range, a conversion returns its input unchanged.
    EXPECT_EQ(session->toTimeline(7, 123.0), 123.0);
    EXPECT_EQ(session->toEdit(-2, 123.0), 123.0);
    EXPECT_EQ(session->toTimeline(0, 123.0, 9), 123.0);
    EXPECT_EQ(session->getTrackPeak(16), 0.0f);
    EXPECT_EQ(session->getTrackPeak(-1), 0.0f);
    EXPECT_EQ(session->getTrackMeter(99), 0.0f);

    SessionProbe::select(*session, 40, 17);
    // Track 40 is clamped to the last track. That track is empty, so the current clip is 0 and
    // there is no take.
    EXPECT_EQ(session->getCurrentClip(), 0) << "the selected track is clamped to track 3, which is empty";
    EXPECT_EQ(session->getTake(), nullptr);
    EXPECT_NO_THROW((void) session->getEdit());
    EXPECT_NO_THROW((void) session->getSelectionPreview());
    EXPECT_NO_THROW((void) session->selectionOnEdit());
    SessionProbe::select(*session, 0, 17);
    // On track 0, clip 17 is clamped to the last clip, index 1.
    EXPECT_EQ(session->getCurrentClip(), 1);
}

TEST_F(SessionTimeline, MetersComeFromThePlayer)
{
    show(tapeWith({ clipOf(constantTake(48000.0, 48000, 0.5f)) }), Session::View::advanced);
    preparePlayer(*session);
    session->getPlayer().play(0, 48000);
    // The player is pumped for 8 blocks, so it has produced level for collectMeters to read.
    pumpPlayer(*session, 8);
    session->collectMeters();
    EXPECT_GT(session->getTrackPeak(0), 0.0f);
    EXPECT_EQ(session->getTrackPeak(1), 0.0f);
    session->collectMeters();
    // Reading the peaks resets them, so a second collect with no new playback gives 0.
    EXPECT_EQ(session->getTrackPeak(0), 0.0f) << "read and reset";
}
} // namespace
} // namespace wendloft::test
