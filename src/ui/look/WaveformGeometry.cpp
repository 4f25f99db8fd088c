// Where a waveform view's clip, title tab, handles and album dividers lie, and which of them a
// point hits. Everything is computed afresh from the Session and the time axis at each call.
#include "ui/look/WaveformView.h"

#include "session/SessionModes.h"

#include <algorithm>
#include <cmath>

namespace wendloft::ui
{
namespace
{
// Height of the title tab laid along the top of the clip; slideTab uses it whatever the height of
// the visible clip.
constexpr float tabHeight = 17.0f;
// Depth of the band below the top of the lanes area where dividers can be grabbed; hitTest and
// dividerAt both test it, and a point lower down never hits a divider.
constexpr float dividerGripTop = 22.0f;

// A square of that size centred on a point, half-open: the left and top edges are inside.
bool inSquare(juce::Point<float> p, juce::Point<float> centre, float size)
{
    // Example: size 12 centred on (100, 50) takes x from 94 up to but not including 106, and y
    // from 44 up to but not including 56.
    const float half = size / 2.0f;
    return p.x >= centre.x - half && p.x < centre.x + half && p.y >= centre.y - half && p.y < centre.y + half;
}

// True when the point lies less than 7 px to either side of x; y is not tested, so callers check
// the vertical band first. A point exactly 7 px away misses.
bool nearX(juce::Point<float> p, float x)
{
    return std::abs(p.x - x) < 7.0f;
}
} // namespace

// Edit frames are first taken to the timeline by toTimelinePos and then to a view x by xFor, so
// clip handles follow the clip wherever it sits on the timeline.
double WaveformView::frameX(double editFrame) const
{
    return xFor(toTimelinePos(editFrame));
}

float WaveformView::volumeLineY() const
{
    const auto wave = lanesArea();
    // Linear gain is capped at 1, so any boost draws at the top. Example: lanes from y 20 to 120
    // and a gain of 0.5 give y = 120 - 50 = 70.
    const float y = wave.getBottom() - std::min(laneEdit().linearGain(), 1.0f) * wave.getHeight();
    // The line is kept 7 px inside the top and bottom. The max stops the bounds crossing when the
    // lanes are under 14 px tall, which std::clamp does not allow; the line then sits 7 px below
    // the top.
    return std::clamp(y, wave.getY() + 7.0f, std::max(wave.getY() + 7.0f, wave.getBottom() - 7.0f));
}

juce::Rectangle<float> WaveformView::clipBounds() const
{
    // No take gives an empty rectangle, which contains no point, so hit tests and clip-region cuts
    // that use it find nothing.
    if (laneTake() == nullptr)
        return {};
    const auto& edit = laneEdit();
    const auto wave = lanesArea();
    const float x0 = (float) frameX((double) edit.trimIn);
    const float x1 = (float) frameX((double) edit.trimOut);
    // The clip spans trimIn to trimOut across the full lanes height; if trimOut maps left of
    // trimIn the width is held at zero.
    return { x0, wave.getY(), std::max(x1 - x0, 0.0f), wave.getHeight() };
}

juce::Rectangle<float> WaveformView::slideTab() const
{
    // Only a lane view with a take and a track index inside the tape's track list has a tab; the
    // single view and any other case get an empty one.
    if (! lane || laneTake() == nullptr || track < 0 || track >= (int) session.getTape().tracks.size())
        return {};
    // The tab covers only the visible part of the clip, so a clip scrolled partly out of view
    // keeps its tab over what shows.
    const auto inside = clipBounds().getIntersection(lanesArea());
    return { inside.getX(), inside.getY(), inside.getWidth(), tabHeight };
}

juce::Point<float> WaveformView::handlePosition(Target target) const
{
    const auto& edit = laneEdit();
    const auto wave = lanesArea();
    // Clip handles share a row 7 px below the top of the lanes; a lane view moves it down 14 px
    // more, so its centre sits below the 17 px title tab.
    const float row = wave.getY() + 7.0f + (lane ? 14.0f : 0.0f);
    // Fade positions are clamped to the kept range, so a fade handle never leaves the clip even
    // when a fade runs past the trims.
    const auto keptX = [&](double frame) {
        return (float) frameX(std::clamp(frame, (double) edit.trimIn, (double) edit.trimOut));
    };
    const double middle = ((double) edit.trimIn + (double) edit.trimOut) / 2.0;
    const auto selection = session.getSelection();
    const auto preview = session.getSelectionPreview();
    switch (target)
    {
        case Target::fadeIn:
            // A negative origin means the fade counts from the trim. Example: trimIn 1000, fadeIn
            // 500, origin -1 gives frame 1500; an origin of 800 gives 1300.
            return { keptX((double) ((edit.fadeInOrigin < 0 ? edit.trimIn : edit.fadeInOrigin) + edit.fadeIn)), row };
        case Target::fadeOut:
            return { keptX((double) ((edit.fadeOutOrigin < 0 ? edit.trimOut : edit.fadeOutOrigin) - edit.fadeOut)), row };
        case Target::clipVolume:
            // The volume handle sits at the middle of the kept range, on the volume line, but
            // never above the handle row.
            return { (float) frameX(middle), std::max(volumeLineY(), row) };
        case Target::trimStart:
            return { (float) frameX((double) edit.trimIn), wave.getBottom() - 14.0f };
        case Target::trimEnd:
            return { (float) frameX((double) edit.trimOut), wave.getBottom() - 14.0f };
        case Target::clipPitch:
            return { (float) frameX(middle) + 28.0f, row };
        case Target::previewFadeIn:
            // Preview and selection handles use timeline frames straight through xFor, not edit
            // frames. The preview fades sit one row below the clip handles.
            return { (float) xFor((double) (selection.getStart() + preview.fadeIn)), row + 14.0f };
        case Target::previewFadeOut:
            return { (float) xFor((double) (selection.getEnd() - preview.fadeOut)), row + 14.0f };
        case Target::previewGain:
            return { (float) xFor(((double) selection.getStart() + (double) selection.getEnd()) / 2.0),
                     wave.getBottom() - 12.0f };
        case Target::selectionStart:
            return { (float) xFor((double) selection.getStart()), wave.getY() + wave.getHeight() / 2.0f };
        case Target::selectionEnd:
            return { (float) xFor((double) selection.getEnd()), wave.getY() + wave.getHeight() / 2.0f };
        // These targets have no handle, so they fall through to a default point.
        case Target::none:
        case Target::ruler:
        case Target::wave:
        case Target::clipTitle:
        case Target::divider:
            break;
    }
    return {};
}

int WaveformView::dividerAt(juce::Point<float> p) const
{
    // Points below the grip band never hit a divider, whatever their x.
    if (p.y > lanesArea().getY() + dividerGripTop)
        return -1;
    const auto& dividers = session.getDividers();
    for (size_t i = 0; i < dividers.size(); ++i)
    {
        const double x = xFor((double) dividers[i]);
        // Each grab zone runs from 4 px left of the divider's line to 26 px right of it. Dividers
        // are checked in index order, so where zones overlap the lower index wins.
        if (p.x >= x - 4.0 && p.x <= x + 26.0)
            return (int) i;
    }
    return -1;
}

int WaveformView::albumTrackStartedBy(int dividerIndex) const
{
    const auto songs = session.getAlbumTrackSongs();
    // Entry 0 is never matched. Divider d starts the first album track i of 1 or more whose entry
    // equals d + 1; divider 0 looks for the value 1. No match gives -1.
    for (size_t i = 1; i < songs.size(); ++i)
        if (songs[i] == dividerIndex + 1)
            return (int) i;
    return -1;
}

WaveformView::Target WaveformView::hitTest(juce::Point<float> p) const
{
    // The checks run in order of priority, so where zones overlap the earlier one wins: ruler,
    // outside, no take, title tab, locked cases, divider, selection handles, clip handles, trims,
    // and finally the wave.
    if (! lane && rulerArea().contains(p))
        return Target::ruler;
    const auto wave = lanesArea();
    // Half-open test: the right and bottom edges of the lanes area are outside it.
    if (p.x < wave.getX() || p.y < wave.getY() || p.x >= wave.getRight() || p.y >= wave.getBottom())
        return Target::none;
    if (laneTake() == nullptr)
        return Target::wave;
    if (! isBusyMode(session.getMode()) && slideTab().contains(p))
        return Target::clipTitle;
    // In the advanced view only the current lane offers handles; any other lane reads as plain
    // wave, which mouseDown uses to make that lane current first.
    if (session.getView() == Session::View::advanced && ! isCurrent())
        return Target::wave;
    if (! session.canEdit())
        return Target::wave;
    if (p.y <= wave.getY() + dividerGripTop && dividerAt(p) >= 0)
        return Target::divider;

    if (! session.getSelection().isEmpty())
    {
        // The preview fades take 12 px squares. Selection edges are only tested between the bands
        // 24 px from the top and the bottom, which leaves out the preview gain handle 12 px above
        // the bottom.
        for (auto t : { Target::previewFadeIn, Target::previewFadeOut })
            if (inSquare(p, handlePosition(t), 12.0f))
                return t;
        if (p.y > wave.getY() + 24.0f && p.y < wave.getBottom() - 24.0f)
            for (auto t : { Target::selectionStart, Target::selectionEnd })
                if (nearX(p, handlePosition(t).x))
                    return t;
        if (inSquare(p, handlePosition(Target::previewGain), 20.0f))
            return Target::previewGain;
    }
    // Clip handles take 18 px squares, tested in this order. Pitch sits 28 px from volume and
    // comes first, so pitch wins where the two squares overlap.
    for (auto t : { Target::clipPitch, Target::clipVolume, Target::fadeIn, Target::fadeOut })
        if (inSquare(p, handlePosition(t), 18.0f))
            return t;
    // Trim handles only answer in the part of the lanes below 55 % of their height, where they are
    // drawn 14 px above the bottom.
    if (p.y > wave.getY() + 0.55f * wave.getHeight())
        for (auto t : { Target::trimStart, Target::trimEnd })
            if (nearX(p, handlePosition(t).x))
                return t;
    return Target::wave;
}

// This decides whether the component takes a mouse event at all. The single view and the first
// clip of a lane with no extra clips take their whole bounds.
bool WaveformView::hitTest(int x, int y)
{
    if (! lane)
        return Component::hitTest(x, y);
    const auto& tracks = session.getTape().tracks;
    const bool severalClips = track >= 0 && track < (int) tracks.size() && tracks[(size_t) track].take != nullptr
                           && ! tracks[(size_t) track].clips.empty();
    if (clip == 0 && ! severalClips)
        return Component::hitTest(x, y);

    const auto bounds = clipBounds();
    const auto wave = lanesArea();
    const auto p = juce::Point<int>(x, y).toFloat();
    // Otherwise only points inside the clip are taken, plus, on the current lane, points in its
    // lower half within 7 px of either clip edge, so a trim handle can be grabbed just outside the
    // clip.
    if (isCurrent() && p.y > wave.getY() + wave.getHeight() / 2.0f && p.y < wave.getBottom()
        && (nearX(p, bounds.getX()) || nearX(p, bounds.getRight())))
        return true;
    return bounds.contains(p);
}
} // namespace wendloft::ui
