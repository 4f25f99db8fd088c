/*
 * Applies the header's join rule with two remembered tape snapshots: one taken when a gesture
 * opens a step of its own, and one kept after a gesture that changed the tape. A start compares
 * the control, the time since the last end and the current tape with that kept snapshot to decide
 * whether to open a Session edit gesture. An end records whether the tape changed, and
 * forgetOldStep drops the kept snapshot once the join window has passed.
 */
#include "ui/look/GestureSteps.h"

namespace wendloft::ui
{
GestureSteps::GestureSteps(Session& s) : session(s)
{
}

void GestureSteps::gesture(const void* control, bool starting, double nowMs)
{
    if (starting)
    {
        if (startsStep(control, nowMs))
            session.beginEditGesture();
        return;
    }
    session.endEditGesture();
    ended(control, nowMs);
}

bool GestureSteps::startsStep(const void* control, double nowMs)
{
    active = control;
    // Set even for a joined gesture, so activeControl reports it too.
    if (joinsLastStep(control, nowMs))
        return false;
    tapeAtStepStart = session.getTape();
    return true;
}

bool GestureSteps::joinsLastStep(const void* control, double nowMs) const
{
    return control == lastControl && nowMs - lastEndMs < joinWithinMs && tapeAfterStep.has_value()
           && *tapeAfterStep == session.getTape();
}

void GestureSteps::ended(const void* control, double nowMs)
{
    if (tapeAtStepStart.has_value())
    {
        const bool madeStep = ! (*tapeAtStepStart == session.getTape());
        tapeAtStepStart.reset();
        tapeAfterStep.reset();
        if (madeStep)
            tapeAfterStep = session.getTape();
    }
    else if (tapeAfterStep.has_value())
    {
        tapeAfterStep = session.getTape();  // a joined gesture: the step now ends here
    }
    lastControl = control;
    lastEndMs = nowMs;
    active = nullptr;
}

void GestureSteps::forgetOldStep(double nowMs)
{
    // Only while no gesture runs, so a joined gesture still in progress keeps its snapshot.
    if (active == nullptr && tapeAfterStep.has_value() && nowMs - lastEndMs >= joinWithinMs)
        tapeAfterStep.reset();
}
} // namespace wendloft::ui
