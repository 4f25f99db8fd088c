// PLAY, PAUSE, STOP, going to a point, held winding, seeking and loops, stepped tick by tick
// on the test's clock with the player pulled by hand.
#include "session/ScriptedCapture.h"
#include "support/ScratchFolder.h"
#include "support/SessionHarness.h"
#include "support/TapeFixtures.h"

#include "io/TapeFile.h"
#include "model/TimeText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace wendloft::test
{
namespace
{
using Mode = Session::Mode;
using View = Session::View;

// Sample rate for the player and for every demo take, so one frame is 1/48 of a millisecond and
// frame counts convert to time exactly.
constexpr double transportRate = 48000.0;
// One second in frames at transportRate; for example 10 * second is 480000 frames, the length of
// the tape used by the wind-to-start sequence.
constexpr int64_t second = 48000;
// Frames per pumpPlayer pull; positions after pumping are multiples of it, for example 20 blocks
// reach frame 10240 from the top.
constexpr int transportBlock = 512;

// Each test gets a started session whose player is prepared at 48 kHz with 512-frame blocks; time
// moves only when the test advances rig.state->ms, and audio moves only when the test pumps
// blocks.
class SessionTransport : public SessionTest
{
protected:
    SessionTransport()
    {
        // startSession comes first because preparePlayer works on the session it creates.
        startSession();
        preparePlayer(*session, transportRate, transportBlock);
    }

    // One take of `frames` at 48 kHz on track 1 (at `offset` in the advanced view).
    void show(int64_t frames, View view = View::simple, int64_t offset = 0)
    {
        // The take is a constant level of 0.1, placed at `offset` on the tape, so the end of the
        // audio is offset + frames.
        session->showDemoTape(tapeWith({ clipOf(constantTake(transportRate, frames, 0.1f), offset) }, transportRate), "Take", view);
    }

    // Only the test clock moves; the session sees the new time the next time it reads the clock,
    // for example in update() or getTapeSpeed().
    void later(double ms) { rig.state->ms += ms; }

    // Pulls two blocks: play is heard from `frame` (the player may spend the first on a fade).
    void expectStartedAt(int64_t frame)
    {
        // Two blocks are pulled so that one can be lost to a fade-in and play is still heard.
        pumpPlayer(*session, 2, transportBlock);
        const int64_t at = session->getPosition();
        // Starting at 12000, the position is either 12512, when the first block went to a fade, or
        // 13024, when both blocks played.
        EXPECT_TRUE(at == frame + transportBlock || at == frame + 2 * transportBlock) << at << " after starting at " << frame;
    }

    // Pulls blocks until play ends (or `most` blocks), then runs the tick that sees it.
    void playOut(int most = 2000)
    {
        // The loop ends as soon as the player's playing flag drops; the cap of 2000 blocks
        // (1024000 frames, about 21 s) keeps a loop that never ends from hanging the test.
        for (int i = 0; i < most && session->getPlayer().playing.load(); ++i)
            pumpPlayer(*session, 1, transportBlock);
        // Two more blocks let the player settle at the end, and the update tick is what lets the
        // session see that play ended and change its mode.
        pumpPlayer(*session, 2, transportBlock);
        session->update();
    }
};

// Declared ahead so that Step's action can take a TransportSequence& before the class is defined.
class TransportSequence;

// Where the player has got to after a restart is its own affair (a fade may come first).
constexpr int64_t notChecked = -1;
// Both markers are negative, so run() never mistakes them for a frame; sameAsBefore compares with
// the position recorded after the step before.
constexpr int64_t sameAsBefore = -2;

// One step of a transport sequence: what happens, then one update tick, then what the deck shows.
struct Step
{
    // Label added to the scoped trace, so a failure names the sequence and the step.
    std::string what;
    // Runs before the update tick; it may press a button, advance the clock or pump blocks.
    std::function<void(TransportSequence&)> act;
    // Mode expected after that tick.
    Mode mode;
    int64_t position; // notChecked, sameAsBefore or the frame
    // Left empty, the status is not checked.
    std::string status = {};
};

// One scenario: the take shown before its steps (`frames` long at `offset`, in `view`) and the
// steps that run against it in order.
struct Sequence
{
    std::string name;
    View view;
    int64_t frames;
    int64_t offset;
    std::vector<Step> steps;
};

class TransportSequence : public SessionTransport
{
public:
    // Each step runs its action, then one update(), then its checks. `before` starts at 0, so a
    // first step marked sameAsBefore expects frame 0.
    void run(const Sequence& sequence)
    {
        show(sequence.frames, sequence.view, sequence.offset);
        int64_t before = 0;
        for (const auto& step : sequence.steps)
        {
            SCOPED_TRACE(sequence.name + ": " + step.what);
            step.act(*this);
            session->update();
            EXPECT_EQ(session->getMode(), step.mode);
            // Only a real frame (zero or above) is compared; both markers fall through here.
            if (step.position >= 0)
            {
                EXPECT_EQ(session->getPosition(), step.position);
            }
            // Compares with the position left by the previous step, whether that step checked its
            // own position or not.
            if (step.position == sameAsBefore)
            {
                EXPECT_EQ(session->getPosition(), before);
            }
            // Recorded after every step, including unchecked ones, so sameAsBefore always refers
            // to the step just before.
            before = session->getPosition();
            if (! step.status.empty())
            {
                EXPECT_EQ(session->getStatus().toStdString(), step.status);
            }
        }
    }
    // These public forwards let the free helper functions below reach the session, the clock and
    // the player from inside their lambdas.
    Session& deck() { return *session; }
    void later(double ms) { SessionTransport::later(ms); }
    void pump(int blocks) { pumpPlayer(*session, blocks, transportBlock); }
    void playOut() { SessionTransport::playOut(); }
};

// Wraps a plain Session command as a step action; the lambda owns its moved-in copy of `f`, so the
// table can outlive the temporary.
std::function<void(TransportSequence&)> act(std::function<void(Session&)> f)
{
    return [f = std::move(f)](TransportSequence& t) { f(t.deck()); };
}
// Time passes on the test's clock, then a command.
std::function<void(TransportSequence&)> laterThen(double ms, std::function<void(Session&)> f)
{
    // The clock moves before the command, so the command sees the later time; "FF up at 200 ms" is
    // a release 100 ms after the previous step.
    return [ms, f = std::move(f)](TransportSequence& t) {
        t.later(ms);
        f(t.deck());
    };
}
// A step that only lets time pass; the tick that run() adds after it is what sees the new time.
std::function<void(TransportSequence&)> wait(double ms)
{
    return [ms](TransportSequence& t) { t.later(ms); };
}
// Pumps audio blocks without touching the clock.
std::function<void(TransportSequence&)> pump(int blocks)
{
    return [blocks](TransportSequence& t) { t.pump(blocks); };
}
// Plays to the end, with the extra blocks and tick that playOut adds.
std::function<void(TransportSequence&)> playOut()
{
    return [](TransportSequence& t) { t.playOut(); };
}

// Status expected when LOOP is switched on with no selection to loop.
const std::string loopHint = "LOOP plays a selection round and round: drag across the tape to choose one.";

// 4x at the press rising to 16x over 1.5 s, frames of 48 kHz per ms.
constexpr int64_t firstTenthOfFf = 23040;         // 100 ms at 4.8x
// The three constants hold these frame counts: 100 ms averaging 4.8x is 100 × 4.8 × 48 = 23040
// frames; 1400 ms at 16x is 1400 × 16 × 48 = 1075200 frames.
constexpr int64_t toFullSpeed = 1400 * 16 * 48;   // 1.4 s more at 16x
// 1500 ms at 16x is 1500 × 16 × 48 = 1152000 frames, so by 3 s a held FF has reached 23040 +
// 1075200 + 1152000 = 2250240 frames.
constexpr int64_t atFullSpeed = 1500 * 16 * 48;   // 1.5 s more at 16x
// An animated jump over 10 s of audio.
const double tenSecondWind = 250.0 + 110.0 * std::log2(11.0);

// Built once on first call and returned by reference, so the StepByStep test walks the same table
// on every run.
const std::vector<Sequence>& sequences()
{
    // The wind to the start over 10 s lasts 250 + 110 × log2(11), about 630.5 ms. The first half,
    // about 315.25 ms, expects 5 s. Waiting half minus 0.1 ms keeps it winding, and 0.1001 ms more
    // passes the end, so it stops at frame 0. The tap steps expect that a FF released at 200 ms
    // lands on 5 s and a REW released at 249 ms lands on 0.
    static const std::vector<Sequence> table {
        { "play runs to the end and the cursor stays there",
          View::simple,
          second,
          0,
          {
              { "PLAY", act([](Session& s) { s.play(); }), Mode::playing, notChecked },
              { "20 blocks", pump(20), Mode::playing, 20 * transportBlock },
              { "play reaches the end", playOut(), Mode::stopped, second },
              { "a tick later nothing moves", wait(100), Mode::stopped, second },
              { "PLAY at the end starts again from the top", act([](Session& s) { s.play(); }), Mode::playing, notChecked },
              { "10 blocks", pump(10), Mode::playing, notChecked },
          } },
        { "pause holds the place and PAUSE again goes on from it",
          View::simple,
          second,
          0,
          {
              { "PLAY", act([](Session& s) { s.play(); }), Mode::playing, notChecked },
              { "10 blocks", pump(10), Mode::playing, notChecked },
              { "PAUSE", act([](Session& s) { s.pause(); }), Mode::paused, sameAsBefore },
              { "time passes", wait(500), Mode::paused, sameAsBefore },
              { "PAUSE again", act([](Session& s) { s.pause(); }), Mode::playing, notChecked },
              { "10 blocks", pump(10), Mode::playing, notChecked },
              { "STOP", act([](Session& s) { s.stop(); }), Mode::stopped, sameAsBefore },
              { "a tick later", wait(100), Mode::stopped, sameAsBefore },
          } },
        { "going to the start winds with a smooth start and stop",
          View::simple,
          10 * second,
          0,
          {
              { "click at the end", act([](Session& s) { s.setPosition(10 * second); }), Mode::stopped, 10 * second },
              { "to the start: 630.5 ms for 10 s", act([](Session& s) { s.goToStart(); }), Mode::winding, 10 * second },
              { "halfway through", wait(tenSecondWind / 2), Mode::winding, 5 * second },
              { "just before the end", wait(tenSecondWind / 2 - 0.1), Mode::winding, notChecked },
              { "the animation is over", wait(0.1001), Mode::stopped, 0 },
              { "pressed again at frame 0", act([](Session& s) { s.goToStart(); }), Mode::stopped, 0 },
          } },
        { "start and end of audio that begins later on the tape",
          View::advanced,
          second,
          second,
          {
              { "click inside", act([](Session& s) { s.setPosition(second + second / 2); }), Mode::stopped,
                second + second / 2 },
              { "to the start of the audio", act([](Session& s) { s.goToStart(); }), Mode::winding, notChecked },
              { "over", wait(1000), Mode::stopped, second },
              { "again: to the start of the tape", act([](Session& s) { s.goToStart(); }), Mode::winding, notChecked },
              { "over", wait(1000), Mode::stopped, 0 },
              { "to the end", act([](Session& s) { s.goToEnd(); }), Mode::winding, notChecked },
              { "over", wait(1000), Mode::stopped, 2 * second },
          } },
        { "held FF rises from 4x to 16x and stays there",
          View::simple,
          60 * second,
          0,
          {
              { "FF down", act([](Session& s) { s.startWinding(+1); }), Mode::winding, 0 },
              { "100 ms at 4.8x", wait(100), Mode::winding, firstTenthOfFf },
              { "at 1.5 s: 16x", wait(1400), Mode::winding, firstTenthOfFf + toFullSpeed },
              { "at 3 s: still 16x", wait(1500), Mode::winding, firstTenthOfFf + toFullSpeed + atFullSpeed },
              { "FF up: where the reels stopped", act([](Session& s) { s.stopWinding(); }), Mode::stopped,
                firstTenthOfFf + toFullSpeed + atFullSpeed },
          } },
        { "a tap moves five seconds",
          View::simple,
          60 * second,
          0,
          {
              { "FF down", act([](Session& s) { s.startWinding(+1); }), Mode::winding, 0 },
              { "100 ms", wait(100), Mode::winding, firstTenthOfFf },
              { "FF up at 200 ms", laterThen(100, [](Session& s) { s.stopWinding(); }), Mode::stopped, 5 * second },
              { "REW down", act([](Session& s) { s.startWinding(-1); }), Mode::winding, 5 * second },
              { "REW up at 249 ms", laterThen(249, [](Session& s) { s.stopWinding(); }), Mode::stopped, 0 },
              { "REW down at 0", act([](Session& s) { s.startWinding(-1); }), Mode::winding, 0 },
              { "a tap at 0 stays at 0", laterThen(50, [](Session& s) { s.stopWinding(); }), Mode::stopped, 0 },
          } },
        { "held winding never passes the end or frame 0",
          View::simple,
          second,
          0,
          {
              { "FF down", act([](Session& s) { s.startWinding(+1); }), Mode::winding, 0 },
              { "3 s", wait(3000), Mode::winding, second },
              { "FF up", act([](Session& s) { s.stopWinding(); }), Mode::stopped, second },
              { "REW down", act([](Session& s) { s.startWinding(-1); }), Mode::winding, second },
              { "3 s", wait(3000), Mode::winding, 0 },
              { "STOP while winding", act([](Session& s) { s.stop(); }), Mode::stopped, 0 },
          } },
        { "FF during playback resumes PLAY when let go",
          View::simple,
          60 * second,
          0,
          {
              { "PLAY", act([](Session& s) { s.play(); }), Mode::playing, notChecked },
              { "10 blocks", pump(10), Mode::playing, notChecked },
              { "FF down", act([](Session& s) { s.startWinding(+1); }), Mode::winding, sameAsBefore },
              { "1 s", wait(1000), Mode::winding, notChecked },
              { "FF up", act([](Session& s) { s.stopWinding(); }), Mode::playing, notChecked },
          } },
        { "LOOP turns on and off while the selection plays",
          View::simple,
          second,
          0,
          {
              { "select 10000..20000", act([](Session& s) { s.setSelection({ 10000, 20000 }); }), Mode::stopped, 0 },
              { "PLAY plays the selection once", act([](Session& s) { s.play(); }), Mode::playing, notChecked },
              { "LOOP on while playing", act([](Session& s) { s.setLoop(true); }), Mode::playing, notChecked },
              { "more than the whole take later it still plays", pump(100), Mode::playing, notChecked },
              { "LOOP off while playing", act([](Session& s) { s.setLoop(false); }), Mode::playing, notChecked },
              { "play ends with the selection", playOut(), Mode::stopped, 20000 },
              { "LOOP on, then PLAY repeats", act([](Session& s) {
                    // LOOP goes on in the same action as PLAY, so the single tick after it must
                    // already see looping play.
                    s.setLoop(true);
                    s.play();
                }),
                Mode::playing, notChecked },
              { "more than the whole take later", pump(100), Mode::playing, notChecked },
              { "STOP", act([](Session& s) { s.stop(); }), Mode::stopped, notChecked },
          } },
        { "LOOP without a selection plays to the end once",
          View::simple,
          second,
          0,
          {
              { "LOOP on", act([](Session& s) { s.setLoop(true); }), Mode::stopped, 0, loopHint },
              { "PLAY", act([](Session& s) { s.play(); }), Mode::playing, notChecked },
              { "play reaches the end", playOut(), Mode::stopped, second },
              { "LOOP off", act([](Session& s) { s.setLoop(false); }), Mode::stopped, second },
          } },
        { "seeking while playing stops at the end frame",
          View::simple,
          second,
          0,
          {
              { "PLAY", act([](Session& s) { s.play(); }), Mode::playing, notChecked },
              { "10 blocks", pump(10), Mode::playing, notChecked },
              { "5 s on", act([](Session& s) { s.seekBySeconds(5.0); }), Mode::stopped, second },
              { "5 s back while stopped", act([](Session& s) { s.seekBySeconds(-5.0); }), Mode::stopped, 0 },
              { "not a number", act([](Session& s) { s.seekBySeconds(std::nan("")); }), Mode::stopped, 0 },
          } },
    };
    // Every sequence is a separate run in one test, sharing one fixture session.
    return table;
}

// Sequences share one session: each shows its own take, and stop plus update between them brings
// the deck back to stopped before the next.
TEST_F(TransportSequence, StepByStep)
{
    for (const auto& sequence : sequences())
    {
        run(sequence);
        // Stopping here keeps a sequence that ends while playing, winding or looping from leaking
        // into the next.
        session->stop();
        session->update();
    }
}

// The expectations follow 250 + 110 × log2(1 + seconds) ms: 1 s gives 360 ms. For 60 s the case
// expects 900 ms, under the formula's roughly 902 ms, so long jumps are held to 0.9 s. For a 1 ms
// jump the wind lasts just over 250 ms.
TEST_F(SessionTransport, WindToLastsByDistanceWithinQuarterSecondAndNinetenthsSecond)
{
    struct Case
    {
        double seconds;
        double ms;
    };
    const Case cases[] = { { 1.0, 360.0 }, { 10.0, 250.0 + 110.0 * std::log2(11.0) }, { 60.0, 900.0 },
                           { 0.001, 250.0 + 110.0 * std::log2(1.001) } };
    show(70 * second);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.seconds);
        session->setPosition(0);
        // Moves the clock to a whole millisecond at least a second past the previous case, so each
        // wind starts on a fresh, round time.
        rig.state->ms = std::ceil(rig.state->ms) + 1000.0;
        // For example, 0.001 s rounds to 48 frames and 10 s to 480000.
        const auto target = (int64_t) std::llround(c.seconds * transportRate);
        session->windTo(target);
        ASSERT_EQ(session->getMode(), Mode::winding);
        // 0.01 ms before the expected end the deck must still be winding.
        later(c.ms - 0.01);
        session->update();
        EXPECT_EQ(session->getMode(), Mode::winding);
        // Now 0.0001 ms past the expected end: the wind must be over and land exactly on the
        // target.
        later(0.0101);
        session->update();
        EXPECT_EQ(session->getMode(), Mode::stopped);
        EXPECT_EQ(session->getPosition(), target);
    }

    // After 50 ms of a wind towards 1234 the reels are part way, somewhere above frame 0.
    session->windTo(1234);
    later(50);
    session->update();
    // Asking to wind to the frame the reels are already at must not start another wind.
    session->windTo(session->getPosition());
    EXPECT_EQ(session->getMode(), Mode::stopped) << "a jump to where the reels are only moves the cursor";
    EXPECT_GT(session->getPosition(), 0);
}

// Reel speed is read straight after moving the clock with no update, so getTapeSpeed works out the
// held speed from the time itself. The values rise linearly from 4 to 16 over 1.5 s: at 750 ms the
// speed is 4 + 12 × 0.5 = 10.
TEST_F(SessionTransport, ReelSpeedFollowsTheMode)
{
    show(60 * second);
    EXPECT_EQ(session->getTapeSpeed(), 0.0f);
    session->startWinding(-1);
    EXPECT_FLOAT_EQ(session->getTapeSpeed(), -4.0f);
    later(750);
    EXPECT_FLOAT_EQ(session->getTapeSpeed(), -10.0f);
    later(5000);
    EXPECT_FLOAT_EQ(session->getTapeSpeed(), -16.0f);
    session->stopWinding();
    // An animated jump moves at a steady 14x, with the sign giving the direction.
    session->windTo(10 * second);
    EXPECT_FLOAT_EQ(session->getTapeSpeed(), 14.0f);
    // A full second outlasts any jump, whose longest is 900 ms, so this tick ends the wind.
    later(1000);
    session->update();
    session->windTo(0);
    EXPECT_FLOAT_EQ(session->getTapeSpeed(), -14.0f);
    later(1000);
    session->update();
    session->play();
    EXPECT_FLOAT_EQ(session->getTapeSpeed(), 1.0f);
    session->pause();
    EXPECT_FLOAT_EQ(session->getTapeSpeed(), 0.0f);
}

// All three cases end at the selection's end frame, 20000; only the first frame heard depends on
// where the cursor was.
TEST_F(SessionTransport, PlayWithASelectionPlaysOnlyTheSelection)
{
    struct Case
    {
        const char* what;
        int64_t cursor;
        int64_t firstFrame;
    };
    const Case cases[] = { { "cursor inside starts there", 12000, 12000 },
                           { "cursor before starts at the selection", 1000, 10000 },
                           { "cursor at the selection's end starts at its start", 20000, 10000 } };
    show(second);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        session->setPosition(c.cursor);
        SessionProbe::setSelection(*session, { 10000, 20000 });
        session->play();
        expectStartedAt(c.firstFrame);
        // Runs the blocks and the tick that see play end, so the mode checked next is the settled
        // one.
        playOut();
        EXPECT_EQ(session->getMode(), Mode::stopped);
        EXPECT_EQ(session->getPosition(), 20000) << "play ends with the selection";
    }
}

// The selection from 1000 to 2000 lies behind the cursor; return-to-cursor play must start at
// 24000 regardless, twice over.
TEST_F(SessionTransport, ReturnToCursorStartsAtTheChosenPointAndIgnoresTheSelection)
{
    show(second);
    SessionProbe::setPlayMode(*session, Session::PlayMode::returnToCursor, false);
    session->setPosition(24000);
    SessionProbe::setSelection(*session, { 1000, 2000 });
    for (int round = 0; round < 2; ++round)
    {
        session->play();
        expectStartedAt(24000);
        pumpPlayer(*session, 10, transportBlock);
        const int64_t reached = session->getPosition();
        // Ten blocks pulled, with up to two allowed for starting, so play must be past 24000 + 8 ×
        // 512 = 28096.
        EXPECT_GT(reached, 24000 + 8 * transportBlock);
        session->stop();
        // STOP keeps the cursor where play reached, yet the next round starts at 24000 again, so
        // the return point is held apart from the cursor.
        EXPECT_EQ(session->getPosition(), reached) << "STOP leaves the cursor where play was";
    }

    // Frame `second` is the end of the 1 s take, so there is nothing to play from there.
    session->setPosition(second); // the return point past the audio: PLAY starts at its start
    session->play();
    expectStartedAt(0);
}

// 384 frames is 8 ms at 48 kHz. The expectations put the smallest repeating loop at 385 frames: a
// shorter selection plays once and stops at its end.
TEST_F(SessionTransport, ALoopOf384FramesPlaysOnceAndOf385Repeats)
{
    struct Case
    {
        int64_t length;
        bool repeats;
    };
    show(second);
    for (const Case c : { Case { 384, false }, Case { 385, true } })
    {
        SCOPED_TRACE(c.length);
        session->setPosition(0);
        SessionProbe::setSelection(*session, { 1000, 1000 + c.length });
        SessionProbe::setPlayMode(*session, Session::PlayMode::loopSelection, true);
        session->play();
        // 40 blocks are 20480 frames, far past the loop's end at 1384 or 1385, so a loop that did
        // not repeat has long since ended.
        pumpPlayer(*session, 40, transportBlock);
        session->update();
        if (c.repeats)
        {
            // A repeating loop is still playing, inside 1000 up to, but not including, 1000 +
            // length.
            EXPECT_EQ(session->getMode(), Mode::playing);
            EXPECT_GE(session->getPosition(), 1000);
            EXPECT_LT(session->getPosition(), 1000 + c.length);
        }
        else
        {
            EXPECT_EQ(session->getMode(), Mode::stopped);
            EXPECT_EQ(session->getPosition(), 1000 + c.length);
        }
        session->stop();
    }
}

// Only turning LOOP on with no selection changes the hint, to loopHint; in every other case the
// returnToCursor hint set just before stays.
TEST_F(SessionTransport, LoopSetsThePlayModeAndAsksForASelectionWhenThereIsNone)
{
    const std::string returnHint =
        "PLAY returns to the last cursor point. Click the ruler or waveform to move that point.";
    struct Case
    {
        const char* what;
        bool on;
        juce::Range<int64_t> selection;
        Session::PlayMode playMode;
        std::string status; // the hint shown afterwards
    };
    const Case cases[] = {
        { "on without a selection", true, {}, Session::PlayMode::loopSelection, loopHint },
        { "on with a selection", true, { 1000, 2000 }, Session::PlayMode::loopSelection, returnHint },
        { "off without a selection", false, {}, Session::PlayMode::normal, returnHint },
        { "off with a selection", false, { 1000, 2000 }, Session::PlayMode::normal, returnHint },
    };
    show(second);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        session->setSelection(c.selection);
        // Sets a known hint first, so the check after setLoop shows whether it replaced the status
        // or left it.
        session->setPlayMode(Session::PlayMode::returnToCursor); // a hint of its own to be replaced, or kept
        ASSERT_EQ(session->getStatus().toStdString(), returnHint);
        session->setLoop(c.on);
        // LOOP on always means loopSelection and LOOP off always means normal, whatever mode was
        // set before.
        EXPECT_EQ(session->getPlayMode(), c.playMode);
        EXPECT_EQ(session->isLoopOn(), c.on);
        EXPECT_EQ(session->getStatus().toStdString(), c.status);
        EXPECT_FALSE(session->isStatusError());
    }
}

// Four blocks reach frame 2048. Moving the cursor to 30000, past the selection's end at 24000,
// must not jump play: the next block lands on 5 × 512 = 2560. The moved point shows up later as
// the return point.
TEST_F(SessionTransport, SetPositionWhilePlayingPastTheEndOnlyMovesTheReturnPoint)
{
    show(second);
    SessionProbe::setSelection(*session, { 0, 24000 });
    session->play();
    pumpPlayer(*session, 4, transportBlock);
    session->setPosition(30000);
    pumpPlayer(*session, 1, transportBlock);
    EXPECT_EQ(session->getPosition(), 5 * transportBlock) << "no jump past the end";

    SessionProbe::setSelection(*session, {});
    SessionProbe::setPlayMode(*session, Session::PlayMode::returnToCursor, false);
    // With no selection and return-to-cursor set, the next PLAY starts from the point set while
    // playing.
    session->stop();
    session->play();
    expectStartedAt(30000);
}

// With reverb on the track, the end of the tape lies past the take by the reverb's tail, and going
// to the end while playing jumps there at once.
TEST_F(SessionTransport, GoToEndWhilePlayingStopsAtTheEndWithTheReverbTail)
{
    auto tape = tapeWith({ clipOf(constantTake(transportRate, second, 0.1f)) }, transportRate);
    tape.tracks[0].mix.reverb.mix = 0.5f;
    session->showDemoTape(tape, "Take", View::simple);
    // The tail is worked out from the tape as the deck holds it, the same mix the session uses.
    const int64_t tail = session->getTape().tracks[0].mix.reverb.tailFrames(transportRate);
    ASSERT_GT(tail, 0);

    session->play();
    pumpPlayer(*session, 2, transportBlock);
    session->goToEnd();
    EXPECT_EQ(session->getMode(), Mode::stopped) << "no winding";
    EXPECT_EQ(session->getPosition(), second + tail);
}

// With no take loaded, every transport command is ignored and the deck stays in noTake at frame 0.
// With a take and a background job running, the commands are ignored as busy until STOP.
TEST_F(SessionTransport, NothingMovesWithoutAudioOrWhileBusy)
{
    session->play();
    session->goToEnd();
    session->startWinding(1);
    session->setPosition(100);
    session->seekBySeconds(1.0);
    EXPECT_EQ(session->getMode(), Mode::noTake);
    EXPECT_EQ(session->getPosition(), 0);

    show(second);
    std::atomic<bool> cancelSeen { false };
    // The job polls its cancel flag every millisecond and records that it saw it.
    SessionProbe::startJob(*session, [&](const std::atomic<bool>& cancel) {
        while (! cancel.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        cancelSeen = true;
    });
    session->play();
    session->goToEnd();
    session->seekBySeconds(0.5);
    EXPECT_EQ(session->getMode(), Mode::busy);
    EXPECT_EQ(session->getPosition(), 0);
    // STOP is the one command that acts while busy: it cancels the job.
    session->stop();
    // Waits up to about 5 s for the job's thread to notice the cancel.
    for (int i = 0; i < 5000 && ! cancelSeen.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(cancelSeen.load()) << "STOP cancels the background job";
}

// -- STOP while a sound file or a tape is read ---------------------------------------------------

// A 16-bit stereo 48 kHz WAV of `frames` frames of silence. The samples are a hole in the file,
// so even a long one is made at once and takes no disk space.
juce::File silentWav(const juce::File& file, int64_t frames)
{
    // Four bytes a frame: two channels of 16-bit samples. The hour-long file is 172800000 frames,
    // or 691200000 bytes, which fits in 32 bits.
    const auto dataBytes = (uint32_t) (frames * 4);
    juce::MemoryOutputStream wavHeader;
    wavHeader.write("RIFF", 4);
    // RIFF size counts everything after its own 8 bytes: the 36 remaining header bytes plus the
    // data.
    wavHeader.writeInt((int) (36 + dataBytes));
    wavHeader.write("WAVEfmt ", 8);
    // Length of the fmt chunk for plain PCM.
    wavHeader.writeInt(16);
    wavHeader.writeShort(1); // PCM
    // Channel count: stereo.
    wavHeader.writeShort(2);
    wavHeader.writeInt((int) transportRate);
    // Bytes per second: 48000 × 4 = 192000.
    wavHeader.writeInt((int) transportRate * 4);
    // Bytes per frame, for both channels together.
    wavHeader.writeShort(4);
    wavHeader.writeShort(16);
    wavHeader.write("data", 4);
    // Size of the data chunk, which the resize below makes real.
    wavHeader.writeInt((int) dataBytes);
    // Writes only the 44-byte header; the samples come from the resize.
    EXPECT_TRUE(file.replaceWithData(wavHeader.getData(), wavHeader.getDataSize()));
    // Growing the file fills the new bytes with zeros, which read as 16-bit silence.
    std::filesystem::resize_file(file.getFullPathName().toStdString(), wavHeader.getDataSize() + dataBytes);
    return file;
}

// Gives each test a scratch folder for the WAV and tape files it writes, and a way to tick until a
// load has ended.
class TransportWhileReading : public SessionTransport
{
protected:
    // Ticks as the Session's timer would until the reading thread is done and the Session
    // has left `loading`.
    void tickWhileLoading()
    {
        // Calls update() the way the Session's timer would, until the mode leaves loading or
        // eventually() gives up at the limit passed to it.
        const bool left = eventually(
            [this] {
                session->update();
                return session->getMode() != Mode::loading;
            },
            20000);
        // On failure, the session's status is printed to show where the load stuck.
        ASSERT_TRUE(left) << session->getStatus();
    }

    ScratchFolder scratch;
};

TEST_F(TransportWhileReading, StopDuringALoadKeepsWhatWasReadAndTheNextLoadIsWhole)
{
    // One hour of frames (172800000), so STOP comes long before reading could finish.
    constexpr int64_t longFrames = 60 * 60 * second; // far more than is read before STOP
    const auto longFile = silentWav(scratch.file("Long.wav"), longFrames);
    const auto shortFile = silentWav(scratch.file("Short.wav"), second / 2);
    for (const View view : { View::simple, View::advanced })
    {
        SCOPED_TRACE(view == View::simple ? "simple view" : "advanced view");
        show(second, view);
        // Copy of the tape before the load, for the UNDO check.
        const auto before = session->getTape();
        // Only in the advanced view does the status name the track the file went onto.
        const juce::String onto = view == View::advanced ? " onto " + before.tracks[0].name : juce::String();

        session->loadFile(longFile);
        ASSERT_EQ(session->getMode(), Mode::loading);
        // The take pointer changing is the sign that the file was opened and its take placed on
        // the tape.
        ASSERT_TRUE(eventually([&] {
            session->update();
            return session->getTape().tracks[0].take != before.tracks[0].take;
        })) << "the file was opened and its take put on the tape";
        const auto take = session->getTape().tracks[0].take;
        ASSERT_NE(take, nullptr);
        // Waits for the first frames to arrive, so that STOP comes in the middle of reading.
        ASSERT_TRUE(eventually([&] { return take->getLength() > 0; })) << "the reading has begun";
        session->stop();

        // The take keeps its partial length, and the trim end is set to it.
        const int64_t kept = take->getLength();
        EXPECT_LT(kept, longFrames) << "STOP ended the reading";
        EXPECT_EQ(session->getMode(), Mode::stopped);
        EXPECT_EQ(session->getTape().tracks[0].take, take);
        EXPECT_EQ(session->getTape().tracks[0].edit.trimOut, kept) << "the part read so far is the take";
        // For example, 0.5 s is shown as 00:00.5, as the short load checks below.
        const auto loaded =
            "Loaded Long.wav" + onto + ": " + formatTime((double) kept / transportRate, true) + ", 48 kHz stereo.";
        EXPECT_EQ(session->getStatus().toStdString(), loaded.toStdString());
        EXPECT_FALSE(session->isStatusError());
        // Extra ticks must not let any reading carry on after STOP.
        for (int i = 0; i < 3; ++i)
            session->update();
        EXPECT_EQ(take->getLength(), kept) << "nothing more is read after STOP";
        EXPECT_EQ(session->getMode(), Mode::stopped);

        // One UNDO removes the partial load as a whole.
        session->undo();
        EXPECT_TRUE(session->getTape() == before) << "UNDO brings back the take from before the load";

        // A load after a stopped one reads the whole file: 24000 frames.
        session->loadFile(shortFile);
        tickWhileLoading();
        EXPECT_EQ(session->getMode(), Mode::stopped);
        const auto loadedShort = "Loaded Short.wav" + onto + ": 00:00.5, 48 kHz stereo.";
        EXPECT_EQ(session->getStatus().toStdString(), loadedShort.toStdString());
        ASSERT_NE(session->getTape().tracks[0].take, nullptr);
        EXPECT_EQ(session->getTape().tracks[0].take->getLength(), second / 2);
        EXPECT_EQ(session->getTape().tracks[0].edit.trimOut, second / 2);
    }
}

// The loader opens the file on its own thread; STOP before the Session has put its take on
// the tape leaves the tape and the undo history as they were.
TEST_F(TransportWhileReading, StopWhileALoadIsOpeningLeavesTheTapeAsItWas)
{
    // STOP comes straight after loadFile, while the file is still being opened.
    const auto file = silentWav(scratch.file("Opening.wav"), 10 * second);
    show(second);
    const auto before = session->getTape();
    const bool couldUndo = session->canUndo();

    session->loadFile(file);
    ASSERT_EQ(session->getMode(), Mode::loading);
    session->stop();
    EXPECT_EQ(session->getMode(), Mode::stopped);
    // Nothing reached the tape, so the status says so rather than reporting a load.
    EXPECT_EQ(session->getStatus(), "Nothing was read from Opening.wav.");
    for (int i = 0; i < 3; ++i)
        session->update();
    EXPECT_TRUE(session->getTape() == before);
    // Unchanged undo history: the stopped opening left no entry to undo.
    EXPECT_EQ(session->canUndo(), couldUndo);

    // The same file loads in full afterwards, 480000 frames.
    session->loadFile(file);
    tickWhileLoading();
    ASSERT_NE(session->getTape().tracks[0].take, nullptr);
    EXPECT_EQ(session->getTape().tracks[0].take->getLength(), 10 * second) << "the next load is whole";
}

TEST_F(TransportWhileReading, StopWhileATapeOpensStopsOnlyTheOpeningAndTheNextLoadIsWhole)
{
    // TapeFile::save returns an empty string on success, as the assertion requires; the saved take
    // is 9600 frames (0.2 s).
    const auto tapeFile = scratch.file("Band.wendloft");
    ASSERT_EQ(TapeFile::save(tapeWith({ clipOf(constantTake(transportRate, 9600, 0.1f)) }, transportRate), tapeFile, {}), "");
    show(second);
    const auto before = session->getTape();

    // This reading waits for STOP before it reads, so STOP surely comes while it runs.
    SessionProbe::openTapeWith(*session, tapeFile, [tapeFile](TapeState& tape, const TapeFile::Progress& progress) {
        // Waits while progress(0.0) returns true, for up to 10000 tries of 1 ms; once STOP makes
        // it return false, TapeFile::load runs with that same progress callback.
        for (int i = 0; i < 10000 && progress(0.0); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return TapeFile::load(tapeFile, tape, progress);
    });
    ASSERT_EQ(session->getMode(), Mode::loading);
    // Pressed twice: the second STOP must change nothing, and the mode stays loading until a tick
    // sees the reading thread end.
    session->stop();
    session->stop();
    EXPECT_EQ(session->getMode(), Mode::loading) << "until the tick sees the reading end";
    EXPECT_TRUE(session->getTape() == before) << "the tape on the deck stays until an opened one is in";

    tickWhileLoading();
    EXPECT_EQ(session->getStatus().toStdString(), "Opening was cancelled.");
    EXPECT_FALSE(session->isStatusError());
    EXPECT_EQ(session->getMode(), Mode::stopped);
    EXPECT_TRUE(session->getTape() == before);
    // A cancelled opening does not become the deck's tape file.
    EXPECT_NE(session->getTapeFile(), tapeFile);

    // The same file opens in full when tried again, and opening a tape switches the deck to the
    // advanced view.
    session->openTape(tapeFile);
    ASSERT_EQ(session->getMode(), Mode::loading);
    tickWhileLoading();
    EXPECT_EQ(session->getStatus().toStdString(), "Opened the tape Band.wendloft: 3 tracks.");
    EXPECT_FALSE(session->isStatusError());
    EXPECT_EQ(session->getMode(), Mode::stopped);
    EXPECT_EQ(session->getView(), View::advanced);
    EXPECT_EQ(session->getTapeFile(), tapeFile);
    ASSERT_NE(session->getTape().tracks[0].take, nullptr);
    EXPECT_EQ(session->getTape().tracks[0].take->getLength(), 9600);

    // After the opened tape the deck is in the advanced view, so the WAV goes onto Track 1 and the
    // status names it.
    session->loadFile(silentWav(scratch.file("Short.wav"), second / 2));
    ASSERT_EQ(session->getMode(), Mode::loading);
    tickWhileLoading();
    EXPECT_EQ(session->getMode(), Mode::stopped);
    EXPECT_EQ(session->getStatus().toStdString(), "Loaded Short.wav onto Track 1: 00:00.5, 48 kHz stereo.");
    EXPECT_EQ(session->getTape().tracks[0].take->getLength(), second / 2);
    EXPECT_EQ(session->getTape().tracks[0].edit.trimOut, second / 2);
}
} // namespace
} // namespace wendloft::test
