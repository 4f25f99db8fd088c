#pragma once

// The undo rule every knob owner keeps, as cases any owner's test runs on its knobs: each
// gesture is one undo step, a gesture on the same knob within 700 ms of the last one's end
// joins that step, and a gesture whose predecessor made no step (a click that moved nothing)
// or whose step is no longer the newest (an undo, another command in between) takes a step of
// its own.

#include "session/Session.h"
#include "ui/look/TapeKnob.h"

#include <functional>

namespace wendloft::test
{
struct KnobOwnerUnderTest
{
    // A fresh owner on a fresh tape whose value for that knob is not the knob's default, with
    // no undo step yet; the knob it hands back is the one the cases play on.
    std::function<ui::TapeKnob&()> freshKnob;
    // Another command that changes the tape as one undo step of its own.
    std::function<void()> anotherCommand;
    // The owner's refresh tick, run after each move of a case (none for an owner without one).
    std::function<void()> tick;
};

// Plays every case on the knob, the owner's clock reading `nowMs`, and checks the undo steps.
void checkKnobUndoSteps(Session& session, double& nowMs, const KnobOwnerUnderTest& owner);
} // namespace wendloft::test
