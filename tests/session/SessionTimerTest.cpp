// The record timer: its texts, when it fires on the test's clocks (across midnight and a
// daylight-saving change), and its give-up rule. The timers are placed directly: setting one
// through setTimer first asks for the input permission, which the recording code gives.
#include "support/SessionHarness.h"
#include "support/TapeFixtures.h"

#include "model/TimeText.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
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
    explicit ScopedTimeZone(const char* zone)
    {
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
    return { year, month - 1, day, hour, minute, second, 0, true };
}

Session::RecordTimer timerAt(juce::Time start, double seconds)
{
    return { true, start, seconds };
}

class SessionTimer : public SessionTest
{
protected:
    SessionTimer() : zone("Europe/Berlin") { startSession(); }

    void setWall(juce::Time t) { rig.state->wall = t; }
    void placeTimer(juce::Time start, double seconds) { SessionProbe::placeTimer(*session, timerAt(start, seconds)); }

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
        auto start = TimeText::nextAt(c.clock, c.now);
        for (int i = 0; i < c.daysLater; ++i)
            start = TimeText::sameTimeTomorrow(start);
        placeTimer(start, c.seconds);
        EXPECT_EQ(session->describeTimer().toStdString(), c.text);
    }

    session->setTimer({});
    EXPECT_EQ(session->describeTimer(), "");
    EXPECT_EQ(session->getStatus(), "The timer is off.");
}

TEST_F(SessionTimer, AYearAheadIsNotTomorrow)
{
    setWall(local(2026, 5, 1, 12, 0));
    placeTimer(local(2027, 5, 2, 9, 0), 0);
    EXPECT_EQ(session->describeTimer(), "TIMER: REC at 09:00 on 02 May, until STOP");
}

TEST_F(SessionTimer, FiresOverTheSpringChangeAtTheSetTimeAndHoldsTheComputerAwake)
{
    // Clocks go from 02:00 to 03:00 on 29 March 2026: 11:00 comes 22 hours after 12:00.
    const auto now = local(2026, 3, 28, 12, 0);
    setWall(now);
    const auto start = TimeText::nextAt(11 * 60, now);
    EXPECT_EQ((start - now).inHours(), 22.0);
    placeTimer(start, 0);

    session->update();
    ASSERT_FALSE(rig.state->keepAwakeCalls.empty());
    EXPECT_TRUE(rig.state->keepAwakeCalls.back()) << "the computer is kept awake while the timer waits";

    setWall(start - juce::RelativeTime::milliseconds(1));
    session->update();
    EXPECT_EQ(session->getMode(), Mode::noTake);
    EXPECT_TRUE(session->getTimer().on);

    setWall(start);
    session->update();
    EXPECT_FALSE(session->getTimer().on) << "the timer fires at exactly the set time";
}

TEST_F(SessionTimer, GivesUpAfterTenMinutesBusy)
{
    setWall(local(2026, 5, 1, 12, 0));
    placeTimer(local(2026, 5, 1, 12, 0), 0);
    std::atomic<bool> release { false };
    SessionProbe::startJob(*session, [&](const std::atomic<bool>& cancel) {
        while (! cancel.load() && ! release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });

    session->update();
    setWall(local(2026, 5, 1, 12, 10));
    session->update();
    EXPECT_TRUE(session->getTimer().on) << "exactly ten minutes still waits";
    EXPECT_EQ(session->getMode(), Mode::busy);

    setWall(local(2026, 5, 1, 12, 10) + juce::RelativeTime::milliseconds(1));
    session->update();
    EXPECT_FALSE(session->getTimer().on);
    EXPECT_EQ(session->getStatus(),
              "The timer could not start recording: Wendloft was busy saving or loading for ten minutes.");
    EXPECT_TRUE(session->isStatusError());
    release = true;
}
} // namespace
} // namespace wendloft::test
