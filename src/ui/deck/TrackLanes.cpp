/*
 * Shows the multitrack view: a ruler on top, then one row per track made of a TrackHeader and a
 * WaveformView lane, with an extra WaveformView stacked on the lane for each clip beyond the
 * first. All rows live in an inner component that layoutRows places according to scrollY, while
 * the shared timeline holds the horizontal offset and framesPerPixel that every view and the ruler
 * read. refresh rebuilds the rows when the track count or any clip count differs from what was
 * built, updates the timeline, then refreshes the views, headers, ruler and scroll bars. Presses
 * move the playhead and select tracks; the wheel zooms, pans or scrolls the rows.
 */
#include "ui/deck/TrackLanes.h"

#include "ui/look/Drawing.h"
#include "ui/look/Fonts.h"
#include "ui/look/SkinList.h"

#include <algorithm>
#include <cmath>

namespace wendloft::ui
{
namespace
{
constexpr int frameInset = 6;
constexpr int laneRulerHeight = 22;
constexpr int barThickness = 12;
constexpr double wheelRowsStep = 200.0;
} // namespace

TrackLanes::TrackLanes(Session& s) : session(s)
{
    addTrackKey.setWantsKeyboardFocus(false);
    addTrackKey.setTooltip("Add an empty track (up to 16)");
    addTrackKey.onClick = [this] { session.addTrack(); };
    rows.addAndMakeVisible(addTrackKey);

    // The rows component ignores clicks on its own empty space but passes them to its children, so
    // a press between views reaches this component's mouseDown.
    rows.setInterceptsMouseClicks(false, true);
    addAndMakeVisible(rows);
    for (auto* bar : { &hScroll, &vScroll })
    {
        addChildComponent(bar);
        bar->addListener(this);
        // Both bars start hidden; layoutRows and refreshScrollBar show them only when the content
        // overflows.
        bar->setAutoHide(false);
    }
    rebuildRows();
}

TrackLanes::~TrackLanes()
{
    hScroll.removeListener(this);
    vScroll.removeListener(this);
}

// -- Geometry -------------------------------------------------------------------------------------

juce::Rectangle<int> TrackLanes::screen() const
{
    // 12 is frameInset on both sides; sizes are clamped to 0 for a very small component.
    return { frameInset, frameInset, std::max(0, getWidth() - 12), std::max(0, getHeight() - 12) };
}

juce::Rectangle<int> TrackLanes::rulerArea() const
{
    return { frameInset, frameInset, std::max(0, getWidth() - 12), laneRulerHeight };
}

juce::Rectangle<int> TrackLanes::rulerProper() const
{
    return { lanesX(), frameInset, std::max(0, getWidth() - 182), laneRulerHeight };
}

juce::Rectangle<int> TrackLanes::rowsArea() const
{
    return { frameInset, rowsTop, std::max(0, getWidth() - 12), std::max(0, getHeight() - 48) };
}

int TrackLanes::lanesWidth() const
{
    return getWidth() - 12 - (vScroll.isVisible() ? barThickness : 0) - headerWidth;
}

double TrackLanes::frameAt(double x) const
{
    // frameAt and xFor are inverses: with offset 1000 and 50 frames per pixel, the point 20 pixels
    // right of lanesX is frame 2000, and frame 2000 maps back to it.
    return timeline.offset + (x - lanesX()) * timeline.framesPerPixel;
}

double TrackLanes::xFor(double frame) const
{
    return lanesX() + (frame - timeline.offset) / timeline.framesPerPixel;
}

int TrackLanes::rowAt(int y) const
{
    // Adds scrollY for the rows scrolled off the top; a y in the add-key strip gives the track
    // count or more, so callers compare against it.
    return (y - rowsTop + scrollY) / rowHeight;
}

TrackHeader* TrackLanes::getHeader(int track) const
{
    return track >= 0 && track < (int) headers.size() ? headers[(size_t) track].get() : nullptr;
}

WaveformView* TrackLanes::getLaneView(int track, int clip) const
{
    // Clip 0 is the lane itself; other clips are looked up in clipViews by track and clip index.
    if (clip == 0)
        return track >= 0 && track < (int) lanes.size() ? lanes[(size_t) track].get() : nullptr;
    for (const auto& view : clipViews)
        if (view->getTrack() == track && view->getClipIndex() == clip)
            return view.get();
    return nullptr;
}

bool TrackLanes::recording() const
{
    return Session::isRecordingMode(session.getMode());
}

// -- Rows -----------------------------------------------------------------------------------------

std::unique_ptr<WaveformView> TrackLanes::makeView(int track, int clip)
{
    auto view = std::make_unique<WaveformView>(session, track, timeline, clip);
    view->onClipDrag = [this, v = view.get()](int t, int64_t start, juce::Point<int> position, bool finished) {
        clipDrag(*v, t, start, position, finished);
    };
    rows.addAndMakeVisible(*view);
    return view;
}

int TrackLanes::clipCountOf(const Track& track)
{
    // The take is clip 0, so a track with a take and two clips entries counts 3; without a take
    // the count is 0 whatever clips holds.
    return track.take == nullptr ? 0 : 1 + (int) track.clips.size();
}

bool TrackLanes::clipCountsChanged() const
{
    const auto& tracks = session.getTape().tracks;
    if (tracks.size() != clipCounts.size())
        return true;
    for (size_t i = 0; i < tracks.size(); ++i)
        if (clipCountOf(tracks[i]) != clipCounts[i])
            return true;
    return false;
}

void TrackLanes::rebuildRows()
{
    const auto& tracks = session.getTape().tracks;
    const size_t n = tracks.size();
    // headers and lanes stay the same length and are indexed by track: surplus rows are dropped
    // from the end, missing ones appended.
    while (headers.size() > n)
    {
        headers.pop_back(); // a component leaves its parent when it is deleted
        lanes.pop_back();
    }
    while (headers.size() < n)
    {
        const int i = (int) headers.size();
        headers.push_back(std::make_unique<TrackHeader>(session, i));
        rows.addAndMakeVisible(*headers.back());
        lanes.push_back(makeView(i, 0));
    }
    // Every header is renumbered and force-refreshed, since a moved track changes what each index
    // shows.
    for (size_t i = 0; i < n; ++i)
    {
        headers[i]->setTrack((int) i);
        headers[i]->refresh(0.0, true);
        lanes[i]->repaint();
    }

    // Clip views are always rebuilt from scratch, one per clip index 1 .. count - 1, and
    // clipCounts records what was built for clipCountsChanged.
    clipViews.clear();
    clipCounts.clear();
    for (size_t t = 0; t < n; ++t)
    {
        clipCounts.push_back(clipCountOf(tracks[t]));
        for (int c = 1; c < clipCounts.back(); ++c)
            clipViews.push_back(makeView((int) t, c));
    }
    // New views are added on top, so the scroll bars are raised again to stay above them.
    vScroll.toFront(false);
    hScroll.toFront(false);
    layoutRows();
}

void TrackLanes::layoutRows()
{
    const int w = getWidth(), h = getHeight();
    const int n = (int) headers.size();
    // The rows viewport is 48 pixels shorter than the component and collapses to 0 when the
    // component is 48 pixels high or less.
    const int visible = h - 12 > 36 ? h - 48 : 0;
    const int content = n * rowHeight + addKeyStrip;
    const bool barShows = visible < content;
    // content is every row plus the add-key strip; with content 480 and 300 visible, scrollY stays
    // within 0 .. 180, and it is reset to 0 once everything fits.
    scrollY = barShows ? juce::jlimit(0, content - visible, scrollY) : 0;
    const int rowsWidth = std::max(0, w - 12 - (barShows ? barThickness : 0));
    rows.setBounds(frameInset, rowsTop, rowsWidth, visible);

    for (int i = 0; i < n; ++i)
    {
        const int y = rowHeight * i - scrollY;
        // A row stays shown while any pixel of it lies in the viewport: its top may sit up to
        // rowHeight - 1 above it.
        const bool shown = y < visible && y >= -(rowHeight - 1);
        headers[(size_t) i]->setBounds(0, y, headerWidth, rowHeight);
        lanes[(size_t) i]->setBounds(headerWidth, y, rowsWidth - headerWidth, rowHeight);
        headers[(size_t) i]->setVisible(shown);
        lanes[(size_t) i]->setVisible(shown);
    }
    for (auto& view : clipViews)
    {
        // Each clip view covers exactly its track's lane and shares its visibility.
        const auto& lane = *lanes[(size_t) view->getTrack()];
        view->setBounds(lane.getBounds());
        view->setVisible(lane.isVisible());
    }
    // The add key sits just below the last row and scrolls with the rows.
    addTrackKey.setBounds(10, rowHeight * n - scrollY + 4, 120, 22);

    vScroll.setVisible(barShows);
    if (barShows)
    {
        vScroll.setBounds(w - 18, rowsTop, barThickness, visible);
        // dontSendNotification keeps these updates from calling scrollBarMoved back.
        vScroll.setRangeLimits(0.0, (double) content, juce::dontSendNotification);
        vScroll.setCurrentRange((double) scrollY, (double) visible, juce::dontSendNotification);
    }
    hScroll.setBounds(lanesX(), visible + 29, rowsWidth - headerWidth, barThickness);
}

void TrackLanes::resized()
{
    layoutRows();
    // A timeline still in fit mode is refitted to the new lane width.
    if (timeline.fit)
        timeline.zoomToFit(session, (float) lanesWidth());
}

void TrackLanes::scrollBarMoved(juce::ScrollBar* bar, double newRangeStart)
{
    if (bar == &vScroll)
    {
        // Vertical moves only relayout the rows; a horizontal move sets the offset and leaves fit
        // mode, so a later resize no longer refits.
        scrollY = juce::roundToInt(newRangeStart);
        layoutRows();
        return;
    }
    timeline.offset = newRangeStart;
    timeline.fit = false;
    repaint();
    repaintViews();
}

void TrackLanes::repaintViews()
{
    for (auto& view : lanes)
        view->repaint();
    for (auto& view : clipViews)
        view->repaint();
}

// -- Refresh --------------------------------------------------------------------------------------

void TrackLanes::refresh(double seconds)
{
    const auto& tape = session.getTape();
    // Rows are rebuilt only when the track count or some clip count differs from what was built.
    if (headers.size() != tape.tracks.size() || clipCountsChanged())
        rebuildRows();
    // The timeline is refitted once each time the tape gains or loses audio.
    if (tape.hasAudio() != hadAudio)
    {
        hadAudio = tape.hasAudio();
        timeline.zoomToFit(session, (float) lanesWidth());
    }
    timeline.update(session, (float) lanesWidth());
    for (auto& view : lanes)
        view->refresh();
    for (auto& view : clipViews)
        view->refresh();
    // Done after the views refresh, so the selected track's current clip, or its lane when that
    // clip has no view, ends up above the views stacked with it.
    bringCurrentClipToFront();
    for (auto& header : headers)
        header->refresh(seconds, false);
    refreshRuler();
    refreshScrollBar();
    addTrackKey.setEnabled(tape.tracks.size() < (size_t) Session::maxTracks && ! recording());
}

void TrackLanes::bringCurrentClipToFront()
{
    const int track = session.getSelectedTrack();
    const int clip = session.getCurrentClip();
    if (auto* view = getLaneView(track, clip); view != nullptr)
        view->toFront(false);
    else if (auto* lane = getLaneView(track, 0); lane != nullptr)
        lane->toFront(false);
}

// Only the playhead moving repaints two narrow strips of the ruler; anything else that the
// ruler shows repaints all of it.
void TrackLanes::refreshRuler()
{
    const int64_t position = session.getPosition();
    const auto selection = session.getSelection();
    const int mode = (int) session.getMode();
    // Offset, zoom, selection and mode together decide whether anything on the ruler besides the
    // playhead changed.
    const bool sameView = timeline.offset == shownOffset && timeline.framesPerPixel == shownFramesPerPixel
                          && selection == shownSelection && mode == shownMode;
    if (sameView && position == shownPosition)
        return;
    if (sameView)
    {
        for (auto frame : { shownPosition, position })
            repaint((int) xFor((double) frame) - 8, frameInset, 17, laneRulerHeight);
    }
    else
        repaint(rulerArea());
    shownPosition = position;
    shownOffset = timeline.offset;
    shownFramesPerPixel = timeline.framesPerPixel;
    shownSelection = selection;
    shownMode = mode;
}

void TrackLanes::refreshScrollBar()
{
    const double total = timeline.totalFrames(session);
    const double shown = lanesWidth() * timeline.framesPerPixel;
    // The bar shows only with a take, outside recording, and when the lanes show less than 99.9 %
    // of the frames, so a fitted view that misses the total by rounding gets no bar.
    const bool visible = session.hasTake() && shown < 0.999 * total && ! recording();
    if (visible)
    {
        hScroll.setRangeLimits(0.0, total, juce::dontSendNotification);
        hScroll.setCurrentRange(timeline.offset, shown, juce::dontSendNotification);
    }
    hScroll.setVisible(visible);
}

// -- Zoom -----------------------------------------------------------------------------------------

void TrackLanes::zoomBy(double factor, double x)
{
    if (! session.hasTake())
        return;
    const double width = lanesWidth();
    // A negative x asks for the default anchor: the playhead when it lies within the lanes, else
    // their middle.
    if (x < 0.0)
    {
        const double playhead = xFor((double) session.getPosition());
        x = playhead >= lanesX() && playhead <= lanesX() + width ? playhead : lanesX() + width / 2.0;
    }
    timeline.zoomBy(session, (float) width, factor, x - lanesX());
    repaint();
    repaintViews();
}

void TrackLanes::zoomToFit()
{
    timeline.zoomToFit(session, (float) lanesWidth());
    repaint();
    repaintViews();
}

// -- Pointer --------------------------------------------------------------------------------------

void TrackLanes::mouseDown(const juce::MouseEvent& event)
{
    const auto p = event.getEventRelativeTo(this).getPosition();
    pressInRuler = rulerProper().contains(p);
    // pressInRuler is set before the early returns, so every press resets it.
    if (! session.hasTake() || recording())
        return;
    const bool inRows = rowsArea().contains(p) && p.x >= lanesX();
    if (! inRows && ! pressInRuler)
        return;
    if (inRows)
    {
        const int row = rowAt(p.y);
        // A press below the last track leaves the track selection alone.
        if (row < (int) session.getTape().tracks.size())
            session.selectTrack(row);
    }
    // Any accepted press clears the selection and puts the playhead at the frame under the
    // pointer.
    session.setSelection({ 0, 0 });
    session.setPosition(std::llround(frameAt(p.x)));
}

void TrackLanes::mouseDrag(const juce::MouseEvent& event)
{
    if (! pressInRuler || ! session.hasTake())
        return;
    const auto x = event.getEventRelativeTo(this).position.x;
    // Dragging left of frame 0 holds the playhead at 0.
    session.setPosition(std::max<int64_t>(0, std::llround(frameAt(x))));
}

void TrackLanes::mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    if (event.mods.isAltDown())
    {
        if (vScroll.isVisible())
        {
            // Alt with the wheel scrolls rows by 200 pixels per unit of deltaY; layoutRows clamps
            // the result.
            scrollY -= juce::roundToInt(wheel.deltaY * wheelRowsStep);
            layoutRows();
        }
        return;
    }
    if (! session.hasTake() || recording())
        return;
    // A mostly horizontal wheel, or shift with the vertical wheel, pans; otherwise the vertical
    // wheel zooms by 0.8 or 1.25, which are reciprocals, so one notch each way returns to the same
    // zoom, anchored at the pointer but never left of the lanes.
    if (std::abs(wheel.deltaX) > std::abs(wheel.deltaY))
        pan(wheel.deltaX);
    else if (event.mods.isShiftDown())
        pan(wheel.deltaY);
    else if (wheel.deltaY != 0.0f)
        zoomBy(wheel.deltaY > 0.0f ? 0.8 : 1.25, std::max(event.getEventRelativeTo(this).position.x, (float) lanesX()));
}

void TrackLanes::pan(double delta)
{
    // Each unit of delta moves the view by 40 % of the lanes' width, against the wheel's sign:
    // with 800 pixels at 100 frames per pixel, delta 0.5 moves the offset back 16000 frames before
    // clamp limits it.
    timeline.offset += lanesWidth() * delta * timeline.framesPerPixel * -0.4;
    timeline.fit = false;
    timeline.clamp(session, (float) lanesWidth());
    repaint();
    repaintViews();
}

// -- Painting -------------------------------------------------------------------------------------

void TrackLanes::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour(juce::Colours::black.withAlpha(0.4f));
    g.fillRoundedRectangle(bounds.translated(0.0f, 2.0f), 9.0f);
    g.setGradientFill(juce::ColourGradient::vertical(juce::Colour(0xff262626), 0.0f, juce::Colour(0xff0c0c0c),
                                                     bounds.getHeight()));
    g.fillRoundedRectangle(bounds, 9.0f);
    g.setColour(skin().screen);
    g.fillRoundedRectangle(screen().toFloat(), 4.0f);

    WaveformView::drawRuler(g, rulerProper().toFloat(), session, timeline, (float) lanesX());

    // The corner above the headers shows the track count, as "1 TRACK" or "n TRACKS".
    const juce::Rectangle<float> corner { (float) frameInset, (float) frameInset, (float) headerWidth, (float) laneRulerHeight };
    g.setColour(juce::Colour(0xff0d0b09));
    g.fillRect(corner);
    const int n = (int) session.getTape().tracks.size();
    g.setColour(skin().wave.withAlpha(0.55f));
    g.setFont(fonts::label(10.5f, true));
    drawVisibleText(g, juce::String(n) + (n == 1 ? " TRACK" : " TRACKS"), { 16.0f, 6.0f, 150.0f, 22.0f },
                    juce::Justification::centredLeft);
    drawRecess(g, bounds, 9.0f);
}
} // namespace wendloft::ui
