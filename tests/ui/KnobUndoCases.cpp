/*
 * Plays scripted mouse gestures, pauses, undos and other commands on one knob, then checks the
 * undo history the knob's owner left. checkKnobUndoSteps takes each case from knobCases, gets a
 * fresh knob from the owner and records the starting tape. It feeds the steps to play, which moves
 * the shared clock nowMs, keeps the tapes an undo may return to, and runs the owner's tick after
 * every move. The check then compares the undo count, confirms the tape moved away from the
 * expected target, and confirms one undo lands exactly on it.
 */
#include "ui/KnobUndoCases.h"

#include "support/SessionHarness.h"
#include "ui/WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace wendloft::test
{
namespace
{
enum class Move
{
    click,        // button down and up, nothing moved
    doubleClick,  // the second press of a double-click: down, double-click, up
    drag,         // a drag to `value` (a knob position)
    wait,         // `value` milliseconds pass
    undo,
    anotherCommand,
};

// value is a knob position for drag, milliseconds for wait, and unused otherwise.
struct Step
{
    Move move;
    double value = 0.0;
};

// The tape one UNDO after the case goes back to.
enum class UndoesTo
{
    start,
    firstDrag,
    anotherCommand,
};

struct KnobCase
{
    const char* what;
    std::vector<Step> moves;
    // The expected number of undo steps once every move has been played.
    size_t steps;
    UndoesTo undoesTo;
};

Step dragTo(double position)
{
    return { Move::drag, position };
}

Step pause(double ms)
{
    return { Move::wait, ms };
}

std::vector<KnobCase> knobCases()
{
    const Step click { Move::click };
    const Step doubleClick { Move::doubleClick };
    const Step undo { Move::undo };
    const Step anotherCommand { Move::anotherCommand };
    // A drag, undo, drag leaves one step that undoes to the start, and a drag, command, drag
    // leaves three. Drags 500 ms apart join into one step, while drags 800 ms apart make two. The
    // knob starts off its default, so the double-click changes the tape.
    return {
        { "a double-click to the default after a click that moved nothing", { click, pause(150.0), doubleClick }, 1,
          UndoesTo::start },
        { "a drag 300 ms after a click that moved nothing", { click, pause(300.0), dragTo(0.9) }, 1, UndoesTo::start },
        { "a drag 200 ms after the last, with an undo in between",
          { dragTo(0.9), pause(100.0), undo, pause(100.0), dragTo(0.15) }, 1, UndoesTo::start },
        { "a drag 200 ms after the last, with another command in between",
          { dragTo(0.9), pause(100.0), anotherCommand, pause(100.0), dragTo(0.15) }, 3, UndoesTo::anotherCommand },
        { "two drags 500 ms apart", { dragTo(0.9), pause(500.0), dragTo(0.15) }, 1, UndoesTo::start },
        { "two drags 800 ms apart", { dragTo(0.9), pause(800.0), dragTo(0.15) }, 2, UndoesTo::firstDrag },
        { "a double-click 300 ms after a drag", { dragTo(0.9), pause(300.0), click, pause(150.0), doubleClick }, 1,
          UndoesTo::start },
    };
}

// A left-button event at (20, 20) on the knob; clicks is the click count, 2 for a double-click's
// second press.
juce::MouseEvent knobPress(ui::TapeKnob& knob, int clicks)
{
    const juce::Point<float> at { 20.0f, 20.0f };
    return mouseEvent(knob, at, at, juce::ModifierKeys::leftButtonModifier, clicks);
}

// The tapes a case's UNDO may go back to, as the case passes them.
struct Tapes
{
    TapeState start, firstDrag, anotherCommand;
    // Set by the first drag, so only that drag's tape is kept as firstDrag.
    bool dragged = false;

    const TapeState& of(UndoesTo which) const
    {
        return which == UndoesTo::start ? start : which == UndoesTo::firstDrag ? firstDrag : anotherCommand;
    }
};

// The owner's clock reads nowMs by reference, so a wait step is the only thing that moves time.
void play(const Step& step, ui::TapeKnob& knob, Session& session, double& nowMs, const KnobOwnerUnderTest& owner,
          Tapes& tapes)
{
    switch (step.move)
    {
        case Move::click:
            knob.mouseDown(knobPress(knob, 1));
            knob.mouseUp(knobPress(knob, 1));
            break;
        case Move::doubleClick:
            knob.mouseDown(knobPress(knob, 2));
            knob.mouseDoubleClick(knobPress(knob, 2));
            knob.mouseUp(knobPress(knob, 2));
            break;
        case Move::drag:
            knob.mouseDown(knobPress(knob, 1));
            // The position is set with changeTo between press and release, not through mouse-drag
            // events.
            knob.changeTo(step.value);
            knob.mouseUp(knobPress(knob, 1));
            // std::exchange returns the old flag, so this runs on the first drag only.
            if (! std::exchange(tapes.dragged, true))
                tapes.firstDrag = session.getTape();
            break;
        case Move::wait: nowMs += step.value; break;
        case Move::undo: session.undo(); break;
        case Move::anotherCommand:
            owner.anotherCommand();
            tapes.anotherCommand = session.getTape();
            break;
    }
    if (owner.tick)
        owner.tick();
}
} // namespace

void checkKnobUndoSteps(Session& session, double& nowMs, const KnobOwnerUnderTest& owner)
{
    for (const auto& c : knobCases())
    {
        SCOPED_TRACE(c.what);
        auto& knob = owner.freshKnob();
        // A 5 s gap puts the previous case's gestures well past the 700 ms joining window.
        nowMs += 5000.0;
        Tapes tapes;
        tapes.start = session.getTape();
        for (const auto& step : c.moves)
            play(step, knob, session, nowMs, owner, tapes);

        EXPECT_EQ(SessionProbe::undoCount(session), c.steps);
        // Without this check, a gesture that changed nothing would let the undo check below pass
        // trivially.
        EXPECT_FALSE(session.getTape() == tapes.of(c.undoesTo)) << "the last gesture changed the tape";
        session.undo();
        EXPECT_EQ(session.getTape(), tapes.of(c.undoesTo)) << "one undo takes back the last step, and only it";
    }
}
} // namespace wendloft::test
