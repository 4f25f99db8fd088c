#include "ui/deck/DeckBase.h"

namespace wendloft::ui
{
namespace
{
constexpr int dragThreshold = 7;
} // namespace

DeckBase::SectionGrip::SectionGrip() : SmallKey("DRAG SECTION")
{
    // The move cursor: JUCE 7.0.5 decodes its dragging-hand picture out of bounds on Linux.
    setMouseCursor(juce::MouseCursor::UpDownLeftRightResizeCursor);
}

void DeckBase::SectionGrip::mouseDown(const juce::MouseEvent& e)
{
    dragStarted = false;
    SmallKey::mouseDown(e);
}

void DeckBase::SectionGrip::mouseDrag(const juce::MouseEvent& e)
{
    SmallKey::mouseDrag(e);
    if (dragStarted || ! e.mods.isLeftButtonDown() || e.getDistanceFromDragStart() <= dragThreshold)
        return;
    dragStarted = true;
    if (onDragOut)
        onDragOut();
}

void DeckBase::dragSectionOut()
{
    juce::String error;
    const auto file = session.renderSelectionForDrag(error);
    if (file == juce::File())
    {
        session.setStatus(error, true);
        return;
    }
    if (! juce::DragAndDropContainer::performExternalDragDropOfFiles({ file.getFullPathName() }, false, &grip))
        session.setStatus("The system could not start the file drag. Try again while holding the mouse button.", true);
}
} // namespace wendloft::ui
