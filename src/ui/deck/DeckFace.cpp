/*
 * Reads a DeckFace snapshot from the Session: counter values rounded down to tenths of a second,
 * which controls are enabled, key latches, lamps, the PLAY caption and the window title. read
 * works out the material length once and passes it both to the counter (as the recording duration
 * in the simple view) and to the cassette position. The helpers only call the Session's const
 * getters.
 */
#include "ui/deck/DeckFace.h"

#include "session/SessionModes.h"

#include <cmath>

namespace wendloft::ui
{
namespace
{
const char* const timerIdleTip = "Record at a set time, and stop at a set time or after so long";

// Seconds of a frame count in tenths, rounded down.
double tenths(double frames, double rate)
{
    // The small addition keeps float error from dropping an exact tenth below itself; 66150 frames
    // at 44100 Hz gives 15.0 / 10 = 1.5 s, and a rate of 0 gives 0.
    return rate > 0.0 ? std::floor(frames / rate * 10.0 + 0.000001) / 10.0 : 0.0;
}

// The length of the material the cassette winds through, at least 1 frame.
double materialLength(const Session& session)
{
    // The simple view winds through the edit's timeline; the advanced view uses the larger of the
    // tape's end and the session's timeline length.
    double length = (double) session.getEdit().timelineLength();
    if (session.getView() == Session::View::advanced)
        length = (double) std::max(session.getTape().span().getEnd(), session.getTimelineLength());
    // Anything under 2 frames becomes 1, so the cassette position never divides by zero.
    return length < 2.0 ? 1.0 : length;
}

DeckFace::Counter readCounter(const Session& session, double length, double nowMs)
{
    const auto mode = session.getMode();
    const bool recording = Session::isRecordingMode(mode);
    const double rate = session.getSampleRate();
    const double pos = (double) session.getPosition();
    const bool waiting = recording && session.isWaitingForSound();

    double duration = 0.0;
    // The advanced view counts to the tape's end, or to the playhead while recording if it is
    // further on; simple recording shows the material length; otherwise the trimmed length.
    if (session.getView() == Session::View::advanced)
        duration = std::max((double) session.getTape().span().getEnd(), recording ? pos : 0.0);
    else if (recording)
        duration = length;
    else
        duration = (double) (session.getEdit().trimOut - session.getEdit().trimIn);

    DeckFace::Counter c;
    c.position = tenths(pos, rate);
    c.duration = tenths(duration, rate);
    c.selection = tenths((double) session.getSelection().getLength(), rate);
    c.recording = recording;
    c.playing = mode == Session::Mode::playing;
    // A recording that is waiting for sound also shows as paused.
    c.paused = mode == Session::Mode::recordingPaused || mode == Session::Mode::paused
               || (mode == Session::Mode::recording && session.isWaitingForSound());
    c.saving = mode == Session::Mode::busy;
    c.loading = mode == Session::Mode::loading;
    // Truncated to hundredths, so 0.4567 reads as 0.45 and the value moves in steps of 1%.
    c.progress = std::floor(session.getProgress() * 100.0) / 100.0;
    // The lamps are on for the first 520 ms of each second: nowMs 12345 leaves 345 (on), and 12700
    // leaves 700 (off).
    c.blinkOn = (c.recording || c.paused) && std::fmod(nowMs, 1000.0) < 520.0;
    c.status = waiting ? juce::String("Waiting for sound - it starts recording by itself.") : session.getStatus();
    c.statusIsError = session.isStatusError();
    return c;
}

DeckFace::Enabled readEnabled(const Session& session)
{
    const auto mode = session.getMode();
    const bool recording = Session::isRecordingMode(mode);
    const bool blocked = isBusyMode(mode);
    const bool take = session.hasTake();
    const bool advanced = session.getView() == Session::View::advanced;

    DeckFace::Enabled e;
    e.transport = take && ! recording;
    // In the advanced view EJECT is enabled without a take too, as long as the tape holds audio.
    e.eject = ! blocked && (take || (advanced && session.getTape().hasAudio()));
    e.load = ! blocked;
    e.save = take && ! blocked;
    e.selectionEdit = ! session.getSelection().isEmpty() && session.canEdit();
    e.normalize = session.canEdit();
    e.undo = ! blocked && session.canUndo();
    e.redo = ! blocked && session.canRedo();
    e.source = ! recording;
    // FULL LEVEL applies only to a single output source, and not while recording.
    e.fullLevel = session.getSource().kind == RecordSource::oneOutput && ! recording;
    e.unblocked = ! blocked;
    return e;
}

juce::String titleOf(const Session& session, bool recording)
{
    juce::String title = "Wendloft by Pellinforth";
    if (! recording && ! session.hasTake())
        return title;
    // The advanced view marks unsaved changes to the tape, the simple view those to the take.
    const bool dirty = session.getView() == Session::View::advanced ? session.isTapeDirty() : session.isTakeDirty();
    title << " - " << session.getTakeName();
    if (dirty)
        title << " *";
    return title;
}
} // namespace

juce::String DeckFace::playCaptionFor(Session::PlayMode mode)
{
    switch (mode)
    {
        case Session::PlayMode::loopSelection: return "LOOP SEL";
        case Session::PlayMode::loop: return "LOOP CLIP";
        case Session::PlayMode::returnToCursor: return "PLAY POINT";
        case Session::PlayMode::normal: break;
    }
    // Normal play ends up here, as does any value that is not one of the listed cases.
    return "PLAY";
}

DeckFace DeckFace::read(const Session& session, double nowMs)
{
    const auto mode = session.getMode();
    const double length = materialLength(session);

    DeckFace face;
    face.counter = readCounter(session, length, nowMs);
    face.enabled = readEnabled(session);
    // Not clamped, so a playhead past the material gives a value above 1.
    face.cassettePosition = (double) session.getPosition() / length;
    face.tapeSpeed = session.getTapeSpeed();
    face.takeName = session.getTakeName();
    face.hasTake = session.hasTake();
    face.recording = Session::isRecordingMode(mode);
    face.playCaption = playCaptionFor(session.getPlayMode());
    face.recLatched = face.recording;
    face.playLatched = mode == Session::Mode::playing || mode == Session::Mode::paused;
    face.pauseLatched = mode == Session::Mode::recordingPaused || mode == Session::Mode::paused;
    face.fullLevelAlpha = session.getSource().kind == RecordSource::oneOutput ? 1.0f : 0.45f;
    face.autoRecord = session.getAutoRecord();
    face.timerLit = session.getTimer().on || session.isTimerRecording();
    face.timerTip = face.timerLit ? session.describeTimer() : juce::String(timerIdleTip);
    face.loopOn = session.isLoopOn();
    face.advanced = session.getView() == Session::View::advanced;
    // Without a take and not recording, the title is the plain name with no take name or star.
    face.title = titleOf(session, face.recording);
    return face;
}
} // namespace wendloft::ui
