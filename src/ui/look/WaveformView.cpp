// The waveform view's two modes, its areas and coordinates, the scroll bar, zooming, and the
// refresh that decides what to repaint.
#include "ui/look/WaveformView.h"

#include "session/SessionModes.h"

#include <algorithm>
#include <cmath>

namespace wendloft::ui
{
namespace
{
constexpr float singleMargin = 6.0f;
constexpr float rulerHeight = 22.0f;
constexpr float scrollStrip = 15.0f;
constexpr int playheadStrip = 17;

// The clip a lane shows, or nullptr when the track or clip index names none.
const Clip* laneClip(const Session& session, int track, int clip)
{
    const auto& tracks = session.getTape().tracks;
    if (track < 0 || track >= (int) tracks.size())
        return nullptr;
    const auto& t = tracks[(size_t) track];
    if (t.take == nullptr || clip < 0 || clip > (int) t.clips.size())
        return nullptr;
    return &t.clip(clip);
}
} // namespace

// The timeline reference binds to ownTimeline, which is declared before it, so the single view
// always works on its own axis. The lane constructor instead shares the lanes' axis.
WaveformView::WaveformView(Session& s) : session(s), timeline(ownTimeline)
{
    // addChildComponent adds the scroll bar hidden. updateScrollBar alone decides when it shows.
    addChildComponent(scrollBar);
    scrollBar.setAutoHide(false);
    scrollBar.addListener(this);
}

WaveformView::WaveformView(Session& s, int trackIndex, Timeline& sharedTimeline, int clipIndex)
    : session(s), track(trackIndex), clip(clipIndex), lane(true), timeline(sharedTimeline)
{
}

WaveformView::~WaveformView()
{
    scrollBar.removeListener(this);
}

// -- Queries ---------------------------------------------------------------------------------

bool WaveformView::isCurrent() const
{
    // The simple view has one screen, so it is always the current one. A lane is current only when
    // both its track and its clip are the session's selection.
    if (session.getView() == Session::View::simple)
        return true;
    return track == session.getSelectedTrack() && clip == session.getCurrentClip();
}

const EditState& WaveformView::laneEdit() const
{
    // In the advanced view, clip indices run from 0 to clips.size() inclusive. Here an
    // out-of-range clip is clamped rather than rejected: clip 5 on a track with 2 extra clips
    // reads clip 2. Any other case falls back to the session's edit.
    const auto& tracks = session.getTape().tracks;
    if (session.getView() == Session::View::advanced && track >= 0 && track < (int) tracks.size())
    {
        const auto& t = tracks[(size_t) track];
        const int extras = t.take != nullptr ? (int) t.clips.size() : 0;
        return t.clip(std::clamp(clip, 0, extras)).edit;
    }
    return session.getEdit();
}

std::shared_ptr<Take> WaveformView::laneTake() const
{
    if (session.getView() == Session::View::advanced)
    {
        const auto* c = laneClip(session, track, clip);
        return c != nullptr ? c->take : nullptr;
    }
    // The simple view always shows the first track's take.
    const auto& tracks = session.getTape().tracks;
    return tracks.empty() ? nullptr : tracks.front().take;
}

double WaveformView::toEditPos(double timelineFrame) const
{
    return session.toEdit(track, timelineFrame, clip);
}

double WaveformView::toTimelinePos(double editFrame) const
{
    return session.toTimeline(track, editFrame, clip);
}

juce::Rectangle<float> WaveformView::screenArea() const
{
    const auto bounds = getLocalBounds().toFloat();
    if (lane)
        return bounds;
    // The margin is taken off every side. A 400×200 view gives a screen of (6, 6, 388, 188), and
    // the max keeps tiny sizes from going negative.
    return { singleMargin, singleMargin, std::max(0.0f, bounds.getWidth() - 2 * singleMargin),
             std::max(0.0f, bounds.getHeight() - 2 * singleMargin) };
}

juce::Rectangle<float> WaveformView::rulerArea() const
{
    if (lane)
        return {};
    return { singleMargin, singleMargin, std::max(0.0f, (float) getWidth() - 2 * singleMargin), rulerHeight };
}

juce::Rectangle<float> WaveformView::lanesArea() const
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // A lane leaves a 2 px band above and below its wave.
    if (lane)
        return { 0.0f, 2.0f, w, std::max(0.0f, h - 4.0f) };
    const float screenHeight = std::max(0.0f, h - 2 * singleMargin);
    const float belowRuler = std::max(0.0f, screenHeight - rulerHeight);
    // At 400×200, the wave starts at y = 28 and is 388 wide and 188 − 22 − 15 = 151 tall. The
    // ruler sits above it and the scroll bar's strip below.
    return { singleMargin, singleMargin + rulerHeight, std::max(0.0f, w - 2 * singleMargin),
             std::max(0.0f, belowRuler - scrollStrip) };
}

double WaveformView::xFor(double timelineFrame) const
{
    // This is the inverse of frameAt. With offset 1000, 10 frames per pixel and the wave's left
    // edge at 6, frame 2000 maps to x = 106.
    return (timelineFrame - timeline.offset) / timeline.framesPerPixel + lanesArea().getX();
}

double WaveformView::frameAt(double x) const
{
    return (x - lanesArea().getX()) * timeline.framesPerPixel + timeline.offset;
}

float WaveformView::waveWidth() const
{
    return lanesArea().getWidth();
}

// -- Commands --------------------------------------------------------------------------------

void WaveformView::zoomToFit()
{
    timeline.zoomToFit(session, waveWidth());
    updateScrollBar();
    repaint();
}

void WaveformView::zoomBy(double factor, double x)
{
    if (! session.hasTake())
        return;
    const auto wave = lanesArea();
    // The anchor is measured from the wave's left edge, which is the form timeline.zoomBy takes.
    double anchor = x - wave.getX();
    if (x < 0)
    {
        // If the playhead is off screen, the zoom centres on the middle of the wave instead.
        const double playhead = xFor((double) session.getPosition());
        anchor = playhead >= wave.getX() && playhead <= wave.getRight() ? playhead - wave.getX()
                                                                         : wave.getWidth() / 2.0;
    }
    timeline.zoomBy(session, waveWidth(), factor, anchor);
    updateScrollBar();
    repaint();
}

void WaveformView::updateScrollBar()
{
    if (lane)
        return;
    const double total = timeline.totalFrames(session);
    const double visible = waveWidth() * timeline.framesPerPixel;
    // The scroll bar hides once 99.9 % or more is in view. With 48000 frames in total, a visible
    // span of 47990 hides it, because it is at least 47952.
    if (! session.hasTake() || visible >= 0.999 * total)
    {
        scrollBar.setVisible(false);
        return;
    }
    // While recording, the scroll bar stays hidden.
    if (isRecordingMode(session.getMode()))
    {
        scrollBar.setVisible(false);
        return;
    }
    scrollBar.setVisible(true);
    // dontSendNotification keeps these updates from calling scrollBarMoved back.
    scrollBar.setRangeLimits(0.0, total, juce::dontSendNotification);
    scrollBar.setCurrentRange(timeline.offset, visible, juce::dontSendNotification);
}

void WaveformView::scrollBarMoved(juce::ScrollBar*, double newRangeStart)
{
    timeline.offset = newRangeStart;
    // Clearing fit stops refresh and resized from refitting the axis over the user's scroll
    // position.
    timeline.fit = false;
    repaint();
}

void WaveformView::resized()
{
    if (lane)
        return;
    // The scroll bar sits 8 px in from each side and 19 px above the bottom, and is 12 px tall.
    scrollBar.setBounds(juce::Rectangle<float>(8.0f, (float) getHeight() - 19.0f,
                                               std::max(0.0f, (float) getWidth() - 16.0f), 12.0f)
                            .toNearestInt());
    // A view still fitted to its take re-fits to the new width.
    if (timeline.fit)
        zoomToFit();
}

// -- Refresh ---------------------------------------------------------------------------------

WaveformView::Shown WaveformView::snapshot() const
{
    const auto take = laneTake();
    const bool current = isCurrent();
    const bool advanced = session.getView() == Session::View::advanced;
    Shown s;
    s.position = session.getPosition();
    s.takeLength = lengthOf(take);
    s.offset = timeline.offset;
    s.framesPerPixel = timeline.framesPerPixel;
    // Only the current view shows the session's selection, so the other lanes draw none.
    s.selection = current ? session.getSelection() : juce::Range<int64_t>();
    s.edit = laneEdit();
    if (take != nullptr)
    {
        // In the simple view, playback is read from the first track. A lane reads it from its own
        // clip, when that clip exists.
        const auto* c = advanced ? laneClip(session, track, clip) : &session.getTape().tracks.front();
        if (c != nullptr)
            s.playback = c->playback;
    }
    // The selection preview is shown in the simple view and in the current lane only.
    if (! advanced || current)
        s.preview = session.getSelectionPreview();
    const auto& tracks = session.getTape().tracks;
    if (advanced && track >= 0 && track < (int) tracks.size())
    {
        if (const auto* c = laneClip(session, track, clip))
            s.clipOffset = c->offset;
        s.trackFactor = tracks[(size_t) track].mix.rateFactor();
    }
    s.mode = (int) session.getMode();
    s.current = current ? 1 : 0;
    s.scissors = session.scissorsArmed;
    s.take = take.get();
    return s;
}

void WaveformView::refresh()
{
    const auto take = laneTake();
    if (! lane)
    {
        // When a new take appears, the axis is reset to fit it. The first scale guess uses the
        // width less the two 6 px margins, and timeline.update then works from that.
        if (take.get() != lastTake)
        {
            lastTake = take.get();
            timeline.fit = true;
            timeline.framesPerPixel = timeline.totalFrames(session) / std::max((double) getWidth() - 12.0, 1.0);
            timeline.offset = 0.0;
        }
        timeline.update(session, waveWidth());
    }
    const Shown now = snapshot();
    // When nothing that is drawn has changed, nothing is repainted and the scroll bar is left as
    // it is.
    if (now == shown)
        return;
    repaintChanges(now);
    shown = now;
    updateScrollBar();
}

void WaveformView::repaintChanges(const Shown& now)
{
    const bool same = now.offset == shown.offset && now.framesPerPixel == shown.framesPerPixel
                   && now.selection == shown.selection && now.mode == shown.mode && now.take == shown.take
                   && now.current == shown.current && now.clipOffset == shown.clipOffset
                   && now.trackFactor == shown.trackFactor && now.playback == shown.playback
                   && now.preview == shown.preview;
    // Growing means this track is recording and its take has not shrunk. In that case a change to
    // the edit does not force a full repaint, because only the recorded end moves.
    const bool growing = isRecordingMode(session.getMode()) && session.getRecordingTrack() == track
                      && now.takeLength >= shown.takeLength;
    if (! same || ! (growing || now.edit == shown.edit))
    {
        repaint();
        return;
    }
    const int height = getHeight();
    if (now.position != shown.position)
    {
        for (auto position : { shown.position, now.position })
            repaint((int) std::floor(xFor((double) position)) - 8, 0, playheadStrip, height);
    }
    if (growing && now.takeLength != shown.takeLength)
    {
        // This repaints from 2 px before the old recorded end to 9 px past the new one. If the old
        // end is at x 100.4 and the new one at x 130.2, the repaint starts at 98, ends at 140, and
        // is 42 px wide.
        const int from = (int) std::floor(xFor(toTimelinePos((double) shown.edit.trimOut))) - 2;
        const int to = (int) std::ceil(xFor(toTimelinePos((double) now.edit.trimOut))) + 9;
        repaint(from, 0, std::max(0, to - from), height);
    }
}
} // namespace wendloft::ui
