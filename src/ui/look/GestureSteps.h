#pragma once

#include "session/Session.h"

#include <optional>

namespace wendloft::ui
{
// The undo rule of a knob panel or channel strip: each user gesture on one of its controls is
// one undo step, and a gesture on the control whose gesture ended last, less than 700 ms ago,
// joins that step (the presses of a double-click, wheel steps, a quick second drag). It joins
// only when that gesture really made a step and the tape is still as it left it: after a click
// that changed nothing, an undo or another command the newest step is not the control's, and a
// joined gesture would have none (or would be undone with another command's change).
//
// The owner keeps its clock and reports each gesture's start and end; the Session's edit
// gestures are opened and closed here. Message thread only.
class GestureSteps
{
public:
    static constexpr double joinWithinMs = 700.0;

    explicit GestureSteps(Session& session);

    // A gesture on the control starts or ends at nowMs: opens an edit gesture on the Session
    // when it needs an undo step of its own, and closes it at its end.
    void gesture(const void* control, bool starting, double nowMs);

    // A gesture on the control starts at nowMs: true when it needs an undo step of its own
    // (the owner then calls Session::beginEditGesture), false when it joins the last one.
    [[nodiscard]] bool startsStep(const void* control, double nowMs);
    // The gesture on the control ended at nowMs; called after Session::endEditGesture.
    void ended(const void* control, double nowMs);

    // The control whose gesture runs, or nullptr.
    const void* activeControl() const { return active; }

    // From a tick: once no gesture can join any more, lets go of the tape kept for the rule
    // (and the takes it holds).
    void forgetOldStep(double nowMs);

private:
    bool joinsLastStep(const void* control, double nowMs) const;

    Session& session;
    const void* active = nullptr;
    const void* lastControl = nullptr;
    double lastEndMs = 0.0;
    std::optional<TapeState> tapeAtStepStart;  // while a gesture that opened a step runs
    std::optional<TapeState> tapeAfterStep;    // after a gesture that made a step, while it can be joined
};
} // namespace wendloft::ui
