/*
 * Runs the DRAG SECTION key. SectionGrip reports a drag out once per press, after the left button
 * has moved the pointer more than gripDragThreshold pixels; dragSectionOut renders the highlighted
 * section to a file and passes it, or the render error, to dragRenderedFileOut.
 */
#include "ui/deck/DeckBase.h"
#include "ui/deck/FileDragOut.h"

namespace wendloft::ui
{
namespace
{
constexpr int gripDragThreshold = 7;
} // namespace

DeckBase::SectionGrip::SectionGrip() : SmallKey("DRAG SECTION")
{
    // The move cursor: JUCE 7.0.5 decodes its dragging-hand picture out of bounds on Linux.
    setMouseCursor(juce::MouseCursor::UpDownLeftRightResizeCursor);
}

void DeckBase::SectionGrip::mouseDown(const juce::MouseEvent& e)
{
    // Each new press may start one new drag.
    dragStarted = false;
    SmallKey::mouseDown(e);
}

void DeckBase::SectionGrip::mouseDrag(const juce::MouseEvent& e)
{
    SmallKey::mouseDrag(e);
    // Ignores further drag events once fired, drags with other buttons, and moves of 7 pixels or
    // less, so a plain click stays a click.
    if (dragStarted || ! e.mods.isLeftButtonDown() || e.getDistanceFromDragStart() <= gripDragThreshold)
        return;
    dragStarted = true;
    if (onDragOut)
        onDragOut();
}

void DeckBase::dragSectionOut()
{
    juce::String error;
    const auto file = session.renderSelectionForDrag(error);
    dragRenderedFileOut(session, file, error, grip);
}
} // namespace wendloft::ui
