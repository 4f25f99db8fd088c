#pragma once

#include "session/Session.h"
#include "ui/deck/TrackHeader.h"
#include "ui/look/SmallKey.h"
#include "ui/look/Timeline.h"
#include "ui/look/WaveformView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <utility>
#include <vector>

namespace wendloft::ui
{
// The multitrack timeline of the advanced deck: a framed screen with a time ruler on top and
// one row per track below it, each a track header and the track's lane (one lane view per
// clip, all on the one shared time axis), then the "+ ADD TRACK" key. The rows scroll
// vertically when they do not fit; the axis scrolls and zooms for every lane at once.
//
// Clips dragged by their title tab to another track, and sound files dragged in from the
// system, are shown over the rows (TrackLanesDrops.cpp). Message thread only.
class TrackLanes : public juce::Component, private juce::ScrollBar::Listener
{
public:
    static constexpr int rowHeight = 92;
    static constexpr int rowsTop = 28;
    static constexpr int headerWidth = 170;
    static constexpr int addKeyStrip = 30;

    explicit TrackLanes(Session& session);
    ~TrackLanes() override;

    // The per-tick update, from the advanced deck's refresh.
    void refresh(double seconds);
    // Zooms around lanes pixel x; x < 0 zooms around the playhead when it is in view, else
    // around the middle of the lanes. Nothing without a take.
    void zoomBy(double factor, double x);
    void zoomToFit();

    // Where sound files dropped at p (lanes coordinates) go: the track index and the start in
    // seconds. A point above the rows counts as the first row, one below the last row as a
    // new track, and one over the headers as the cursor's time.
    std::pair<int, double> fileDropTarget(juce::Point<int> p) const;
    // Highlights the row a drop at p would fill, or removes the highlight.
    void showFileDropPreview(juce::Point<int> p, bool show);
    // The target of every lane view's title-tab drag: `track` is the view's track, `start`
    // the offset the clip would get on its own track and `position` the pointer in the view.
    void clipDrag(WaveformView& view, int track, int64_t start, juce::Point<int> position, bool finished);

    // What tests and the deck read.
    const Timeline& getTimeline() const { return timeline; }
    int getScrollY() const { return scrollY; }
    int getDropRow() const { return dropRow; }
    int getDragToTrack() const { return dragToTrack; }
    int64_t getDragOffset() const { return dragOffset; }
    int numHeaders() const { return (int) headers.size(); }
    TrackHeader* getHeader(int track) const;
    WaveformView* getLaneView(int track, int clip) const;
    SmallKey& getAddTrackKey() { return addTrackKey; }
    const juce::ScrollBar& getVerticalBar() const { return vScroll; }
    const juce::ScrollBar& getHorizontalBar() const { return hScroll; }
    // The timeline frame at a lanes x, unrounded.
    double frameAt(double x) const;

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    void resized() override;

private:
    void scrollBarMoved(juce::ScrollBar* bar, double newRangeStart) override;

    void rebuildRows();
    void layoutRows();
    juce::Rectangle<int> screen() const;
    juce::Rectangle<int> rulerArea() const;
    juce::Rectangle<int> rulerProper() const;
    juce::Rectangle<int> rowsArea() const;
    int lanesX() const { return 176; }
    int lanesWidth() const;

    std::unique_ptr<WaveformView> makeView(int track, int clip);
    // The clips the rows show for a track: none without a primary take.
    static int clipCountOf(const Track& track);
    bool clipCountsChanged() const;
    bool recording() const;
    void repaintViews();
    void bringCurrentClipToFront();
    void refreshRuler();
    void refreshScrollBar();
    void pan(double delta);
    double xFor(double frame) const;
    int rowAt(int y) const;
    int64_t landingOffset(int fromTrack, int clip, int target, int64_t start) const;
    double framesPerTapeFrame(const Clip& clip, int track) const;
    void paintClipGhost(juce::Graphics& g);
    void paintDropPreview(juce::Graphics& g);

    Session& session;
    Timeline timeline;
    juce::Component rows;
    std::vector<std::unique_ptr<TrackHeader>> headers;
    std::vector<std::unique_ptr<WaveformView>> lanes;
    std::vector<std::unique_ptr<WaveformView>> clipViews;
    std::vector<int> clipCounts;
    SmallKey addTrackKey { "+ ADD TRACK" };
    juce::ScrollBar hScroll { false };
    juce::ScrollBar vScroll { true };
    int scrollY = 0;
    int dropRow = -1;
    int dragFromTrack = -1;
    int dragToTrack = -1;
    int dragClip = 0;
    int64_t dragOffset = 0;
    bool hadAudio = false;
    int64_t shownPosition = -1;
    double shownOffset = -1.0, shownFramesPerPixel = -1.0;
    juce::Range<int64_t> shownSelection;
    int shownMode = -1;
    bool pressInRuler = false;

    JUCE_DECLARE_NON_COPYABLE(TrackLanes)
};
} // namespace wendloft::ui
