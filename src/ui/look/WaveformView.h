#pragma once

#include "session/Session.h"
#include "ui/look/OpenHandCursor.h"
#include "ui/look/Timeline.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace wendloft::ui
{
class WaveformSettings;

// The waveform editor. One class serves two modes: the single view (the simple deck's screen:
// the take on track 1 with its own time axis, ruler and scroll bar) and the lane view (one clip
// of one track in the multitrack lanes, on the lanes' shared axis).
//
// The view keeps no copy of the document: every paint, refresh and gesture reads the Session,
// and every edit goes through it. The owning deck calls refresh() from its 60 Hz timer; the
// refresh compares what it would draw with what it drew last and repaints nothing, the
// playhead and recording strips, or the whole view.
//
// The member functions are spread over files by concern: WaveformView.cpp (modes, areas,
// scrolling, zoom and refresh), WaveformGeometry.cpp (clip, handle and divider positions, hit
// targets), WaveformPainting.cpp (the screen, ruler, title tab, playhead and descriptions),
// WaveformDrawing.cpp (waveform, gain regions, envelope, handles, dividers),
// WaveformGestures.cpp (pointer), WaveformContextMenu.cpp, ClipPropertiesDialog.cpp and
// HandleValuePopup.cpp. Message thread only.
class WaveformView : public juce::Component, public juce::ScrollBar::Listener
{
public:
    // What the pointer is over.
    enum class Target : int
    {
        none = 0,           // outside the wave area
        ruler = 1,          // the single view's time ruler
        wave = 2,           // the waveform body, or any point that offers no handle
        fadeIn = 3,         // end of the clip's fade-in
        fadeOut = 4,        // start of the clip's fade-out
        clipVolume = 5,     // the clip's volume handle
        trimStart = 6,      // start of the kept part
        trimEnd = 7,        // end of the kept part
        clipPitch = 8,      // the clip's pitch handle
        previewFadeIn = 9,  // end of the selection preview's fade-in
        previewFadeOut = 10,// start of the selection preview's fade-out
        previewGain = 11,   // the selection preview's volume handle
        selectionStart = 12,
        selectionEnd = 13,
        clipTitle = 14,     // the clip's title tab (lane view)
        divider = 15        // an album divider's grip
    };

    // What the last refresh saw; a refresh that sees the same repaints nothing.
    struct Shown
    {
        int64_t position = -1;
        int64_t takeLength = -1;
        double offset = -1.0;
        double framesPerPixel = -1.0;
        juce::Range<int64_t> selection;
        EditState edit;
        ClipPlayback playback;
        TapeState::SelectionPreview preview;
        int64_t clipOffset = 0;
        float trackFactor = 1.0f;
        int mode = -1;
        int current = -1;
        bool scissors = false;
        const Take* take = nullptr;

        bool operator==(const Shown&) const = default;
    };

    // What a context menu remembers from its opening, so that a late choice acts only on the
    // document it was opened for.
    struct MenuMemo
    {
        bool fadeInSide = true;
        int64_t pointerFrame = 0;
        std::shared_ptr<Take> take;
        int clipIndex = 0;
        uint64_t tapeGeneration = 0;
    };

    // The clip a Clip Properties dialog was opened for.
    struct ClipMemo
    {
        int track = 0;
        int clipIndex = 0;
        std::shared_ptr<Take> take;
        uint64_t tapeGeneration = 0;
    };

    // The single view of the simple deck.
    explicit WaveformView(Session& session);
    // A lane view of one clip of a track on the lanes' shared axis.
    WaveformView(Session& session, int track, Timeline& sharedTimeline, int clip);
    ~WaveformView() override;

    // Set by the multitrack lanes: a drag of the clip's title tab is reported to them instead
    // of sliding the clip.
    std::function<void(int track, int64_t start, juce::Point<int> position, bool finished)> onClipDrag;

    // -- Pointer (WaveformGestures.cpp) ---------------------------------------------------------
    void mouseMove(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    void mouseDoubleClick(const juce::MouseEvent&) override;
    void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    bool hitTest(int x, int y) override;
    void paint(juce::Graphics&) override;
    void resized() override;
    void scrollBarMoved(juce::ScrollBar*, double newRangeStart) override;

    // -- Modes, areas and conversions (WaveformView.cpp) ---------------------------------------
    bool isLane() const { return lane; }
    int getTrack() const { return track; }
    int getClipIndex() const { return clip; }
    const Timeline& getTimeline() const { return timeline; }
    const juce::ScrollBar& getScrollBar() const { return scrollBar; }
    Target getHoverTarget() const { return hoverTarget; }
    Target getDragTarget() const { return dragTarget; }

    bool isCurrent() const;
    const EditState& laneEdit() const;
    std::shared_ptr<Take> laneTake() const;
    double toEditPos(double timelineFrame) const;
    double toTimelinePos(double editFrame) const;
    juce::Rectangle<float> screenArea() const;
    juce::Rectangle<float> rulerArea() const;
    juce::Rectangle<float> lanesArea() const;
    double xFor(double timelineFrame) const;
    double frameAt(double x) const;

    void refresh();
    void zoomToFit();
    // Zooms about x (view pixels); x < 0 zooms about the playhead when it is in view, else the
    // middle. Nothing without audio.
    void zoomBy(double factor, double x);
    void updateScrollBar();

    // -- Geometry and hit targets (WaveformGeometry.cpp) ---------------------------------------
    float volumeLineY() const;
    juce::Rectangle<float> clipBounds() const;
    juce::Rectangle<float> slideTab() const;
    juce::Point<float> handlePosition(Target target) const;
    Target hitTest(juce::Point<float> point) const;
    int dividerAt(juce::Point<float> point) const;
    int albumTrackStartedBy(int dividerIndex) const;

    // -- Painting (WaveformPainting.cpp, WaveformDrawing.cpp) -----------------------------------
    static void drawRuler(juce::Graphics& g, juce::Rectangle<float> area, const Session& session,
                          const Timeline& axis, float originX);
    juce::String describeDrag() const;

    // -- Context menu, Clip Properties and the handle popup -------------------------------------
    void showContextMenu(Target target);
    // The menu for a target and the function that carries out its result (an item id, 0 when
    // dismissed); empty when the Session cannot edit.
    std::pair<juce::PopupMenu, std::function<void(int)>> buildContextMenu(Target target);
    void showClipProperties();
    // Carries out an applied Clip Properties dialog, when its clip is still the same one.
    void applyClipChannels(const ClipMemo& memo, ClipChannels channels);
    std::unique_ptr<WaveformSettings> createHandleSettings(Target target);
    void showHandleSettings(Target target);

private:
    void drawEmpty(juce::Graphics& g, juce::Rectangle<float> area);
    void readColumns(const Take& take, int channel, float first, float last, float w);
    void drawLane(juce::Graphics& g, juce::Rectangle<float> area, int channel, float scale);
    void drawGainRegions(juce::Graphics& g, juce::Rectangle<float> area);
    void drawEnvelope(juce::Graphics& g, juce::Rectangle<float> area);
    void drawHandles(juce::Graphics& g);
    void drawDividers(juce::Graphics& g, juce::Rectangle<float> area);
    void paintBackground(juce::Graphics& g);
    void paintCutParts(juce::Graphics& g, juce::Rectangle<float> wave);
    void paintWave(juce::Graphics& g, juce::Rectangle<float> wave);
    void paintJoins(juce::Graphics& g, juce::Rectangle<float> wave);
    void paintSelection(juce::Graphics& g, juce::Rectangle<float> wave);
    void paintTitleTab(juce::Graphics& g);
    void paintPlayhead(juce::Graphics& g, juce::Rectangle<float> wave);
    void paintScissors(juce::Graphics& g, juce::Rectangle<float> wave);
    void paintDescription(juce::Graphics& g, juce::Rectangle<float> wave);
    juce::String describeDivider(double rate) const;
    // Decibels with one decimal and their sign: "+1.5 dB", "0.0 dB", "-6.0 dB".
    static juce::String dbText(float db);
    bool recordingHere() const;
    bool highlighted(Target target) const;
    double frameX(double editFrame) const; // xFor(toTimelinePos(editFrame))

    Shown snapshot() const;
    void repaintChanges(const Shown& now);
    float waveWidth() const;

    // Gesture helpers (WaveformGestures.cpp).
    int64_t pointerFrame(juce::Point<float> p) const;
    int64_t pointerEditFrame(juce::Point<float> p) const;
    int64_t shortestKeptLength() const;
    void pressOn(Target target, const juce::MouseEvent& e);
    void dragOn(const juce::MouseEvent& e);
    void dragWave(const juce::MouseEvent& e);
    void dragClipEdit(const juce::MouseEvent& e);
    void dragPreviewOrSelection(const juce::MouseEvent& e);
    void dragOut();
    void autoScroll(float x);
    void releaseWave();
    void updateHover(juce::Point<float> p);
    juce::MouseCursor cursorFor(Target target, juce::Point<float> p) const;
    void selectThisClip(bool clipItself);
    void menuChosen(int id, const MenuMemo& memo);

    Session& session;
    int track = 0;
    int clip = 0;
    bool lane = false;
    Timeline ownTimeline;
    Timeline& timeline;
    juce::ScrollBar scrollBar { false };
    const Take* lastTake = nullptr;
    Target dragTarget = Target::none;
    Target hoverTarget = Target::none;
    int64_t dragAnchor = 0;
    bool dragMoved = false;
    bool pressInSelection = false;
    EditState dragEdit;
    float pressY = 0.0f;
    float pressGain = 0.0f;
    ClipPlayback pressPlayback;
    int64_t pressClipOffset = 0;
    juce::Range<int64_t> pressSelection;
    int dragDivider = -1;
    juce::Point<float> pressPoint;
    Shown shown;
    // The wave's columns of the lane being drawn: left edge, middle edit frame, min/max.
    struct Column
    {
        float x = 0.0f;
        int64_t middle = 0;
        juce::Range<float> range;
    };
    std::vector<Column> columns;
    juce::SharedResourcePointer<OpenHandCursor> openHand;
};
} // namespace wendloft::ui
