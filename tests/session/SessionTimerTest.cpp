// The record timer: its texts, its start and stop on the test's clocks (across midnight and a
// daylight-saving change), its give-up rule, and timed recordings through a scripted capture.
#include "ScriptedCapture.h"
#include "model/TimeText.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace wendloft::test
{
namespace
{
using Mode = Session::Mode;

// Runs a test under a time zone of its own and puts the old one back.
class ScopedTimeZone
{
public:
    // Sets TZ and calls tzset, so the C library's local-time conversions use this zone until the
    // destructor runs.
    explicit ScopedTimeZone(const char* zone)
    {
        // The old value is copied into a string because setenv may change the memory getenv
        // pointed to.
        if (const char* old = std::getenv("TZ"))
            previous = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ScopedTimeZone()
    {
        if (previous)
            ::setenv("TZ", previous->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> previous;
};

juce::Time local(int year, int month, int day, int hour, int minute, int second = 0)
{
    // Months are given from 1 here and turned into juce::Time's zero-based month; the last
    // argument makes the time local.
    return { year, month - 1, day, hour, minute, second, 0, true };
}

Session::RecordTimer timerAt(juce::Time start, double seconds)
{
    // The fields are on, start time and length in seconds; a length of 0 records until STOP.
    return { true, start, seconds };
}

class SessionTimer : public ScriptedSession
{
protected:
    // A zone with daylight saving, so that the spring-change cases cross a real clock change.
    SessionTimer() : zone("Europe/Berlin") {}

    void setWall(juce::Time t) { rig.state->wall = t; }

    // Starts a timed recording of `seconds` at the wall clock's time, on the next tick.
    void startTimedRecording(double seconds)
    {
        session->setTimer(timerAt(rig.state->wall, seconds));
        // The timer is only checked on update, so the recording starts on this tick and not inside
        // setTimer.
        session->update();
        ASSERT_EQ(session->getMode(), Mode::recording) << session->getStatus();
        ASSERT_TRUE(session->isTimerRecording());
    }

    // The recording goes on until `seconds` of the millisecond counter have passed since it
    // started, and not a millisecond longer.
    void expectStopAfterCounterSeconds(double seconds, Mode whileRunning)
    {
        // The counter is moved to 1 ms short of the limit, where the recording must still be
        // running.
        rig.state->ms += seconds * 1000.0 - 1.0;
        session->update();
        EXPECT_EQ(session->getMode(), whileRunning) << "a millisecond early";
        EXPECT_TRUE(session->isTimerRecording());
        rig.state->ms += 1.0;
        session->update();
        EXPECT_FALSE(isRecordingMode()) << "at the limit";
        EXPECT_FALSE(session->isTimerRecording());
    }

    // The recording ended as STOP ends it: the deck may wind back to the take's start and
    // stops once the wind is over.
    void expectEnded(const char* why)
    {
        EXPECT_FALSE(isRecordingMode()) << why;
        EXPECT_FALSE(session->isTimerRecording()) << why;
        // STOP may wind back to the take's start. 1000 ms on the counter finishes that wind before
        // checking that the deck is stopped.
        if (session->getMode() == Mode::winding)
        {
            rig.state->ms += 1000;
            session->update();
        }
        EXPECT_EQ(session->getMode(), Mode::stopped) << why;
    }

    bool isRecordingMode() const
    {
        return session->getMode() == Mode::recording || session->getMode() == Mode::recordingPaused;
    }

    ScopedTimeZone zone;
};

TEST_F(SessionTimer, TextsNameTheTimeTheDayAndTheLength)
{
    struct Case
    {
        const char* what;
        juce::Time now;
        int clock;         // minutes after midnight of the start, found by nextAt
        int daysLater;     // days added after nextAt
        double seconds;
        const char* text;
    };
    // A length of 0 is shown as "until STOP". Lengths appear as 30:00, 1:00:00 and 01:30. A start
    // on the next calendar day says "tomorrow", and a start more days ahead names the day and
    // month.
    const Case cases[] = {
        { "later today", local(2026, 5, 1, 12, 0), 18 * 60 + 30, 0, 1800, "TIMER: REC at 18:30, for 30:00" },
        { "after midnight", local(2026, 5, 1, 23, 50), 10, 0, 0, "TIMER: REC at 00:10 tomorrow, until STOP" },
        { "three days ahead", local(2026, 5, 1, 12, 0), 14 * 60, 3, 3600, "TIMER: REC at 14:00 on 04 May, for 1:00:00" },
        { "over the spring change", local(2026, 3, 28, 23, 0), 3 * 60 + 30, 0, 90,
          "TIMER: REC at 03:30 tomorrow, for 01:30" },
        { "new year", local(2026, 12, 31, 22, 0), 7 * 60, 0, 0, "TIMER: REC at 07:00 tomorrow, until STOP" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        setWall(c.now);
        // nextAt gives the next moment after now at that many minutes past midnight; each
        // sameTimeTomorrow call moves it on by one day.
        auto start = TimeText::nextAt(c.clock, c.now);
        for (int i = 0; i < c.daysLater; ++i)
            start = TimeText::sameTimeTomorrow(start);
        session->setTimer(timerAt(start, c.seconds));
        EXPECT_EQ(session->describeTimer().toStdString(), c.text);
        // Setting a timer also puts its text in the status, followed by the reminder to keep the
        // program open.
        EXPECT_EQ(session->getStatus().toStdString(),
                  std::string(c.text) + ". Keep Wendloft open; the computer is kept awake until then.");
        EXPECT_FALSE(session->isStatusError());
    }

    // A default RecordTimer is off, so there is no text and the status says the timer is off.
    session->setTimer({});
    EXPECT_EQ(session->describeTimer(), "");
    EXPECT_EQ(session->getStatus(), "The timer is off.");
}

TEST_F(SessionTimer, AYearAheadIsNotTomorrow)
{
    setWall(local(2026, 5, 1, 12, 0));
    session->setTimer(timerAt(local(2027, 5, 2, 9, 0), 0));
    // A start a year ahead on the following day of the month still names the day, because
    // "tomorrow" depends on the full date.
    EXPECT_EQ(session->describeTimer(), "TIMER: REC at 09:00 on 02 May, until STOP");
}

TEST_F(SessionTimer, AnUnsavedTakeIsNamedInTheStatus)
{
    session->showDemoTape(tapeWith({ clipOf(constantTake(48000.0, 4800, 0.1f)) }), "Take", Session::View::simple);
    setWall(local(2026, 5, 1, 12, 0));
    session->setTimer(timerAt(local(2026, 5, 1, 13, 0), 0));
    // When a take is already on the deck, the status warns that the timed recording will replace
    // it.
    EXPECT_EQ(session->getStatus(), "TIMER: REC at 13:00, until STOP. (Unsaved: when it starts, the take now on the "
                                    "deck is replaced - UNDO brings it back.)");
    EXPECT_FALSE(session->isStatusError());
}

TEST_F(SessionTimer, StartsOverTheSpringChangeAtTheSetTimeAndHoldsTheComputerAwake)
{
    // Clocks go from 02:00 to 03:00 on 29 March 2026: 11:00 comes 22 hours after 12:00.
    const auto now = local(2026, 3, 28, 12, 0);
    setWall(now);
    const auto start = TimeText::nextAt(11 * 60, now);
    // Across the spring change, the next 11:00 is 22 hours away rather than 23.
    EXPECT_EQ((start - now).inHours(), 22.0);
    session->setTimer(timerAt(start, 0));

    session->update();
    ASSERT_FALSE(rig.state->keepAwakeCalls.empty());
    // The last keep-awake call was true, so the computer stays awake while the timer waits.
    EXPECT_TRUE(rig.state->keepAwakeCalls.back()) << "the computer is kept awake while the timer waits";

    setWall(start - juce::RelativeTime::milliseconds(1));
    session->update();
    EXPECT_EQ(session->getMode(), Mode::noTake);
    EXPECT_TRUE(session->getTimer().on);

    setWall(start);
    session->update();
    ASSERT_EQ(session->getMode(), Mode::recording) << session->getStatus();
    // The timer switches itself off once it has started, and the recording is marked as the
    // timer's own.
    EXPECT_FALSE(session->getTimer().on);
    EXPECT_TRUE(session->isTimerRecording());
    EXPECT_EQ(session->getStatus(), "The timer started recording. STOP ends it sooner.");
    EXPECT_FALSE(session->isStatusError());
    EXPECT_EQ(session->describeTimer(), "TIMER: recording until STOP");

    // A timer set again while the timed recording runs is named after it.
    session->setTimer(timerAt(TimeText::sameTimeTomorrow(start), 0));
    // A timer set again during the timed recording is described after the running one, and it does
    // not interrupt it.
    EXPECT_EQ(session->describeTimer(), "TIMER: recording until STOP; next REC at 11:00 tomorrow, until STOP");
    EXPECT_EQ(session->getMode(), Mode::recording);

    recordLevel(0.5, 0.25f);
    stop();
    EXPECT_FALSE(session->isTimerRecording());
    EXPECT_EQ(session->describeTimer(), "TIMER: REC at 11:00 tomorrow, until STOP");
}

TEST_F(SessionTimer, RecordsItsLengthThroughTheCaptureAndStops)
{
    setWall(local(2026, 5, 1, 23, 59, 59));
    session->setTimer(timerAt(local(2026, 5, 1, 23, 59, 59), 2.0));
    session->update();
    ASSERT_EQ(session->getMode(), Mode::recording) << session->getStatus();
    EXPECT_EQ(session->getStatus(), "The timer started recording for 00:02. STOP ends it sooner.");
    // The stop time is shown as hours and minutes: two seconds after 23:59:59 falls past midnight
    // and shows as 00:00.
    EXPECT_EQ(session->describeTimer(), "TIMER: recording, stops at 00:00") << "two seconds later is past midnight";

    recordLevel(1.5, 0.25f);
    rig.state->ms += 1500;
    session->update();
    EXPECT_EQ(session->getMode(), Mode::recording);
    EXPECT_TRUE(session->isTimerRecording());

    recordLevel(0.5, 0.25f);
    rig.state->ms += 500;
    session->update();
    expectEnded("the take holds its two seconds");
    ASSERT_NE(session->getTake(), nullptr);
    // Two seconds at 48000 Hz is 96000 frames; the upper bound allows up to 0.1 s more.
    EXPECT_GE(session->getTake()->getLength(), 96000);
    EXPECT_LT(session->getTake()->getLength(), 96000 + 4800);
    EXPECT_TRUE(session->getStatus().startsWith("Recorded 00:02.0")) << session->getStatus();
}

TEST_F(SessionTimer, APausedTimedRecordingStopsTenSecondsAfterItsLength)
{
    setWall(local(2026, 5, 1, 12, 0));
    ASSERT_NO_FATAL_FAILURE(startTimedRecording(2.0));
    recordLevel(0.5, 0.25f);
    session->pause();
    ASSERT_EQ(session->getMode(), Mode::recordingPaused);

    // Paused, the recording runs past its 2 s length until 10 s more have passed on the counter,
    // 12 s in all.
    expectStopAfterCounterSeconds(12.0, Mode::recordingPaused);
    expectEnded("length + 10 s of the millisecond counter");
    ASSERT_NE(session->getTake(), nullptr);
    // 0.5 s recorded before PAUSE is 24000 frames at 48000 Hz.
    EXPECT_EQ(session->getTake()->getLength(), 24000) << "what came before PAUSE";
}

TEST_F(SessionTimer, ATimedRecordingWaitingForSoundThatNeverComesStopsTenSecondsAfterItsLength)
{
    session->setAutoRecord(true);
    setWall(local(2026, 5, 1, 12, 0));
    ASSERT_NO_FATAL_FAILURE(startTimedRecording(2.0));
    ASSERT_TRUE(session->isWaitingForSound());
    // Silence at level 0 never ends the wait for sound.
    device->deliverLevel(1.0, 0.0f);

    expectStopAfterCounterSeconds(12.0, Mode::recording);
    // Nothing was captured while waiting, so the deck goes back to having no take.
    EXPECT_EQ(session->getMode(), Mode::noTake);
    EXPECT_EQ(session->getStatus(), "Nothing was recorded.");
}

TEST_F(SessionTimer, TheTimersRecordingKeepsNoStandbyPreRoll)
{
    setWall(local(2026, 5, 1, 12, 0));
    // alreadyRolling of 30 starts the standby capture on the next update, and that capture buffers
    // audio before REC.
    session->setAlreadyRolling(30.0);
    session->update();
    auto& recorder = SessionProbe::recorder(*session);
    ASSERT_TRUE(recorder.isThreadRunning()) << "the standby capture runs";
    device->deliverLevel(3.0, 0.25f);
    ASSERT_TRUE(eventually([&] { return recorder.bufferedSeconds.load() >= 3.0; }));

    ASSERT_NO_FATAL_FAILURE(startTimedRecording(0.0));
    EXPECT_EQ(device->opened.load(), 1) << "the standby capture is taken over";
    recordLevel(1.0, 0.5f);
    stop();

    const auto take = session->getTape().tracks[0].take;
    ASSERT_NE(take, nullptr);
    // 3 s were buffered at level 0.25 before the timer, but the take holds only the 1 s at 0.5
    // that came after it.
    ASSERT_EQ(take->getLength(), 48000) << "only what came after the timer's time";
    EXPECT_FLOAT_EQ(take->getSample(0, 0), 0.5f);
}

TEST_F(SessionTimer, ATimeThatComesWhileRecordingLeavesTheRecordingAlone)
{
    setWall(local(2026, 5, 1, 12, 0));
    session->record();
    ASSERT_EQ(session->getMode(), Mode::recording) << session->getStatus();
    recordLevel(0.5, 0.25f);
    session->setTimer(timerAt(local(2026, 5, 1, 12, 0, 30), 60.0));
    setWall(local(2026, 5, 1, 12, 0, 30));
    session->update();
    EXPECT_EQ(session->getMode(), Mode::recording);
    // The timer's time came during the user's own recording, so the timer switches off instead of
    // starting anything.
    EXPECT_FALSE(session->getTimer().on);
    EXPECT_FALSE(session->isTimerRecording());
    EXPECT_EQ(session->getStatus(),
              "The timer's time came while recording: the recording goes on, and the timer is off.");
    EXPECT_FALSE(session->isStatusError());
    EXPECT_EQ(session->describeTimer(), "");

    // Past the timer's length and its ten seconds: the recording is still the user's own.
    rig.state->ms += 71000;
    session->update();
    EXPECT_EQ(session->getMode(), Mode::recording);
    recordLevel(0.5, 0.25f);
    stop();
    ASSERT_NE(session->getTake(), nullptr);
    // 0.5 s before the timer's time and 0.5 s after make one take of 48000 frames.
    EXPECT_EQ(session->getTake()->getLength(), 48000) << "one take, before and after the timer's time";
}

TEST_F(SessionTimer, GivesUpAfterTenMinutesBusy)
{
    setWall(local(2026, 5, 1, 12, 0));
    session->setTimer(timerAt(local(2026, 5, 1, 12, 0), 0));
    // Shared with the job, which may look at it once more after the test's body has ended.
    auto release = std::make_shared<std::atomic<bool>>(false);
    // The job holds its own copy of the shared flag and loops until it is cancelled or released,
    // so the session stays busy.
    SessionProbe::startJob(*session, [release](const std::atomic<bool>& cancel) {
        while (! cancel.load() && ! release->load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });

    session->update();
    setWall(local(2026, 5, 1, 12, 10));
    session->update();
    // The timer still waits at exactly ten minutes after its start.
    EXPECT_TRUE(session->getTimer().on) << "exactly ten minutes still waits";
    EXPECT_EQ(session->getMode(), Mode::busy);

    // One millisecond past ten minutes, the timer gives up.
    setWall(local(2026, 5, 1, 12, 10) + juce::RelativeTime::milliseconds(1));
    session->update();
    EXPECT_FALSE(session->getTimer().on);
    // Giving up switches off the timer and reports an error; it does not cancel the running job.
    EXPECT_EQ(session->getMode(), Mode::busy) << "the job is left to finish";
    EXPECT_EQ(session->getStatus(),
              "The timer could not start recording: Wendloft was busy saving or loading for ten minutes.");
    EXPECT_TRUE(session->isStatusError());
    *release = true;
}
} // namespace
} // namespace wendloft::test
