// The multitrack lanes: which track and time lie under a point, clip moves between tracks as
// one undo step, file drops onto a lane, the rows' scrolling and what a refresh repaints.
#include "TrackLanesFixture.h"

#include "UiTestSupport.h"
#include "support/ScratchFolder.h"
#include "ui/look/SkinList.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <thread>

namespace wendloft::test
{
namespace
{
using P = juce::Point<float>;
constexpr int64_t longTake = 80000; // ten seconds at the test rate

// Fixture over TrackLanesTest with helpers that convert lanes pixels to frames, drag a clip by its
// title tab and wait for an import to finish.
class TrackLanes : public TrackLanesTest
{
protected:
    // The lanes pixel of a point of a lane view.
    juce::Point<int> inLanes(ui::WaveformView& view, P p) const
    {
        // Rounds the point and maps it from the view's coordinates into the lanes'.
        return lanes->getLocalPoint(&view, p.roundToInt());
    }

    // The frame under lanes x, as the lanes' axis has it now.
    double frameAt(double x) const
    {
        // The lane area starts at lanes x 176, so frame = offset + (x − 176) × framesPerPixel.
        // With offset 0 and 100 frames per pixel, x 276 lies on frame 10000.
        const auto& axis = lanes->getTimeline();
        return axis.offset + (x - 176.0) * axis.framesPerPixel;
    }

    // Drags clip 0 of a track by its title tab: right by dx pixels and down by dy.
    void dragTitle(int trackIndex, float dx, float dy)
    {
        // Asserts that the clip shows a title tab and that the view reports the tab's centre as
        // the clip title. It then drags from there through the halfway point to the end.
        auto& view = *lanes->getLaneView(trackIndex, 0);
        const auto tab = view.slideTab();
        ASSERT_FALSE(tab.isEmpty());
        const P from = tab.getCentre();
        ASSERT_EQ(view.hitTest(from), Target::clipTitle);
        dragThrough(view, from, { from + P(dx / 2.0f, dy / 2.0f), from + P(dx, dy) });
    }

    void waitWhileLoading()
    {
        // Polls for up to 20 seconds, sleeping 2 ms and calling session->update() on each pass so
        // the load can advance. The final assert prints the status if the session is still
        // loading.
        const auto until = juce::Time::getMillisecondCounterHiRes() + 20000.0;
        while (session->getMode() == Mode::loading && juce::Time::getMillisecondCounterHiRes() < until)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            session->update();
        }
        ASSERT_NE(session->getMode(), Mode::loading) << session->getStatus();
    }
};

TEST_F(TrackLanes, DropTargetIsTheTrackAndTimeUnderThePointAtTwoZooms)
{
    lanesFor(tracks(3, 1, longTake));
    // Cursor at frame 24000, three seconds at the test rate, is where drops over the headers
    // start.
    SessionProbe::setCursor(*session, 24000);
    struct Case
    {
        int x, y;
        int track;
        bool cursorTime; // over the headers: the drop starts at the cursor
    };
    // Rows start at y 28 and are 92 high, so the track is (y − 28) / 92: y 119 gives 0.99, which
    // is track 0, and y 120 gives exactly 1. Three rows end at y 304, where a new fourth track
    // begins. An x below 176 lies over the headers.
    const std::vector<Case> cases {
        { 176, 28, 0, false },  { 500, 119, 0, false }, { 500, 120, 1, false }, { 1031, 212, 2, false },
        { 300, 303, 2, false }, { 300, 304, 3, false }, { 300, 330, 3, false }, // below the last row: a new track
        { 400, 10, 0, false },                                                   // the ruler counts as the first row
        { 100, 150, 1, true },  { 175, 40, 0, true },
    };
    for (int zoom = 0; zoom < 2; ++zoom)
    {
        if (zoom == 1)
        {
            // The second pass zooms in around x 600 and shift-wheels the axis along, so the
            // mapping is also checked with a nonzero offset.
            lanes->zoomBy(0.1, 600.0);
            lanes->mouseWheelMove(mouseEvent(*lanes, P(600, 100), P(600, 100), juce::ModifierKeys::shiftModifier),
                                  wheel(-1.0f));
            ASSERT_GT(lanes->getTimeline().offset, 0.0);
        }
        for (const auto& c : cases)
        {
            SCOPED_TRACE("zoom " + std::to_string(zoom) + " at " + std::to_string(c.x) + ", " + std::to_string(c.y));
            const auto [trackIndex, seconds] = lanes->fileDropTarget({ c.x, c.y });
            EXPECT_EQ(trackIndex, c.track);
            const double frames = c.cursorTime ? 24000.0 : frameAt(c.x);
            // The expected time is the frame under x in seconds, clamped at zero, or the cursor's
            // 24000 frames when over the headers.
            EXPECT_DOUBLE_EQ(seconds, std::max(0.0, frames / rate));
        }
    }
}

TEST_F(TrackLanes, ZoomKeepsTheFrameUnderTheAnchorOrThePlayhead)
{
    lanesFor(tracks(3, 1, longTake));
    const double anchored = frameAt(600.0);
    lanes->zoomBy(0.5, 600.0);
    // zoomBy with anchor 600 keeps the frame under x 600 fixed.
    EXPECT_NEAR(frameAt(600.0), anchored, 1e-6);

    const auto playhead = std::llround(frameAt(700.0));
    SessionProbe::setCursor(*session, playhead);
    // The playhead's lanes x, found by inverting frameAt.
    const double playheadX = 176.0 + ((double) playhead - lanes->getTimeline().offset) / lanes->getTimeline().framesPerPixel;
    lanes->zoomBy(0.5, -1.0); // the deck's zoom keys: around the playhead while it is in view
    EXPECT_NEAR(frameAt(playheadX), (double) playhead, 1e-6);

    SessionProbe::setCursor(*session, 0); // out of view: around the middle of the lanes
    // Confirms that frame 0 now lies left of the lane area, so the playhead is out of view and the
    // zoom turns about the middle of the 862 pixel lane area.
    ASSERT_LT(176.0 + (0.0 - lanes->getTimeline().offset) / lanes->getTimeline().framesPerPixel, 176.0);
    const double middle = frameAt(176.0 + 862.0 / 2.0);
    lanes->zoomBy(0.5, -1.0);
    EXPECT_NEAR(frameAt(176.0 + 862.0 / 2.0), middle, 1e-6);
}

TEST_F(TrackLanes, PressesInTheRowsAndTheRulerMoveTheCursor)
{
    lanesFor(tracks(3, 1, longTake));
    const auto at = [&](float x, float y) { return mouseEvent(*lanes, P(x, y), P(x, y)); };
    // y 130 is 10 pixels into the second row: the press selects track 1 and moves the position to
    // the frame under x.
    lanes->mouseDown(at(350, 28 + 92 + 10)); // in the second row, past the headers
    EXPECT_EQ(session->getSelectedTrack(), 1);
    EXPECT_EQ(session->getPosition(), std::llround(frameAt(350)));

    // y 320 is below the last row, which ends at 304, so the position moves but the selection
    // stays.
    lanes->mouseDown(at(250, 320)); // below the last row: no track to select
    EXPECT_EQ(session->getSelectedTrack(), 1);
    EXPECT_EQ(session->getPosition(), std::llround(frameAt(250)));

    // y 15 is above 28, in the ruler, and a drag along it keeps moving the position.
    lanes->mouseDown(at(300, 15)); // the ruler, then dragged along it
    EXPECT_EQ(session->getPosition(), std::llround(frameAt(300)));
    lanes->mouseDrag(mouseEvent(*lanes, P(400, 15), P(300, 15)));
    EXPECT_EQ(session->getPosition(), std::llround(frameAt(400)));
}

TEST_F(TrackLanes, WhileRecordingTheRowsTheRulerAndTheWheelDoNothing)
{
    lanesFor(tracks(3, 1, longTake));
    // In recording mode, presses in the rows and the ruler leave selection and position alone, and
    // neither wheel direction changes the axis.
    SessionProbe::setMode(*session, Mode::recording);
    lanes->refresh(0.016);
    const auto before = lanes->getTimeline();
    const auto position = session->getPosition();
    lanes->mouseDown(mouseEvent(*lanes, P(500, 28 + 92 + 10), P(500, 28 + 92 + 10)));
    lanes->mouseDown(mouseEvent(*lanes, P(400, 15), P(400, 15)));
    lanes->mouseWheelMove(mouseEvent(*lanes, P(600, 100), P(600, 100), {}), wheel(1.0f));
    lanes->mouseWheelMove(mouseEvent(*lanes, P(600, 100), P(600, 100), {}), wheel(0.0f, 1.0f));
    EXPECT_EQ(session->getSelectedTrack(), 0);
    EXPECT_EQ(session->getPosition(), position);
    EXPECT_EQ(lanes->getTimeline().framesPerPixel, before.framesPerPixel);
    EXPECT_EQ(lanes->getTimeline().offset, before.offset);
    EXPECT_FALSE(lanes->getHorizontalBar().isVisible());
    EXPECT_FALSE(lanes->getAddTrackKey().isEnabled());
}

TEST_F(TrackLanes, ScrappingTheTapeFitsTheAxisAgain)
{
    lanesFor(tracks(3, 1, longTake));
    // A zoom turns fit off; scrapping the tape and refreshing turns it back on with offset 0.
    lanes->zoomBy(0.25, 600.0);
    ASSERT_FALSE(lanes->getTimeline().fit);
    session->scrapTape();
    lanes->refresh(0.016);
    EXPECT_TRUE(lanes->getTimeline().fit);
    EXPECT_EQ(lanes->getTimeline().offset, 0.0);
}

TEST_F(TrackLanes, NothingZoomsWithoutATake)
{
    // Three tracks and no take: neither zoomBy nor the wheel changes framesPerPixel.
    lanesFor(tracks(3));
    const auto before = lanes->getTimeline().framesPerPixel;
    lanes->zoomBy(0.5, -1.0);
    lanes->mouseWheelMove(mouseEvent(*lanes, P(600, 100), P(600, 100), {}), wheel(1.0f));
    EXPECT_EQ(lanes->getTimeline().framesPerPixel, before);
}

TEST_F(TrackLanes, RowsScrollWhenTheyOverflowAndCountFromTheScrolledTop)
{
    lanesFor(tracks(3, 1));
    EXPECT_FALSE(lanes->getVerticalBar().isVisible()); // 3 x 92 + 30 = 306 fits in 314
    const auto alt = juce::ModifierKeys::altModifier;
    // alt-wheel scrolls the rows, but three rows need 306 of the 314 pixels and cannot scroll.
    lanes->mouseWheelMove(mouseEvent(*lanes, P(600, 100), P(600, 100), alt), wheel(-1.0f));
    EXPECT_EQ(lanes->getScrollY(), 0);

    lanesFor(tracks(6, 1));
    EXPECT_TRUE(lanes->getVerticalBar().isVisible());
    // One alt-wheel step scrolls six rows by 200 pixels. The top of the rows then lies in track (0
    // + 200) / 92 = 2, and header 0 is hidden.
    lanes->mouseWheelMove(mouseEvent(*lanes, P(600, 100), P(600, 100), alt), wheel(-1.0f));
    EXPECT_EQ(lanes->getScrollY(), 200);
    EXPECT_EQ(lanes->fileDropTarget({ 500, 28 }).first, 2); // (0 + 200) / 92
    EXPECT_FALSE(lanes->getHeader(0)->isVisible());
    EXPECT_TRUE(lanes->getHeader(5)->isVisible());
    // A second step would pass the end, so it stops at 6 × 92 + 30 − 314 = 268.
    lanes->mouseWheelMove(mouseEvent(*lanes, P(600, 100), P(600, 100), alt), wheel(-1.0f));
    EXPECT_EQ(lanes->getScrollY(), 6 * 92 + 30 - 314); // stops with the add key's strip in view
}

TEST_F(TrackLanes, ClipDraggedToAnotherTrackLandsUnderThePointerAsOneUndoStep)
{
    lanesFor(tracks(3, 1, longTake));
    // Read before the drag, to turn the 40 pixel move into frames.
    const double framesPerPixel = lanes->getTimeline().framesPerPixel;
    auto& view = *lanes->getLaneView(0, 0);
    const P from = view.slideTab().getCentre();

    view.mouseDown(event(view, from, from, juce::ModifierKeys::leftButtonModifier));
    // 40 pixels right and two rows down. While the button is held, the lanes show the target row
    // but nothing has changed yet.
    view.mouseDrag(event(view, from + P(40, 2 * 92), from, juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ(lanes->getDragToTrack(), 2); // the ghost shows on the third row
    EXPECT_EQ(undoSteps(), 0u);
    // On release the clip moves to track 2, 40 pixels' worth of frames later, as one undo step
    // that undo takes back.
    view.mouseUp(event(view, from + P(40, 2 * 92), from));

    EXPECT_EQ(lanes->getDragToTrack(), -1);
    EXPECT_EQ(track(0).take, nullptr);
    ASSERT_NE(track(2).take, nullptr);
    EXPECT_EQ(track(2).offset, std::llround(40 * framesPerPixel));
    EXPECT_EQ(undoSteps(), 1u);
    session->undo();
    EXPECT_NE(track(0).take, nullptr);
    EXPECT_EQ(track(2).take, nullptr);
}

TEST_F(TrackLanes, MovedClipKeepsItsTimeOnATrackOfAnotherSpeed)
{
    auto tape = tracks(3, 1, longTake);
    // Track 0's kept part starts at take frame 2000, which is tape frame 2000 at speed 1. Track 1
    // plays at double speed with pitch following.
    tape.tracks[0].edit.trimIn = 2000;
    tape.tracks[1].mix.speed = 2.0f;
    tape.tracks[1].mix.pitchKeepTempo = false; // varispeed: twice as fast
    lanesFor(tape);
    const auto before = track(0).clipSpan(0, rate);

    // Straight down one row, the kept part must still start at tape frame 2000. Track 1's offset
    // is therefore 2000 − 2000 / 2 = 1000, and the span is half as long.
    dragTitle(0, 0.0f, 92.0f);
    ASSERT_NE(track(1).take, nullptr) << session->getStatus();
    EXPECT_EQ(track(1).offset, 1000); // 2000 take frames take 1000 tape frames at double speed
    const auto after = track(1).clipSpan(0, rate);
    EXPECT_EQ(after.getStart(), before.getStart());
    EXPECT_EQ(after.getLength(), before.getLength() / 2);
}

TEST_F(TrackLanes, MovedClipNeverStartsBeforeTheTapesStart)
{
    auto tape = tracks(3, 1, longTake);
    // The kept part starts at tape frame 4000 on track 0. Track 1 runs at half speed, so there
    // 4000 take frames span 8000 tape frames.
    tape.tracks[0].edit.trimIn = 4000;
    tape.tracks[1].mix.speed = 0.5f;
    lanesFor(tape);
    auto& view = *lanes->getLaneView(0, 0);
    const P from = view.slideTab().getCentre();
    // A move 5000 frames left would start the kept part at −1000. It is held at 0, which on track
    // 1 needs offset −8000.
    const float left = -(float) (5000.0 / lanes->getTimeline().framesPerPixel); // 5000 frames to the left
    view.mouseDown(event(view, from, from, juce::ModifierKeys::leftButtonModifier));
    view.mouseDrag(event(view, from + P(left, 92), from, juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ(lanes->getDragOffset(), -8000); // its kept part starts at tape frame 0
    view.mouseUp(event(view, from + P(left, 92), from));
    ASSERT_NE(track(1).take, nullptr) << session->getStatus();
    EXPECT_EQ(track(1).clipSpan(0, rate).getStart(), 0);
}

TEST_F(TrackLanes, ClipReleasedOutsideTheRowsOrOnAnOverlapStaysWhereItWas)
{
    lanesFor(tracks(3, 2, longTake));
    // Released above the rows, in the ruler: the clip stays and no step is added.
    dragTitle(0, 30.0f, -80.0f); // up into the ruler
    EXPECT_NE(track(0).take, nullptr);
    EXPECT_EQ(undoSteps(), 0u);

    // Onto track 1, whose take covers the same time: the move is refused with the overlap message.
    dragTitle(0, 0.0f, 92.0f); // onto the other take
    EXPECT_NE(track(0).take, nullptr);
    EXPECT_EQ(track(1).clips.size(), 0u);
    EXPECT_EQ(session->getStatus(), "That position overlaps another clip. Choose a gap or an empty track.");
    EXPECT_EQ(undoSteps(), 0u);
}

TEST_F(TrackLanes, ClipDraggedBelowTheRowsMakesANewTrack)
{
    lanesFor(tracks(2, 1, longTake));
    // From row 0, two rows and 10 pixels down lies in the add key's strip below the second row. A
    // third track is made holding the clip, as one step.
    dragTitle(0, 0.0f, 2 * 92.0f + 10.0f); // the add key's strip
    ASSERT_EQ(session->getTape().tracks.size(), 3u);
    EXPECT_NE(track(2).take, nullptr);
    EXPECT_EQ(undoSteps(), 1u);
    lanes->refresh(0.016);
    EXPECT_EQ(lanes->numHeaders(), 3);
}

TEST_F(TrackLanes, ClipHeldNearAnEdgeScrollsTheRows)
{
    lanesFor(tracks(6, 1, longTake));
    auto& view = *lanes->getLaneView(0, 0);
    const P from = view.slideTab().getCentre();
    const auto held = juce::ModifierKeys::leftButtonModifier;
    const auto toLanes = [&](float y) { return view.getLocalPoint(lanes.get(), P(from.x, y)); };
    view.mouseDown(event(view, from, from, held));
    // Lanes y 335 lies near the lower edge, so each drag event there scrolls the rows 12 pixels; y
    // 200 does not.
    view.mouseDrag(event(view, toLanes(335.0f), from, held));
    EXPECT_EQ(lanes->getScrollY(), 12);
    view.mouseDrag(event(view, toLanes(335.0f), from, held));
    EXPECT_EQ(lanes->getScrollY(), 24);
    view.mouseDrag(event(view, toLanes(200.0f), from, held)); // away from the edges: it stays
    EXPECT_EQ(lanes->getScrollY(), 24);
    // Repeated events run to the end at 268, and y 35 near the top then scrolls 12 back.
    for (int i = 0; i < 40; ++i)
        view.mouseDrag(event(view, toLanes(335.0f), from, held));
    EXPECT_EQ(lanes->getScrollY(), 6 * 92 + 30 - 314); // until the end
    view.mouseDrag(event(view, toLanes(35.0f), from, held));
    EXPECT_EQ(lanes->getScrollY(), 6 * 92 + 30 - 314 - 12);
    view.mouseUp(event(view, toLanes(35.0f), from));
}

TEST_F(TrackLanes, FileDropPreviewMarksTheFirstRowWithoutATake)
{
    lanesFor(tracks(3, 1));
    // Over row 0, which holds the take, the preview moves to row 1. Over the third header it is
    // row 2, and below the rows it is 3, a new track. Passing false clears it to −1.
    lanes->showFileDropPreview({ 500, 40 }, true); // over the take on the first row
    EXPECT_EQ(lanes->getDropRow(), 1);
    lanes->showFileDropPreview({ 100, 28 + 2 * 92 }, true); // over the third header
    EXPECT_EQ(lanes->getDropRow(), 2);
    lanes->showFileDropPreview({ 500, 320 }, true); // below the rows: a new track
    EXPECT_EQ(lanes->getDropRow(), 3);
    lanes->showFileDropPreview({ 500, 320 }, false);
    EXPECT_EQ(lanes->getDropRow(), -1);
}

TEST_F(TrackLanes, FileDroppedOnALaneLandsOnItsTrackAtThePointersTime)
{
    ScratchFolder scratch;
    const auto file = scratch.file("Dropped.wav");
    {
        // Two thousand stereo frames at the test rate, silent but for one sample. The inner scope
        // ends so the writer is destroyed and its file finished before the import reads it.
        juce::AudioBuffer<float> buffer(2, 2000);
        buffer.clear();
        buffer.setSample(0, 100, 0.5f);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(file.createOutputStream().release(), rate, 2, 16, {}, 0));
        ASSERT_NE(writer, nullptr);
        writer->writeFromAudioSampleBuffer(buffer, 0, 2000);
    }
    lanesFor(tracks(3, 1, longTake));
    // x 700, 40 pixels into the second row; the import uses the track and time that fileDropTarget
    // gives for this point.
    const juce::Point<int> at { 700, 28 + 92 + 40 };
    const auto [trackIndex, seconds] = lanes->fileDropTarget(at);
    session->importFiles({ file }, trackIndex, seconds);
    waitWhileLoading();

    ASSERT_NE(track(1).take, nullptr) << session->getStatus();
    // The take is named after the file without its extension and starts within one frame of the
    // frame under x 700.
    EXPECT_EQ(track(1).takeName, "Dropped");
    EXPECT_NEAR((double) track(1).offset, frameAt(700.0), 1.0);
}

TEST_F(TrackLanes, AddKeyAddsTracksUpToSixteen)
{
    // Fifteen tracks plus one from the add key make sixteen, after which the key is off; only rows
    // in view show their headers.
    lanesFor(tracks(15));
    EXPECT_TRUE(lanes->getAddTrackKey().isEnabled());
    lanes->getAddTrackKey().onClick();
    lanes->refresh(0.016);
    EXPECT_EQ(lanes->numHeaders(), 16);
    EXPECT_FALSE(lanes->getAddTrackKey().isEnabled());
    EXPECT_TRUE(lanes->getHeader(0)->isVisible());
    EXPECT_FALSE(lanes->getHeader(15)->isVisible()); // rows out of view are hidden

    lanesFor(tracks(3));
    // While recording, the key is off even with three tracks.
    SessionProbe::setMode(*session, Mode::recording);
    lanes->refresh(0.016);
    EXPECT_FALSE(lanes->getAddTrackKey().isEnabled());
}

TEST_F(TrackLanes, RowsFollowTheClipsAndKeepTheirHeaders)
{
    lanesFor(tracks(3, 1, longTake));
    // Kept to check that the refresh reuses the same header object.
    auto* header = lanes->getHeader(0);
    EXPECT_EQ(lanes->getLaneView(0, 1), nullptr);
    SessionProbe::select(*session, 0, 0);
    // Splitting at frame 40000 gives track 0 a second clip. After a refresh that clip has its own
    // lane view with the same bounds as the first.
    ASSERT_TRUE(session->splitClip(0, 0, 40000));
    lanes->refresh(0.016);
    EXPECT_EQ(lanes->getHeader(0), header);
    ASSERT_NE(lanes->getLaneView(0, 1), nullptr);
    EXPECT_EQ(lanes->getLaneView(0, 1)->getBounds(), lanes->getLaneView(0, 0)->getBounds());
}

TEST_F(TrackLanes, RulerRepaintsTwoStripsWhenOnlyThePlayheadMoves)
{
    lanesFor(tracks(3, 1, longTake));
    auto& repaints = RepaintRecorder::attach(*lanes);
    lanes->refresh(0.016);
    repaints.clear();
    // Keeps the repaint areas that start above y 28, in the ruler.
    const auto rulerRepaints = [&] {
        std::vector<juce::Rectangle<int>> inRuler;
        for (auto r : repaints.areas)
            if (r.getY() < 28)
                inRuler.push_back(r);
        return inRuler;
    };
    lanes->refresh(0.016);
    EXPECT_TRUE(repaints.areas.empty()); // nothing changed: neither the lanes nor a row repaints

    const auto& axis = lanes->getTimeline();
    // The playhead's x before and after the cursor moves from 0 to 20000.
    const int oldX = (int) (176 + (0 - axis.offset) / axis.framesPerPixel);
    const int newX = (int) (176 + (20000 - axis.offset) / axis.framesPerPixel);
    SessionProbe::setCursor(*session, 20000);
    lanes->refresh(0.016);
    // Only the playhead moved, so the ruler repaints a 17 pixel strip centred on its old x and
    // another on its new x, from y 6 to 28.
    EXPECT_EQ(rulerRepaints(), (std::vector<juce::Rectangle<int>> { { oldX - 8, 6, 17, 22 }, { newX - 8, 6, 17, 22 } }));

    repaints.clear();
    // After a zoom the whole ruler repaints, 6 pixels in from each side.
    lanes->zoomBy(0.5, 600.0);
    repaints.clear();
    lanes->refresh(0.016);
    EXPECT_EQ(rulerRepaints(), (std::vector<juce::Rectangle<int>> { { 6, 6, width - 12, 22 } }));
}
TEST_F(TrackLanes, GhostOfAMovedClipShowsWhereItLandsAndWhetherItOverlaps)
{
    auto tape = tracks(4, 2, longTake);
    // Track 1 has a take under the dragged one, and track 2 plays at double speed.
    tape.tracks[2].mix.speed = 2.0f;
    tape.tracks[2].mix.pitchKeepTempo = false;
    lanesFor(tape);
    auto& view = *lanes->getLaneView(0, 0);
    const P from = view.slideTab().getCentre();
    const auto held = juce::ModifierKeys::leftButtonModifier;
    const auto& axis = lanes->getTimeline();
    // The full take's width in pixels at this zoom.
    const double length = (double) longTake / axis.framesPerPixel;
    view.mouseDown(event(view, from, from, held));

    // Onto the take of the second track: the ghost is red.
    view.mouseDrag(event(view, from + P(0, 92), from, held));
    // The ghost's left edge in lanes pixels, from the drag offset; it is sampled 1 pixel in, at
    // the row's middle 46 pixels down.
    const double x = 176.0 + ((double) lanes->getDragOffset() - axis.offset) / axis.framesPerPixel;
    auto image = paintComponent(*lanes);
    EXPECT_PIXEL_NEAR(image, (int) x + 1, 28 + 92 + 46, ui::skin().red, 2);

    // Onto the third track, twice as fast: the ghost is in the wave colour and half as long.
    view.mouseDrag(event(view, from + P(0, 2 * 92), from, held));
    image = paintComponent(*lanes);
    const int middle = 28 + 2 * 92 + 46;
    // At double speed the ghost spans half of length: a pixel just inside that half is wave, and
    // one near the full length is not.
    EXPECT_PIXEL_NEAR(image, (int) x + 1, middle, ui::skin().wave, 2);
    EXPECT_PIXEL_NEAR(image, (int) (x + length / 2.0 - 1.5), middle, ui::skin().wave, 2);
    EXPECT_FALSE(closeColours(pixelAt(image, (int) (x + length - 1.5), middle), ui::skin().wave, 40));

    view.mouseUp(event(view, from + P(0, 2 * 92), from));
    image = paintComponent(*lanes);
    // After release the red ghost is gone from row 1.
    EXPECT_FALSE(closeColours(pixelAt(image, (int) x + 1, 28 + 92 + 46), ui::skin().red, 40));
}

TEST_F(TrackLanes, GhostOfAVeryShortClipIsStillFourPixelsWide)
{
    lanesFor(tracks(3, 1, 40)); // far less than a pixel at the fitted zoom
    auto& view = *lanes->getLaneView(0, 0);
    const auto tab = view.slideTab();
    ASSERT_FALSE(tab.isEmpty());
    const P from = tab.getCentre();
    const auto held = juce::ModifierKeys::leftButtonModifier;
    view.mouseDown(event(view, from, from, held));
    view.mouseDrag(event(view, from + P(200, 2 * 92), from, held));
    const auto& axis = lanes->getTimeline();
    const double x = 176.0 + ((double) lanes->getDragOffset() - axis.offset) / axis.framesPerPixel;
    const auto image = paintComponent(*lanes);
    const int middle = 28 + 2 * 92 + 46;
    // A 40 frame take is far under a pixel wide, yet its ghost is drawn from ceil(x) to at least x
    // + 3.
    EXPECT_PIXEL_NEAR(image, (int) std::ceil(x), middle, ui::skin().wave, 2);
    EXPECT_PIXEL_NEAR(image, (int) x + 3, middle, ui::skin().wave, 2);
    view.mouseUp(event(view, from + P(200, 2 * 92), from));
}

TEST_F(TrackLanes, DropPreviewOutlinesTheRowThatWillReceiveTheFiles)
{
    lanesFor(tracks(3, 1));
    lanes->showFileDropPreview({ 500, 40 }, true);
    auto image = paintComponent(*lanes);
    // x 7 lies on the outline of the row that will receive the drop, row 1 here and not row 2;
    // hiding the preview removes the outline.
    EXPECT_PIXEL_NEAR(image, 7, 28 + 92 + 46, ui::skin().wave, 2);
    EXPECT_FALSE(closeColours(pixelAt(image, 7, 28 + 2 * 92 + 46), ui::skin().wave, 40));
    lanes->showFileDropPreview({ 500, 40 }, false);
    image = paintComponent(*lanes);
    EXPECT_FALSE(closeColours(pixelAt(image, 7, 28 + 92 + 46), ui::skin().wave, 40));
}
} // namespace
} // namespace wendloft::test
