// The waveform view's context menu: the fade section of a fade, or the edit commands for the
// selection and the clip, with clip commands in the multitrack lanes. A late choice acts only
// while the tape it was opened on is still current.
#include "ui/look/WaveformView.h"

#include "model/PlatformText.h"

#include <cmath>

namespace wendloft::ui
{
namespace
{
using Target = WaveformView::Target;

// The menu's item ids.
namespace items
{
// Ids 1 to 4 are the fade shapes in the order of shapes, so menuChosen indexes shapes by id -
// shapeLinear. 0 is unused because a dismissed JUCE menu reports 0.
enum : int
{
    shapeLinear = 1,
    shapeExponential = 4,
    noFade = 9,
    cutSelection = 10,
    keepSelection = 11,
    selectAll = 12,
    normalize = 13,
    volumeBack = 14,
    removeFades = 15,
    undo = 16,
    redo = 17,
    zoomToFit = 18,
    selectionUp = 20,
    selectionDown = 21,
    selectionBack = 22,
    reverseSelection = 23,
    removeGainRegions = 24,
    addDivider = 30,
    removeDivider = 31,
    deleteClip = 40,
    splitClip = 41,
    clipProperties = 42
};
} // namespace items

constexpr FadeShape shapes[] = { FadeShape::linear, FadeShape::sCurve, FadeShape::logEqualPower, FadeShape::exponential };

// Which fade the menu is about: 1 fade-in, 0 fade-out, -1 neither.
int fadeSide(Target target, const EditState& edit, int64_t editFrame)
{
    // A click on a fade handle picks that fade whatever the frame.
    if (target == Target::fadeIn)
        return 1;
    if (target == Target::fadeOut)
        return 0;
    if (target != Target::wave)
        return -1;
    // On the wave, a frame inside a fade's span picks it: with trimIn 1000 and fadeIn 500, frames
    // 1000 to 1499 give the fade-in. The fade-in is tested first, so it wins where both spans
    // overlap.
    if (edit.fadeIn >= 1 && editFrame >= edit.trimIn && editFrame < edit.trimIn + edit.fadeIn)
        return 1;
    if (edit.fadeOut >= 1 && editFrame >= edit.trimOut - edit.fadeOut && editFrame < edit.trimOut)
        return 0;
    return -1;
}

void addFadeSection(juce::PopupMenu& menu, const EditState& edit, bool fadeIn)
{
    menu.addSectionHeader(fadeIn ? "Fade in" : "Fade out");
    const auto current = fadeIn ? edit.fadeInShape : edit.fadeOutShape;
    // Adds the four shapes, with a tick on the current one.
    for (int i = 0; i < 4; ++i)
        menu.addItem(items::shapeLinear + i, fadeShapeName(shapes[i]), true, current == shapes[i]);
    menu.addSeparator();
    menu.addItem(items::noFade, fadeIn ? "No fade in" : "No fade out");
}

void addEditSection(juce::PopupMenu& menu, const Session& session, const EditState& edit, Target target,
                    int hoveredDivider)
{
    // Selection commands stay listed but are disabled when nothing is selected.
    const bool selection = ! session.getSelection().isEmpty();
    menu.addItem(items::cutSelection, "Cut the selection\tDel", selection);
    menu.addItem(items::keepSelection, "Keep only the selection\tK", selection);
    menu.addItem(items::selectionUp, "Turn the selection up 1 dB\tUp", selection);
    menu.addItem(items::selectionDown, "Turn the selection down 1 dB\tDown", selection);
    // Enabled only when the selection's gain is more than 0.01 dB from zero.
    menu.addItem(items::selectionBack, "The selection back to 0 dB", selection && std::abs(session.getSelectionGain()) > 0.01f);
    if (session.getView() == Session::View::advanced)
        menu.addItem(items::reverseSelection, "Reverse the selection\tV", selection);
    menu.addSeparator();
    menu.addItem(items::selectAll, platformText("Select all\tCtrl+A"));
    menu.addItem(items::normalize, "Normalize to -1 dBFS\tN");
    menu.addItem(items::volumeBack, "Volume back to 0 dB", edit.gain != 0.0f);
    menu.addItem(items::removeFades, "Remove the fades", edit.fadeIn >= 1 || edit.fadeOut >= 1);
    menu.addItem(items::removeGainRegions, "Remove every volume change in selections", ! edit.gains.empty());
    menu.addSeparator();
    menu.addItem(items::undo, platformText("Undo\tCtrl+Z"), session.canUndo());
    menu.addItem(items::redo, platformText("Redo\tCtrl+Y"), session.canRedo());
    menu.addSeparator();
    // A right-click on a hovered divider offers removing it; anywhere else offers adding one.
    if (target == Target::divider && hoveredDivider >= 0)
        menu.addItem(items::removeDivider, "Remove this album divider");
    else
        menu.addItem(items::addDivider, "Add an album divider here");
    menu.addSeparator();
    menu.addItem(items::zoomToFit, "Zoom to fit\tF");
}
} // namespace

std::pair<juce::PopupMenu, std::function<void(int)>> WaveformView::buildContextMenu(Target target)
{
    juce::PopupMenu menu;
    // When the session cannot edit, both the menu and the callback are empty.
    if (! session.canEdit())
        return { menu, {} };

    const auto& edit = laneEdit();
    // The pointer's frame and its edit frame are taken at open time; the edit frame decides the
    // fade side and whether split is enabled.
    const double pointer = frameAt((double) pressPoint.x);
    const auto editFrame = (int64_t) session.toEdit(track, pointer, clip);
    const int side = fadeSide(target, edit, editFrame);

    // The memo records what the menu was opened on, so a later choice can check that take, clip
    // and tape generation still match.
    MenuMemo memo;
    memo.fadeInSide = side == 1;
    memo.pointerFrame = std::llround(pointer);
    memo.take = laneTake();
    memo.clipIndex = clip;
    memo.tapeGeneration = session.getTapeGeneration();

    // Clip properties are offered only for a two-channel take.
    if (memo.take != nullptr && memo.take->channels == 2)
    {
        menu.addItem(items::clipProperties, "Clip Properties...");
        menu.addSeparator();
    }
    if (lane)
    {
        // Split is enabled only strictly between trimIn and trimOut.
        menu.addItem(items::splitClip, "Split clip here\tS at playhead", edit.trimIn < editFrame && editFrame < edit.trimOut);
        menu.addItem(items::deleteClip, "Delete clip\tDel / Backspace");
        menu.addSeparator();
    }
    // A fade menu replaces the edit commands entirely.
    if (side >= 0)
        addFadeSection(menu, edit, side == 1);
    else
        addEditSection(menu, session, edit, target, dragDivider);

    // The callback holds a SafePointer, so a choice arriving after the view is deleted is dropped,
    // as is id 0 from a dismissed menu.
    juce::Component::SafePointer<WaveformView> view(this);
    return { menu, [view, memo](int id) {
                if (id != 0 && view != nullptr)
                    view->menuChosen(id, memo);
            } };
}

void WaveformView::showContextMenu(Target target)
{
    if (! session.canEdit())
        return;
    // Volume, pitch and preview handles open their own settings instead of a menu.
    if (target == Target::clipVolume || target == Target::clipPitch || target == Target::previewFadeIn
        || target == Target::previewFadeOut || target == Target::previewGain)
    {
        showHandleSettings(target);
        return;
    }
    auto [menu, chosen] = buildContextMenu(target);
    // The menu is asynchronous, so state can change before the callback runs; menuChosen checks
    // for this.
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(this).withMousePosition(), chosen);
}

void WaveformView::menuChosen(int id, const MenuMemo& memo)
{
    // If the tape changed since the menu opened, the choice is refused with a status message.
    if (session.getTapeGeneration() != memo.tapeGeneration)
    {
        session.setStatus("The timeline changed. Open the clip menu again.", false);
        return;
    }
    // If the view now shows a different take or clip, the choice is dropped silently.
    if (laneTake() != memo.take || clip != memo.clipIndex)
        return;
    if (lane)
        session.selectClip(track, memo.clipIndex, session.isClipSelected());

    EditState edit = session.getEdit();
    // Both references follow the side remembered at open time; for the edit section (side -1) they
    // point at the fade-out, but no edit item uses them.
    auto& shape = memo.fadeInSide ? edit.fadeInShape : edit.fadeOutShape;
    auto& length = memo.fadeInSide ? edit.fadeIn : edit.fadeOut;
    switch (id)
    {
        case items::shapeLinear:
        case items::shapeLinear + 1:
        case items::shapeLinear + 2:
        case items::shapeExponential:
            // Ids 1 to 4 index shapes 0 to 3.
            shape = shapes[id - items::shapeLinear];
            session.applyEdit(edit);
            break;
        case items::noFade:
            // A zero length removes the fade, matching the >= 1 tests that show and shade fades.
            length = 0;
            session.applyEdit(edit);
            break;
        case items::cutSelection: session.cutSelection(); break;
        case items::keepSelection: session.keepSelection(); break;
        case items::selectAll: session.selectAll(); break;
        case items::normalize: session.normalize(); break;
        case items::volumeBack:
            edit.gain = 0.0f;
            session.applyEdit(edit);
            break;
        case items::removeFades:
            edit.fadeIn = 0;
            edit.fadeOut = 0;
            session.applyEdit(edit);
            break;
        case items::undo: session.undo(); break;
        case items::redo: session.redo(); break;
        case items::zoomToFit: this->zoomToFit(); break;
        case items::selectionUp: session.changeSelectionGain(1.0f); break;
        case items::selectionDown: session.changeSelectionGain(-1.0f); break;
        case items::selectionBack: session.changeSelectionGain(-session.getSelectionGain()); break;
        case items::reverseSelection: session.reverseSelection(); break;
        case items::removeGainRegions:
            edit.gains.clear();
            session.applyEdit(edit);
            break;
        case items::addDivider: session.addDivider(std::llround(frameAt((double) pressPoint.x))); break;
        case items::removeDivider: session.removeDivider(dragDivider); break;
        case items::deleteClip: session.deleteClip(track, memo.clipIndex); break;
        case items::splitClip: session.splitClip(track, memo.clipIndex, memo.pointerFrame); break;
        case items::clipProperties: showClipProperties(); break;
        default: break;
    }
    // Repaints for every id, including ids no case handles.
    repaint();
}
} // namespace wendloft::ui
