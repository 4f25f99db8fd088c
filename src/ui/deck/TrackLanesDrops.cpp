/*
 * Shows the two drags that TrackLanes draws over its rows: a clip dragged by its title tab to
 * another track, and sound files dragged in from outside. On each call clipDrag stores the source
 * track, target row, clip index and landing offset in member fields, and scrolls the rows when the
 * pointer nears the top or bottom edge. Its final call clears those fields and asks the session to
 * move the clip. fileDropTarget maps a point to a track and start time, and showFileDropPreview
 * keeps the row to highlight in dropRow. Both painters run from paintOverChildren, so they draw
 * above the lane views.
 */
#include "ui/deck/TrackLanes.h"

#include "ui/look/Fonts.h"
#include "ui/look/SkinList.h"

#include <algorithm>
#include <cmath>

namespace wendloft::ui
{
namespace
{
// Pixels the rows scroll per drag call near an edge; it is also the depth of the band under
// rowsTop that scrolls them up.
constexpr int autoScrollStep = 12;
} // namespace

// Take frames a clip plays per tape frame on a track; a track index past the last one is a
// new track, whose speed factor is 1.
double TrackLanes::framesPerTapeFrame(const Clip& clip, int track) const
{
    const auto& tracks = session.getTape().tracks;
    // A negative index also takes factor 1.
    const float factor = track >= 0 && track < (int) tracks.size() ? tracks[(size_t) track].mix.rateFactor() : 1.0f;
    return clip.editFramesPerTapeFrame(session.getSampleRate(), factor);
}

// The offset a clip gets on the target track so that its kept part starts at the same tape
// time as it would on its own track at `start`, never before tape frame 0.
int64_t TrackLanes::landingOffset(int fromTrack, int clip, int target, int64_t start) const
{
    const auto& c = session.getTape().tracks[(size_t) fromTrack].clip(clip);
    const auto trimIn = (double) c.edit.trimIn;
    const double u = framesPerTapeFrame(c, fromTrack);
    const double w = framesPerTapeFrame(c, target);
    // trimIn / u is the tape length of the trimmed head on the source track, so start + trimIn / u
    // is where the kept part begins; subtracting trimIn / w gives the target offset. Example:
    // trimIn 48000, u 1, w 2, start 0 gives 24000. The floor ceil(-trimIn / w) keeps offset +
    // trimIn / w at or above 0: with start -48000 the sum is -24000, which the floor allows, so
    // the kept part starts at frame 0.
    return std::max<int64_t>(std::llround(trimIn / u + (double) start - trimIn / w), (int64_t) std::ceil(-trimIn / w));
}

void TrackLanes::clipDrag(WaveformView& view, int track, int64_t start, juce::Point<int> position, bool finished)
{
    // The pointer arrives in the view's coordinates; row and edge tests below use this
    // component's.
    const auto p = getLocalPoint(&view, position);
    const int count = (int) session.getTape().tracks.size();
    int target = rowsArea().contains(p) ? rowAt(p.y) : -1;
    // Any point below the last track becomes row `count`, the new-track slot; a point outside the
    // rows gives -1.
    target = std::min(target, count);
    // A new track cannot be added once maxTracks exist, so that slot is no target.
    if (target >= Session::maxTracks)
        target = -1;

    const auto& tracks = session.getTape().tracks;
    // Only a clip that the rows show for a valid track can move; clipCountOf is 0 without a
    // primary take.
    const bool movable = track >= 0 && track < count && view.getClipIndex() < clipCountOf(tracks[(size_t) track]);
    dragFromTrack = track;
    dragToTrack = movable ? target : -1;
    dragClip = view.getClipIndex();
    dragOffset = start;
    // On its own track u equals w, so the landing offset is start unless the floor raises it.
    if (movable && target >= 0)
        dragOffset = landingOffset(track, dragClip, target, start);

    if (finished)
    {
        const bool move = movable && target >= 0;
        // The ghost fields are cleared before moveClip, so nothing is drawn for the drag whatever
        // the move does; `move` was taken before the clear.
        dragFromTrack = dragToTrack = -1;
        repaint();
        if (move)
            session.moveClip(track, target, dragOffset, dragClip);
        return;
    }

    // The rows scroll only while the vertical bar shows. Example: height 400 gives a bottom
    // threshold of 368 - 20 = 348, so a pointer below y 348 scrolls down. scrollY is not bounded
    // here.
    if (vScroll.isVisible())
    {
        if (p.y < rowsTop + autoScrollStep)
            scrollY -= autoScrollStep;
        else if (p.y > std::max(getHeight() - 12, 36) - 20)
            scrollY += autoScrollStep;
        layoutRows();
    }
    repaint();
}

std::pair<int, double> TrackLanes::fileDropTarget(juce::Point<int> p) const
{
    // Over the headers the x has no time, so the playhead position is used.
    const double frames = p.x < lanesX() ? (double) session.getPosition() : frameAt(p.x);
    // Points left of tape start are clamped to 0 seconds.
    const double seconds = std::max(0.0, frames / session.getSampleRate());
    const int d = p.y - rowsTop + scrollY;
    // d is the y in scrolled row space; above the rows it counts as row 0. Example: rowsTop 28,
    // scrollY 100, y 60 gives d 132 and row 1. Rows past the last track clamp to the new-track
    // slot.
    const int track = std::min((int) session.getTape().tracks.size(), std::max(d, 0) / rowHeight);
    return { track, seconds };
}

void TrackLanes::showFileDropPreview(juce::Point<int> p, bool show)
{
    int row = -1;
    if (show)
    {
        const auto& tracks = session.getTape().tracks;
        row = fileDropTarget(p).first;
        // Moves down past tracks that already hold a take, so the highlight lands on the first
        // empty row or the new-track slot.
        while (row < (int) tracks.size() && tracks[(size_t) row].take != nullptr)
            ++row;
    }
    // Called on every drag move; a repaint happens only when the row changes. show false sets -1
    // and removes the highlight.
    if (row == dropRow)
        return;
    dropRow = row;
    repaint();
}

void TrackLanes::paintOverChildren(juce::Graphics& g)
{
    paintClipGhost(g);
    paintDropPreview(g);
}

void TrackLanes::paintClipGhost(juce::Graphics& g)
{
    const auto& tracks = session.getTape().tracks;
    if (dragFromTrack < 0 || dragFromTrack >= (int) tracks.size() || dragToTrack < 0)
        return;
    const auto& from = tracks[(size_t) dragFromTrack];
    // Paint reads the tape as it is now, so the clip index is checked again against what the
    // source track shows.
    if (dragClip < 0 || dragClip >= clipCountOf(from))
        return;

    juce::Graphics::ScopedSaveState state(g);
    // Keeps the ghost inside the lanes so a clip scrolled left does not spill over the headers.
    g.reduceClipRegion(lanesX(), rowsTop, std::max(0, getWidth() - 182), std::max(0, getHeight() - 48));

    // A local copy, so overwriting its offset for the overlap test leaves the tape untouched.
    auto clip = from.clip(dragClip);
    const double q = framesPerTapeFrame(clip, dragToTrack);
    // The kept part spans trimIn / q to trimOut / q tape frames after the offset at the target
    // track's speed.
    const double start = (double) dragOffset + (double) clip.edit.trimIn / q;
    const double end = (double) dragOffset + (double) clip.edit.trimOut / q;
    const double x = (start - timeline.offset) / timeline.framesPerPixel;
    // At least 4 pixels wide so a very short clip stays visible when zoomed out.
    const double width = std::max(4.0, (end - start) / timeline.framesPerPixel);
    const double y = rowsTop + rowHeight * dragToTrack - scrollY;

    clip.offset = dragOffset;
    // The new-track slot has no clips and never overlaps; on its own track the clip's own index is
    // excluded so it does not collide with itself.
    const bool overlap = dragToTrack < (int) tracks.size()
                         && tracks[(size_t) dragToTrack].overlaps(clip, session.getSampleRate(),
                                                                  dragToTrack == dragFromTrack ? dragClip : -1);
    const auto colour = overlap ? skin().red : skin().wave;
    const juce::Rectangle<float> ghost { (float) (lanesX() + x), (float) y, (float) width, (float) rowHeight };
    g.setColour(colour.withAlpha(0.25f));
    g.fillRect(ghost);
    g.setColour(colour);
    g.drawRect(ghost, 2.0f);

    g.setFont(fonts::label(11.0f, true));
    g.drawText(overlap ? juce::String("Clips overlap - choose a gap") : clip.takeName,
               juce::Rectangle<float>(ghost.getX() + 8.0f, ghost.getY() + 3.0f, std::max(0.0f, ghost.getWidth() - 16.0f), 86.0f),
               juce::Justification::centredLeft, true);
}

void TrackLanes::paintDropPreview(juce::Graphics& g)
{
    if (dropRow < 0)
        return;
    juce::Graphics::ScopedSaveState state(g);
    g.reduceClipRegion(rowsArea());
    const int y = rowsTop + rowHeight * dropRow - scrollY;
    // The new-track slot is only the add-key strip tall.
    const int height = dropRow < (int) session.getTape().tracks.size() ? rowHeight : addKeyStrip;
    const juce::Rectangle<float> area { 6.0f, (float) y, (float) std::max(0, getWidth() - 12), (float) height };
    g.setColour(skin().wave.withAlpha(0.15f));
    g.fillRect(area);
    g.setColour(skin().wave);
    g.drawRect(area, 2.0f);
    g.setFont(fonts::label(12.0f, true));
    g.drawText("DROP AUDIO HERE - EXISTING TAKES ARE KEPT",
               juce::Rectangle<float>(18.0f, (float) y + 2.0f, (float) std::max(0, getWidth() - 36), (float) height - 4.0f),
               juce::Justification::centred, false);
}
} // namespace wendloft::ui
