// PLAY, PAUSE, STOP, winding and seeking, the loop, the update tick's playing and winding
// parts, and the record timer.
//
// Positions are timeline frames. Every time comes from the environment's clocks (the
// millisecond counter for winding and the timer's recording length, the wall clock for the
// timer's start), so the whole transport can be stepped by a test.
#include "model/TimeText.h"
#include "session/Session.h"
#include "session/SessionModes.h"

#include <algorithm>
#include <cmath>

namespace wendloft
{
namespace
{
// Held REW or FF: 4x at the press, rising evenly to 16x over 1.5 s.
constexpr double windStartSpeed = 4.0;
constexpr double windSpeedRise = 12.0;
constexpr double windRiseMs = 1500.0;
// A key let go within this time was a tap: it moves 5 seconds.
constexpr double windTapMs = 250.0;
constexpr double windTapSeconds = 5.0;
// How fast the reels spin during an animated jump.
constexpr float jumpReelSpeed = 14.0f;
// The timer gives up when the Session stayed busy this long after the set time.
constexpr int64_t timerPatienceMs = 10 * 60 * 1000;
// A timed recording that AUTO kept waiting or that was paused ends this long after its length.
constexpr double timerGraceSeconds = 10.0;

double windSpeed(double heldMs)
{
    return windStartSpeed + windSpeedRise * std::min(heldMs / windRiseMs, 1.0);
}

// Where the audio lies on the timeline: the tape's span in the advanced view; track 1's kept
// take with its reverb tail in the simple view.
juce::Range<int64_t> audioRange(const Session& s)
{
    if (s.getView() == Session::View::advanced)
        return s.getTape().span();
    return { s.takeStart(), std::max(s.takeStart(), s.takeEnd()) };
}

// How far winding may go.
int64_t windLimit(const Session& s)
{
    return std::max(s.getTimelineLength(), audioRange(s).getEnd());
}

// How far a seek or a click may go.
int64_t seekLimit(const Session& s)
{
    const int64_t spanEnd = s.getView() == Session::View::advanced ? s.getTape().span().getEnd() : 0;
    return std::max(s.getTimelineLength(), spanEnd);
}

int64_t clampFrame(double frame, int64_t limit)
{
    return std::clamp((int64_t) std::llround(frame), int64_t { 0 }, std::max(int64_t { 0 }, limit));
}

// The frame PLAY starts from and the frame it stops at.
struct PlaySpan
{
    int64_t start = 0;
    int64_t end = 0;
};

// [ls, le) is the range chosen (the loop or the selection); from the cursor or return point.
PlaySpan spanWithin(juce::Range<int64_t> audio, juce::Range<int64_t> chosen, bool loops, int64_t from, bool advanced)
{
    const int64_t start = audio.getStart(), end = audio.getEnd();
    const int64_t ls = chosen.getStart(), le = chosen.getEnd();
    const int64_t lo = std::max(ls, advanced ? int64_t { 0 } : start);
    const int64_t hi = advanced ? le : std::min(le, end);
    const int64_t fromInAudio = start <= from && from < end ? from : start;

    if (ls == le || hi <= lo)
        return { fromInAudio, loops ? std::max(end, le) : end };

    const int64_t p = lo < from && from < hi ? from : lo;
    if (loops)
        return { p < end ? p : lo, std::max(end, le) };
    return { p < hi ? p : lo, hi };
}
} // namespace

// -- PLAY, PAUSE, STOP ----------------------------------------------------------------------------

void Session::play()
{
    if (! hasTake() || isBusyMode(mode))
        return;
    if (mode == Mode::winding)
    {
        cursor = getPosition();
        windDirection = 0;
    }

    const int64_t from = playMode == PlayMode::returnToCursor ? returnPoint : cursor;
    const auto audio = audioRange(*this);
    const bool advanced = view == View::advanced;

    PlaySpan span;
    if (looping)
    {
        const auto loop = getLoopRange();
        span = spanWithin(audio, loop, loop.getLength() >= Player::shortestLoop, from, advanced);
    }
    else if (playMode == PlayMode::returnToCursor)
    {
        span = { audio.contains(from) ? from : audio.getStart(), audio.getEnd() };
    }
    else
    {
        span = spanWithin(audio, selection, false, from, advanced);
    }

    if (span.end <= span.start)
        return;
    publish();
    player.play(span.start, span.end);
    setMode(Mode::playing);
}

void Session::pause()
{
    switch (mode)
    {
        case Mode::recording:
            // The capture keeps running; nothing is appended until PAUSE or REC again.
            recorder->standby.exchange(true);
            setMode(Mode::recordingPaused);
            setStatus("Paused: nothing is kept until you press PAUSE or REC again.", false);
            break;
        case Mode::recordingPaused:
            record();
            break;
        case Mode::playing:
            cursor = player.position.load();
            player.stop();
            setMode(Mode::paused);
            break;
        case Mode::paused:
            play();
            break;
        case Mode::noTake:
        case Mode::stopped:
        case Mode::winding:
        case Mode::loading:
        case Mode::busy:
            break;
    }
}

void Session::stop()
{
    // A microphone answer still on its way is forgotten.
    ++permissionRequest;
    askingPermission = false;
    if (getSource().kind == RecordSource::audioInput)
    {
        alreadyRolling[1] = 0.0;
        if (standbyCapturing())
            recorder->stop();
    }

    switch (mode)
    {
        case Mode::noTake:
        case Mode::stopped:
            break;
        case Mode::recording:
        case Mode::recordingPaused:
            finishRecording();
            break;
        case Mode::playing:
            cursor = player.position.load();
            player.stop();
            setMode(Mode::stopped);
            break;
        case Mode::paused:
            setMode(Mode::stopped);
            break;
        case Mode::winding:
            cursor = getPosition();
            windDirection = 0;
            setMode(Mode::stopped);
            break;
        case Mode::loading:
            if (opening)
            {
                tapeOpening->cancel(); // the update tick reports the end
                break;
            }
            loader->cancel();
            if (importing)
            {
                importing = false;
                loadOpening = false;
                importQueue.clear();
                importedTakes.clear();
                importFailures.clear();
                importNext = 0;
                setMode(hasTake() ? Mode::stopped : Mode::noTake);
                setStatus("Import cancelled. Your tracks are unchanged.", false);
            }
            else if (loadOpening)
            {
                abandonOpeningLoad();
            }
            else
            {
                finishLoading();
            }
            break;
        case Mode::busy:
            jobCancel.exchange(true);
            break;
    }
}

void Session::togglePlay()
{
    if (isRecordingMode(mode) || mode == Mode::playing)
        stop();
    else
        play();
}

// -- Going to a point -----------------------------------------------------------------------------

void Session::goToStart()
{
    if (! hasTake() || isBusyMode(mode))
        return;
    // A second press, at the audio's start, goes to the very beginning of the tape.
    const int64_t audioStart = audioRange(*this).getStart();
    const int64_t target = audioStart < getPosition() ? audioStart : 0;
    returnPoint = target;
    if (mode == Mode::playing)
        player.jumpTo(target);
    else
        windTo(target);
}

void Session::goToEnd()
{
    if (! hasTake() || isBusyMode(mode))
        return;
    const int64_t target = audioRange(*this).getEnd();
    returnPoint = target;
    if (mode != Mode::playing)
    {
        windTo(target);
        return;
    }
    player.stop();
    cursor = target;
    setMode(Mode::stopped);
}

void Session::windTo(int64_t target)
{
    if (isBusyMode(mode))
        return;
    // Where the reels stand now, taken before the held wind (if any) is let go.
    const int64_t from = getPosition();
    windDirection = 0;
    if (mode == Mode::playing)
        player.stop();

    if (target == from)
    {
        cursor = target;
        if (mode == Mode::winding || mode == Mode::playing)
            setMode(Mode::stopped);
        return;
    }

    const double seconds = (double) std::abs(target - from) / getSampleRate();
    windFrom = from;
    windTarget = target;
    windToStartMs = env.millisecondCounter();
    windToMs = std::clamp(250.0 + 110.0 * std::log2(seconds + 1.0), 250.0, 900.0);
    setMode(Mode::winding);
}

// -- Held REW and FF --------------------------------------------------------------------------------

void Session::startWinding(int direction)
{
    if (! hasTake() || direction == 0 || isBusyMode(mode))
        return;
    resumePlayAfterWind = mode == Mode::playing;
    if (mode == Mode::playing)
    {
        cursor = player.position.load();
        player.stop();
    }
    const double position = (double) getPosition();
    windDirection = direction < 0 ? -1 : 1;
    windStartMs = windLastMs = env.millisecondCounter();
    windPosition = windPressPosition = position;
    setMode(Mode::winding);
}

void Session::stopWinding()
{
    if (windDirection == 0 || mode != Mode::winding)
    {
        windDirection = 0;
        resumePlayAfterWind = false;
        return;
    }

    const bool tapped = env.millisecondCounter() - windStartMs < windTapMs;
    const double target = tapped ? windPressPosition + windDirection * windTapSeconds * getSampleRate() : windPosition;
    cursor = returnPoint = clampFrame(target, windLimit(*this));
    windDirection = 0;
    setMode(Mode::stopped);

    if (resumePlayAfterWind)
    {
        resumePlayAfterWind = false;
        play();
    }
}

float Session::getTapeSpeed() const
{
    switch (mode)
    {
        case Mode::recording:
        case Mode::playing:
            return 1.0f;
        case Mode::winding:
            if (windDirection != 0)
                return (float) (windDirection * windSpeed(env.millisecondCounter() - windStartMs));
            return windTarget >= windFrom ? jumpReelSpeed : -jumpReelSpeed;
        case Mode::noTake:
        case Mode::stopped:
        case Mode::recordingPaused:
        case Mode::paused:
        case Mode::loading:
        case Mode::busy:
            break;
    }
    return 0.0f;
}

// -- Seeking and the loop ---------------------------------------------------------------------------

void Session::seekBySeconds(double seconds)
{
    if (! hasTake() || ! std::isfinite(seconds) || isBusyMode(mode))
        return;

    const bool playing = mode == Mode::playing;
    const int64_t limit = playing ? player.getEnd() : seekLimit(*this);
    int64_t pos = getPosition();
    if (playing)
    {
        const int64_t waiting = player.getPendingJump();
        pos = waiting >= 0 ? waiting : player.position.load();
    }

    const int64_t target = clampFrame((double) pos + seconds * getSampleRate(), limit);
    if (! playing || target < limit)
    {
        setPosition(target);
        return;
    }
    player.stop();
    returnPoint = cursor = target;
    setMode(Mode::stopped);
}

void Session::setPosition(int64_t frame)
{
    if (! hasTake() || isRecordingMode(mode))
        return;

    frame = std::clamp(frame, int64_t { 0 }, seekLimit(*this));
    returnPoint = frame;
    if (mode == Mode::playing)
    {
        if (frame < player.getEnd())
            player.jumpTo(frame);
        return;
    }

    cursor = frame;
    if (mode == Mode::winding)
    {
        windDirection = 0;
        setMode(Mode::stopped);
    }
    sendChangeMessage();
}

void Session::setLoop(bool on)
{
    setPlayMode(on ? PlayMode::loopSelection : PlayMode::normal);
    if (looping && selection.isEmpty())
        setStatus("LOOP plays a selection round and round: drag across the tape to choose one.", false);
}

// -- The update tick's transport parts ----------------------------------------------------------------

void Session::updatePlaying()
{
    if (! player.reachedEnd.exchange(false))
        return;
    // The cursor stays where play stopped.
    cursor = player.getEnd();
    setMode(Mode::stopped);
}

void Session::updateWinding()
{
    const double now = env.millisecondCounter();
    if (windDirection != 0)
    {
        // Winding never stops by itself: letting go of the key ends it.
        const double speed = windSpeed(now - windStartMs);
        windPosition += (now - windLastMs) * windDirection * speed / 1000.0 * getSampleRate();
        windLastMs = now;
        windPosition = std::clamp(windPosition, 0.0, (double) windLimit(*this));
        return;
    }

    if (now - windToStartMs >= windToMs)
    {
        cursor = windTarget;
        setMode(Mode::stopped);
    }
}

// -- The record timer ---------------------------------------------------------------------------------

void Session::setTimer(const RecordTimer& newTimer)
{
    if (newTimer.on && ! ensureInputPermission([this, again = newTimer] { setTimer(again); }))
        return;

    timer = newTimer;
    // The hold is asked for at once, so that the status can say what came of it when the
    // system answers at once.
    if (live)
        switchKeepAwake();
    timerStatusBeforeAnswer.clear();
    if (! timer.on)
    {
        setStatus("The timer is off.", false);
    }
    else if (view == View::simple && hasTake() && takeUnsaved)
    {
        setStatus(describeTimer() + ". (Unsaved: when it starts, the take now on the deck is replaced - UNDO brings it back.)",
                  false);
    }
    else
    {
        const bool answered = keptAwake && awakeAnswer == nullptr;
        setStatus(describeTimer() + keepAwakeSentence(), answered && couldNotKeepAwake());
        if (! answered)
            timerStatusBeforeAnswer = status;
    }
}

juce::String Session::describeTimer() const
{
    const juce::Time now = env.now();

    juce::String running;
    if (timerRecording && timerRecordSeconds <= 0.0)
    {
        running = "TIMER: recording until STOP";
    }
    else if (timerRecording)
    {
        const double elapsed = (env.millisecondCounter() - timerRecordStartMs) / 1000.0;
        const auto stopsAt = juce::Time(now.toMilliseconds() + (juce::int64) ((timerRecordSeconds - elapsed) * 1000.0));
        running = "TIMER: recording, stops at " + stopsAt.formatted("%H:%M");
    }
    if (! timer.on)
        return running;

    const auto sameDay = [](juce::Time a, juce::Time b) {
        return a.getDayOfMonth() == b.getDayOfMonth() && a.getMonth() == b.getMonth() && a.getYear() == b.getYear();
    };
    juce::String day;
    if (sameDay(timer.start, now))
        day = {};
    else if (sameDay(timer.start, TimeText::sameTimeTomorrow(now)))
        day = " tomorrow";
    else
        day = " on " + timer.start.formatted("%d %b");

    const juce::String length =
        timer.seconds > 0.0 ? ", for " + formatTime(timer.seconds, false) : juce::String(", until STOP");
    const juce::String next = "REC at " + timer.start.formatted("%H:%M") + day + length;
    return running.isNotEmpty() ? running + "; next " + next : "TIMER: " + next;
}

void Session::runTimer()
{
    const juce::Time now = env.now();
    if (timer.on && now >= timer.start)
    {
        if (isRecordingMode(mode))
        {
            // The running recording is not taken over.
            timer.on = false;
            setStatus("The timer's time came while recording: the recording goes on, and the timer is off.", false);
        }
        else if (mode == Mode::loading || mode == Mode::busy)
        {
            if ((now - timer.start).inMilliseconds() > timerPatienceMs)
            {
                timer.on = false;
                setStatus("The timer could not start recording: Wendloft was busy saving or loading for ten minutes.",
                          true);
            }
        }
        else
        {
            timer.on = false;
            if (mode == Mode::playing || mode == Mode::paused || mode == Mode::winding)
                stop();
            // The timer's recording keeps no standby pre-roll.
            timerStarting = true;
            startRecording();
            timerStarting = false;
            if (isRecordingMode(mode))
            {
                timerRecording = true;
                timerRecordSeconds = timer.seconds;
                timerRecordStartMs = env.millisecondCounter();
                const juce::String length =
                    timerRecordSeconds > 0.0 ? " for " + formatTime(timerRecordSeconds, false) : juce::String();
                setStatus("The timer started recording" + length + ". STOP ends it sooner.", false);
            }
            // A start that failed leaves the timer off and startRecording's sentence showing.
        }
        return;
    }

    if (! timerRecording || ! isRecordingMode(mode) || timerRecordSeconds <= 0.0)
        return;
    const auto take = recorder->take;
    const double recorded = take != nullptr ? (double) take->getLength() / take->sampleRate : 0.0;
    const double elapsed = (env.millisecondCounter() - timerRecordStartMs) / 1000.0;
    if (recorded >= timerRecordSeconds || elapsed >= timerRecordSeconds + timerGraceSeconds)
        stop();
}
} // namespace wendloft
