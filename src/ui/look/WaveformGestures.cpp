// How a waveform view answers the pointer: hover cursors, presses, drags, releases,
// double-clicks and the wheel. Every gesture moves the Session's cursor or selection or edits
// the current clip through the Session; handle drags are one undo step each.
#include "ui/look/WaveformView.h"

#include "session/SessionModes.h"
#include "ui/look/PopupMenus.h"

#include <algorithm>
#include <cmath>

namespace wendloft::ui
{
namespace
{
using Target = WaveformView::Target;

constexpr int selectDistance = 3;  // px before a press on the wave starts a selection
constexpr int selectionDragOutDistance = 8; // px before a press inside the selection drags it out

// The targets whose press opens an edit gesture in pressOn; mouseUp ends the gesture for exactly
// these. The title tab opens its own gesture and is handled apart.
bool editsClip(Target t)
{
    return t == Target::fadeIn || t == Target::fadeOut || t == Target::clipVolume || t == Target::trimStart
        || t == Target::trimEnd || t == Target::clipPitch;
}

// The targets that open a settings popup on double-click.
bool hasPopup(Target t)
{
    return t == Target::fadeIn || t == Target::fadeOut || t == Target::clipVolume || t == Target::clipPitch
        || t == Target::previewFadeIn || t == Target::previewFadeOut || t == Target::previewGain;
}

// Rounds to hundredths, halves away from zero.
float toHundredths(float value)
{
    // The value goes through double before rounding. Example: 2.346 gives 2.35, and -0.125 gives
    // -0.13 because std::round takes halves away from zero.
    return (float) (std::round((double) value * 100.0) / 100.0);
}
} // namespace

// -- Pointer positions --------------------------------------------------------------------------

int64_t WaveformView::pointerFrame(juce::Point<float> p) const
{
    // The timeline frame under x, rounded to the nearest frame, and not bounded here.
    return std::llround(frameAt((double) p.x));
}

int64_t WaveformView::pointerEditFrame(juce::Point<float> p) const
{
    // Rounded to an edit frame and clamped to 0..timelineLength of dragEdit; the inner max keeps
    // the range valid if that length is negative. dragEdit is only set by a press, so this is
    // meant for drags.
    const int64_t edit = std::llround(toEditPos((double) pointerFrame(p)));
    return std::clamp(edit, int64_t { 0 }, std::max(int64_t { 0 }, dragEdit.timelineLength()));
}

// The shortest kept part the trim handles leave: a hundredth of a second of the take, no more
// than the kept part at the press, at least one frame.
int64_t WaveformView::shortestKeptLength() const
{
    const auto take = laneTake();
    // Example: a take at 44100 Hz gives 441 frames; a kept part of 300 frames gives 300; a kept
    // part of 0 frames gives 1.
    const int64_t hundredth = take != nullptr ? (int64_t) (take->sampleRate / 100.0) : 480;
    return std::max(int64_t { 1 }, std::min(hundredth, dragEdit.trimOut - dragEdit.trimIn));
}

// -- Hover --------------------------------------------------------------------------------------

juce::MouseCursor WaveformView::cursorFor(Target target, juce::Point<float> p) const
{
    using Cursor = juce::MouseCursor;
    switch (target)
    {
        case Target::none: return Cursor::NormalCursor;
        case Target::ruler: return Cursor::PointingHandCursor;
        case Target::wave:
        {
            // Over the selection the open hand shows that the press will drag it out; elsewhere
            // the I-beam shows that the press selects. The frame is truncated here, where presses
            // round it.
            const auto selection = session.getSelection();
            const auto frame = (int64_t) frameAt((double) p.x);
            return ! selection.isEmpty() && selection.contains(frame) ? openHand->cursor : Cursor::IBeamCursor;
        }
        case Target::clipVolume:
        case Target::clipPitch:
        case Target::previewGain: return Cursor::UpDownResizeCursor;
        case Target::clipTitle: return openHand->cursor;
        case Target::fadeIn:
        case Target::fadeOut:
        case Target::trimStart:
        case Target::trimEnd:
        case Target::previewFadeIn:
        case Target::previewFadeOut:
        case Target::selectionStart:
        case Target::selectionEnd:
        // Every handle dragged sideways, and the divider, falls out of the switch to the
        // left-right cursor.
        case Target::divider: break;
    }
    return Cursor::LeftRightResizeCursor;
}

void WaveformView::updateHover(juce::Point<float> p)
{
    // pressPoint is also kept while hovering, because the bubble and the scissors line are drawn
    // at it.
    pressPoint = p;
    const auto target = hitTest(p);
    // With scissors armed in a lane, the crosshair replaces every handle cursor over the clip and
    // no handle lights. The repaint lets the dashed cut line follow the pointer. Recording turns
    // this off.
    if (lane && session.scissorsArmed && clipBounds().contains(p) && ! isRecordingMode(session.getMode()))
    {
        setMouseCursor(juce::MouseCursor::CrosshairCursor);
        hoverTarget = Target::none;
        repaint();
        return;
    }
    setMouseCursor(cursorFor(target, p));
    // The hovered divider is stored in dragDivider so the bubble can name it; during a drag it is
    // left alone, so the divider being moved stays the one described.
    const int divider = target == Target::divider ? dividerAt(p) : -1;
    // A repaint is needed only when the lit target or the named divider changes.
    if (target != hoverTarget || divider != dragDivider)
    {
        hoverTarget = target;
        if (dragTarget == Target::none)
            dragDivider = divider;
        repaint();
    }
}

void WaveformView::mouseMove(const juce::MouseEvent& e)
{
    updateHover(e.position);
}

void WaveformView::mouseExit(const juce::MouseEvent&)
{
    // Clearing the hover removes the highlight and the bubble once the pointer has left.
    hoverTarget = Target::none;
    repaint();
}

// -- Press --------------------------------------------------------------------------------------

void WaveformView::selectThisClip(bool clipItself)
{
    session.selectClip(track, clip, clipItself);
}

void WaveformView::mouseDown(const juce::MouseEvent& e)
{
    pressPoint = e.position;
    // In a lane view a press on the title selects the clip itself. In the advanced view a press on
    // a lane that is not the selected track and clip makes it current first, then hits again,
    // because handles only answer on the current lane.
    auto target = hitTest(pressPoint);
    if (lane)
    {
        if (target == Target::clipTitle)
            selectThisClip(true);
        else if (session.getView() == Session::View::advanced
                 && (session.getSelectedTrack() != track || session.getCurrentClip() != clip))
        {
            selectThisClip(false);
            target = hitTest(pressPoint);
        }
    }
    // A menu click shows the menu for the target and does nothing else, before the scissors and
    // busy checks.
    if (isMenuClick(e.mods))
    {
        showContextMenu(target);
        return;
    }
    // With scissors armed a press can only cut: inside the clip it splits at the pointer's
    // timeline frame, and anywhere else it does nothing.
    if (lane && session.scissorsArmed)
    {
        if (clipBounds().contains(pressPoint))
            session.splitClip(track, clip, pointerFrame(pressPoint));
        return;
    }
    // Busy modes ignore presses, as does the single view with no take loaded.
    if (isBusyMode(session.getMode()) || (! lane && ! session.hasTake()))
        return;
    pressOn(target, e);
    repaint();
}

void WaveformView::pressOn(Target target, const juce::MouseEvent& e)
{
    const auto p = e.position;
    switch (target)
    {
        case Target::none: return;
        case Target::ruler:
            dragTarget = target;
            // A press on the ruler clears the selection and moves the playhead; mouseDrag keeps
            // moving it.
            session.setSelection({});
            session.setPosition(std::llround(frameAt((double) p.x)));
            return;
        case Target::wave:
        {
            if (! session.hasTake())
                return;
            dragTarget = target;
            int64_t end = session.getTimelineLength();
            // In the advanced view the limit extends to the end of the tape's span, so presses
            // past the end of the timeline still land.
            if (session.getView() == Session::View::advanced)
                end = std::max(end, session.getTape().span().getEnd());
            const double frame = frameAt((double) p.x);
            const int64_t rounded = std::llround(frame);
            // The anchor is the rounded frame unless rounding passes the end, when the frame is
            // truncated instead; it is never below zero. Example: end 999 and frame 999.6 round to
            // 1000, so the anchor is 999.
            dragAnchor = std::max(int64_t { 0 }, rounded > end ? (int64_t) frame : rounded);
            dragMoved = false;
            const auto selection = session.getSelection();
            // A press inside the half-open selection, on the current view and with editing
            // allowed, turns a drag into a drag-out of the selection rather than a new selection.
            pressInSelection = ! selection.isEmpty() && isCurrent() && selection.getStart() <= dragAnchor
                            && dragAnchor < selection.getEnd() && session.canEdit();
            return;
        }
        case Target::clipPitch:
            // Pitch drags need the playback settings at the press, then share the rest of the
            // setup with the other clip handles.
            pressPlayback = session.getClip(track, clip).playback;
            [[fallthrough]];
        case Target::fadeIn:
        case Target::fadeOut:
        case Target::clipVolume:
        case Target::trimStart:
        case Target::trimEnd:
            dragTarget = target;
            // The edit at the press is kept, and every drag step is worked out from it and the
            // press y, so a drag never builds on its own earlier steps. The gesture opened here is
            // closed in mouseUp or on a double-click.
            dragEdit = laneEdit();
            pressY = p.y;
            session.beginEditGesture();
            return;
        case Target::previewFadeIn:
        case Target::previewFadeOut:
            // Preview fades keep nothing from the press; each drag step reads the current preview
            // and opens no edit gesture.
            dragTarget = target;
            return;
        case Target::previewGain:
            dragTarget = target;
            dragEdit = laneEdit();
            pressY = p.y;
            // Preview gain drags are relative to the y and the gain at the press.
            pressGain = session.getSelectionPreview().gainDb;
            return;
        case Target::selectionStart:
        case Target::selectionEnd:
            dragTarget = target;
            // The selection at the press is kept so the opposite edge stays fixed while one edge
            // is dragged.
            pressSelection = session.getSelection();
            return;
        case Target::clipTitle:
            dragTarget = target;
            // The offset at the press is the base of the slide. The gesture is only opened when no
            // onClipDrag callback takes over, which matches what mouseUp does.
            pressClipOffset = session.getClip(track, clip).offset;
            if (! onClipDrag)
                session.beginEditGesture();
            return;
        case Target::divider:
            dragTarget = target;
            // The divider to move is fixed at the press, so the drag keeps it even if others pass
            // under the pointer.
            dragDivider = dividerAt(p);
            return;
    }
}

// -- Drag ---------------------------------------------------------------------------------------

void WaveformView::mouseDrag(const juce::MouseEvent& e)
{
    // pressPoint follows the pointer so the bubble stays beside it.
    pressPoint = e.position;
    switch (dragTarget)
    {
        case Target::none: return;
        // dragWave handles its own repaints and returns before the repaint at the end.
        case Target::wave: dragWave(e); return;
        case Target::ruler:
            session.setPosition(std::max(int64_t { 0 }, pointerFrame(e.position)));
            break;
        case Target::fadeIn:
        case Target::fadeOut:
        case Target::clipVolume:
        case Target::trimStart:
        case Target::trimEnd:
        case Target::clipPitch: dragClipEdit(e); break;
        case Target::previewFadeIn:
        case Target::previewFadeOut:
        case Target::previewGain:
        case Target::selectionStart:
        case Target::selectionEnd: dragPreviewOrSelection(e); break;
        case Target::clipTitle:
        {
            // The new offset is the offset at the press plus the horizontal drag in pixels times
            // framesPerPixel. Example: 20 px at 512 frames per pixel moves the clip 10240 frames
            // later.
            const int64_t start = pressClipOffset + std::llround(e.getDistanceFromDragStartX() * timeline.framesPerPixel);
            if (onClipDrag)
                onClipDrag(track, start, e.position.roundToInt(), false);
            else
                session.slideTrack(track, start, clip);
            break;
        }
        case Target::divider:
            // Dividers follow the pointer's timeline frame and are kept at zero or after.
            session.moveDivider(dragDivider, std::max(int64_t { 0 }, pointerFrame(e.position)));
            break;
    }
    repaint();
}

void WaveformView::dragWave(const juce::MouseEvent& e)
{
    // Inside the selection nothing is reselected: once the pointer is 8 px from the press in any
    // direction, one external drag starts, and later drag events do nothing.
    if (pressInSelection)
    {
        if (! dragMoved && e.getDistanceFromDragStart() >= selectionDragOutDistance)
        {
            dragMoved = true;
            dragOut();
        }
        return;
    }
    // Outside it, the pointer must first move 3 px sideways; the old selection is cleared at that
    // moment. After that, every event spans the anchor to the pointer, in either order.
    if (! dragMoved)
    {
        if (std::abs(e.getDistanceFromDragStartX()) < selectDistance)
            return;
        session.setSelection({});
    }
    dragMoved = true;
    const int64_t frame = std::max(int64_t { 0 }, pointerFrame(e.position));
    session.setSelection({ std::min(dragAnchor, frame), std::max(dragAnchor, frame) });
    autoScroll(e.position.x);
    repaint();
}

void WaveformView::autoScroll(float x)
{
    const auto wave = lanesArea();
    // Scrolling only happens when the view is not fitted and the pointer is past the left or right
    // edge of the lanes.
    if (timeline.fit || (x <= wave.getRight() && x >= wave.getX()))
        return;
    const float edge = x > wave.getRight() ? wave.getRight() : wave.getX();
    // The scroll is 0.4 of the overshoot in frames for each drag event. Example: 50 px past the
    // right edge at 100 frames per pixel moves 2000 frames; left of the lanes the sign turns it
    // back.
    timeline.offset += (double) (x - edge) * timeline.framesPerPixel * 0.4;
    timeline.clamp(session, waveWidth());
    updateScrollBar();
}

void WaveformView::dragClipEdit(const juce::MouseEvent& e)
{
    const bool fine = e.mods.isShiftDown();
    // Positive rise means the pointer is above the press point.
    const float rise = pressY - e.position.y;
    const int64_t editFrame = pointerEditFrame(e.position);
    EditState edit = dragEdit;
    switch (dragTarget)
    {
        case Target::fadeIn:
        {
            // Dragging the fade in measures it from trimIn again. Its room is the kept length,
            // minus the fade out only while that fade also counts from its trim.
            edit.fadeInOrigin = -1;
            const int64_t room = edit.trimOut - edit.trimIn - (edit.fadeOutOrigin < 0 ? edit.fadeOut : 0);
            // Example: trims 1000 to 5000 and a fade out of 1000 leave room 3000; the pointer at
            // edit frame 2500 gives a fade in of 1500, and any point left of trimIn gives 0.
            edit.fadeIn = std::clamp(editFrame - edit.trimIn, int64_t { 0 }, std::max(int64_t { 0 }, room));
            break;
        }
        case Target::fadeOut:
        {
            edit.fadeOutOrigin = -1;
            const int64_t room = edit.trimOut - edit.trimIn - (edit.fadeInOrigin < 0 ? edit.fadeIn : 0);
            // Mirror of the fade in, measured back from trimOut.
            edit.fadeOut = std::clamp(edit.trimOut - editFrame, int64_t { 0 }, std::max(int64_t { 0 }, room));
            break;
        }
        case Target::clipVolume:
            // Gain moves 0.2 per pixel of rise, or 0.03 with Shift, within -60 to 24. Example: 30
            // px up from a gain of 0 gives 6.
            edit.gain = std::clamp(dragEdit.gain + rise * (fine ? 0.03f : 0.2f), -60.0f, 24.0f);
            break;
        // Each trim stops the shortest kept length short of the other trim, so the kept part can
        // never vanish or turn over.
        case Target::trimStart: edit.trimIn = std::min(editFrame, edit.trimOut - shortestKeptLength()); break;
        case Target::trimEnd: edit.trimOut = std::max(editFrame, edit.trimIn + shortestKeptLength()); break;
        case Target::clipPitch:
        {
            // Pitch moves 0.1 per pixel of rise, or 0.01 with Shift, within -12 to 12, rounded to
            // hundredths. It goes to the clip's playback, not to the edit, so setEdit is skipped.
            auto playback = pressPlayback;
            playback.pitch = toHundredths(std::clamp(pressPlayback.pitch + rise * (fine ? 0.01f : 0.1f), -12.0f, 12.0f));
            session.setClipPlayback(playback);
            return;
        }
        // Other targets never reach this function with a clip edit, so nothing is set.
        default: return;
    }
    session.setEdit(edit);
}

void WaveformView::dragPreviewOrSelection(const juce::MouseEvent& e)
{
    // Preview handles work in timeline frames, not edit frames.
    const int64_t frame = pointerFrame(e.position);
    auto preview = session.getSelectionPreview();
    switch (dragTarget)
    {
        case Target::previewFadeIn:
            // Each preview fade is held between zero and the selection length less the other fade,
            // so the two fades never overlap. Example: start 0, end 10000, fade out 4000 and the
            // pointer at 8000 give a fade in of 6000.
            preview.fadeIn = std::clamp(frame - preview.start, int64_t { 0 },
                                        std::max(int64_t { 0 }, preview.end - preview.start - preview.fadeOut));
            session.setSelectionPreview(preview);
            return;
        case Target::previewFadeOut:
            preview.fadeOut = std::clamp(preview.end - frame, int64_t { 0 },
                                         std::max(int64_t { 0 }, preview.end - preview.start - preview.fadeIn));
            session.setSelectionPreview(preview);
            return;
        case Target::previewGain:
        {
            const float step = e.mods.isShiftDown() ? 0.03f : 0.15f;
            // Relative to the press: 0.15 per pixel of rise, or 0.03 with Shift, within -60 to 24.
            preview.gainDb = std::clamp(pressGain + (pressY - e.position.y) * step, -60.0f, 24.0f);
            session.setSelectionPreview(preview);
            return;
        }
        case Target::selectionStart:
        {
            const int64_t end = pressSelection.getEnd();
            // The start stays at least one frame before the end at the press and is never
            // negative, so the selection keeps at least one frame whenever that end is above zero.
            const int64_t start = std::clamp(frame, int64_t { 0 }, std::max(int64_t { 0 }, end - 1));
            session.setSelection({ start, std::max(start, end) });
            return;
        }
        case Target::selectionEnd:
        {
            const int64_t start = pressSelection.getStart();
            // The end stays at least one frame past the start at the press.
            session.setSelection({ start, std::max(frame, start + 1) });
            return;
        }
        default: return;
    }
}

void WaveformView::dragOut()
{
    juce::String error;
    // A default File means the render failed, and its error text is shown instead.
    const auto file = session.renderSelectionForDrag(error);
    if (file == juce::File())
    {
        session.setStatus(error, true);
        return;
    }
    session.setStatus("Dragging " + file.getFileName() + " - drop it in a folder, or on a track in your audio program.", false);
    // The drag goes to the system as a file path; if it cannot start, the status line says so.
    if (! juce::DragAndDropContainer::performExternalDragDropOfFiles({ file.getFullPathName() }, false, this))
        session.setStatus("The system could not start the file drag. Try again while holding the mouse button.", true);
}

// -- Release ------------------------------------------------------------------------------------

void WaveformView::mouseUp(const juce::MouseEvent& e)
{
    // Clip handle drags close the gesture their press opened. A title drag gives onClipDrag its
    // final offset with true as the last argument; without the callback it closes its own gesture.
    if (editsClip(dragTarget))
        session.endEditGesture();
    else if (dragTarget == Target::clipTitle)
    {
        if (onClipDrag)
            onClipDrag(track, pressClipOffset + std::llround(e.getDistanceFromDragStartX() * timeline.framesPerPixel),
                       e.position.roundToInt(), true);
        else
            session.endEditGesture();
    }
    else if (dragTarget == Target::wave)
        releaseWave();
    // Resetting the target ends every drag, so later moves only hover.
    dragTarget = Target::none;
    repaint();
}

void WaveformView::releaseWave()
{
    // A click that never moved clears the selection and puts the playhead at the anchor.
    if (! dragMoved)
    {
        session.setSelection({});
        session.setPosition(dragAnchor);
    }
    else if (! pressInSelection && session.getMode() != Session::Mode::playing)
        session.setPosition(session.getSelection().getStart());
    pressInSelection = false;
}

// -- Double-click and wheel ---------------------------------------------------------------------

void WaveformView::mouseDoubleClick(const juce::MouseEvent& e)
{
    // A double-click on the title selects the clip itself; with scissors armed a double-click does
    // nothing.
    if (lane && slideTab().contains(e.position))
    {
        selectThisClip(true);
        return;
    }
    if (session.scissorsArmed)
        return;
    const auto target = hitTest(e.position);
    if (hasPopup(target))
    {
        // The second press of the double-click may have opened an edit gesture and a drag; both
        // are ended here, so the release that follows closes nothing again and moves nothing.
        session.endEditGesture();
        dragTarget = Target::none;
        showHandleSettings(target);
        return;
    }
    // A double-click anywhere else in the lanes selects everything, when editing is allowed.
    if (lanesArea().contains(e.position) && session.canEdit())
        session.selectAll();
}

void WaveformView::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (lane)
    {
        // Lane views leave the wheel to the default Component handling.
        Component::mouseWheelMove(e, wheel);
        return;
    }
    if (! session.hasTake() || isRecordingMode(session.getMode()))
        return;
    // Sideways scrolling wins when the horizontal delta is the larger, and Shift turns a vertical
    // wheel into sideways scrolling.
    const bool sideways = std::abs(wheel.deltaX) > std::abs(wheel.deltaY);
    if (sideways || e.mods.isShiftDown())
    {
        const float amount = sideways ? wheel.deltaX : wheel.deltaY;
        const float width = waveWidth();
        // Each wheel unit scrolls 0.4 of the visible width. Example: a delta of 0.5 over 1000 px
        // at 100 frames per pixel moves 20000 frames earlier.
        timeline.offset -= (double) amount * width * timeline.framesPerPixel * 0.4;
        timeline.fit = false;
        // Scrolling turns off the fitted view; the offset stays between zero and the point where
        // the view's right edge meets the total length.
        timeline.offset = std::clamp(timeline.offset, 0.0,
                                     std::max(0.0, timeline.totalFrames(session) - timeline.framesPerPixel * width));
        updateScrollBar();
        repaint();
        return;
    }
    // A positive vertical delta zooms by 0.8 and a negative one by 1.25, both around the pointer's
    // x; a zero delta does nothing.
    if (wheel.deltaY > 0)
        zoomBy(0.8, (double) e.position.x);
    else if (wheel.deltaY < 0)
        zoomBy(1.25, (double) e.position.x);
}
} // namespace wendloft::ui
