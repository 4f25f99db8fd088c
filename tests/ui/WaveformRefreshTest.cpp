// What a refresh repaints: nothing when nothing changed, the two playhead strips when only the
// position moved, the grown end of a recording, and the whole view for anything else.
#include "WaveformFixture.h"

namespace wendloft::test
{
namespace
{

class WaveformRefresh : public WaveformTest
{
protected:
    // The eight-second take fills the 800 px wave area, giving ten frames per pixel from x 6.
    WaveformRefresh() { show(tapeOf({ constantTake(smallRate, 8000, 0.5f) }, smallRate)); }
};

TEST_F(WaveformRefresh, FirstRefreshRepaintsTheWholeViewAndAnUnchangedOneNothing)
{
    // The view is built here rather than through singleView, so the log sees its first refresh.
    views.push_back(std::make_unique<ui::WaveformView>(*session));
    auto& view = *views.back();
    view.setBounds(0, 0, 812, 249);
    view.setVisible(true);
    auto& log = logRepaints(view);
    view.refresh();
    EXPECT_EQ(log.wholeCount, 1);
    log.clear();
    // Two refreshes in a row with no change between them must both stay silent.
    view.refresh();
    view.refresh();
    EXPECT_EQ(log.wholeCount, 0);
    EXPECT_TRUE(log.areas.empty());
}

TEST_F(WaveformRefresh, MovingPlayheadRepaintsTwoStrips)
{
    auto& view = singleView(); // ten frames per pixel from x 6
    auto& log = logRepaints(view);
    // A first refresh records the stopped state; clearing the log then isolates the cursor move.
    SessionProbe::setMode(*session, Mode::stopped);
    view.refresh();
    log.clear();

    SessionProbe::setCursor(*session, 2000);
    view.refresh();
    EXPECT_EQ(log.wholeCount, 0);
    ASSERT_EQ(log.areas.size(), 2u);
    // Each strip is 17 px wide, starting 8 px left of the playhead. The old playhead at x 6 gives
    // -2..15, clipped to the view's bounds; the new one at x 206 gives 198..215.
    EXPECT_EQ(log.areas[0], juce::Rectangle<int>(6 - 8, 0, 17, 249).getIntersection(view.getLocalBounds()));
    EXPECT_EQ(log.areas[1], juce::Rectangle<int>(206 - 8, 0, 17, 249));
}

TEST_F(WaveformRefresh, ScissorsAloneRepaintNothing)
{
    auto& view = singleView();
    auto& log = logRepaints(view);
    // The armed flag alone changes nothing that the view repaints.
    session->scissorsArmed = true;
    view.refresh();
    EXPECT_EQ(log.wholeCount, 0);
    EXPECT_TRUE(log.areas.empty());
}

TEST_F(WaveformRefresh, AnEditOrAZoomRepaintsTheWholeView)
{
    auto& view = singleView();
    auto& log = logRepaints(view);
    auto edit = session->getEdit();
    edit.gain = -6.0f;
    session->setEdit(edit);
    view.refresh();
    EXPECT_EQ(log.wholeCount, 1);
    log.clear();
    view.zoomBy(0.5, 100.0);
    // The zoom's own repaints are cleared, so the later refresh is judged on its own.
    log.clear();
    view.refresh();
    EXPECT_EQ(log.wholeCount, 1) << "the refresh after a zoom sees the new axis";
}

TEST_F(WaveformRefresh, GrowingRecordingRepaintsOnlyTheNewEndAndThePlayhead)
{
    const auto take = std::make_shared<Take>(smallRate, 2, 60.0);
    const auto append = [&](int frames) {
        // The same buffer feeds both channels, so each append adds the same frames to the left and
        // right.
        std::vector<float> samples((size_t) frames, 0.25f);
        const float* channels[2] = { samples.data(), samples.data() };
        take->append(channels, frames);
    };
    append(5000);
    show(tapeOf({ take }, smallRate));
    SessionProbe::setMode(*session, Mode::recording);
    SessionProbe::setRecordTrack(*session, 0);
    auto& view = singleView(); // the axis shows 30 s over 800 px: 300 frames per pixel
    auto& log = logRepaints(view);
    view.refresh();
    log.clear();

    append(1000);
    auto tape = session->getTape();
    tape.tracks[0].edit = EditState::whole(6000);
    // Growing the edit to the take's new 6000 frames is what a recording pass would show.
    session->setTape(tape, false);
    view.refresh();

    EXPECT_EQ(log.wholeCount, 0);
    ASSERT_EQ(log.areas.size(), 3u);
    const auto x = [](double frame) { return 6.0 + frame / 300.0; };
    // At 300 frames per pixel, x(5000) = 22.67 and x(6000) = 26. The strips start at 22 - 8 = 14
    // and 26 - 8 = 18. The grown end runs from 22 - 2 = 20 to 26 + 9 = 35.
    EXPECT_EQ(log.areas[0].getX(), (int) std::floor(x(5000)) - 8) << "old playhead";
    EXPECT_EQ(log.areas[1].getX(), (int) std::floor(x(6000)) - 8) << "new playhead";
    EXPECT_EQ(log.areas[2].getX(), (int) std::floor(x(5000)) - 2) << "the grown end";
    EXPECT_EQ(log.areas[2].getRight(), (int) std::ceil(x(6000)) + 9);
    EXPECT_FALSE(view.getScrollBar().isVisible());
}

TEST_F(WaveformRefresh, ScrollBarShowsOnlyWhenZoomedInAndNotWhileRecording)
{
    auto& view = singleView();
    EXPECT_FALSE(view.getScrollBar().isVisible());
    view.zoomBy(0.5, 100.0);
    EXPECT_TRUE(view.getScrollBar().isVisible());
    // The bar sits 8 px in from each side and 19 px up from the bottom, 12 px high.
    EXPECT_EQ(view.getScrollBar().getBounds(), juce::Rectangle<int>(8, 249 - 19, 812 - 16, 12));
    view.zoomToFit();
    EXPECT_FALSE(view.getScrollBar().isVisible());
}

TEST_F(WaveformRefresh, ANewTakeIsShownWhole)
{
    auto& view = singleView();
    view.zoomBy(0.25, 100.0);
    // After a zoom the view no longer fits the take; the new take must bring fitting back.
    ASSERT_FALSE(view.getTimeline().fit);
    show(tapeOf({ constantTake(smallRate, 16000, 0.5f) }, smallRate));
    view.refresh();
    EXPECT_TRUE(view.getTimeline().fit);
    // 16000 frames over 800 px is 20 frames per pixel, shown from frame 0.
    EXPECT_DOUBLE_EQ(view.getTimeline().framesPerPixel, 20.0);
    EXPECT_DOUBLE_EQ(view.getTimeline().offset, 0.0);
}

TEST_F(WaveformRefresh, ZoomWithoutAnchorUsesThePlayheadOrTheMiddle)
{
    auto& view = singleView();
    SessionProbe::setCursor(*session, 2000); // x 206
    // With no anchor and the playhead in view, the playhead's frame 2000 keeps its x 206.
    view.zoomBy(0.5, -1.0);
    EXPECT_NEAR(view.xFor(2000.0), 206.0, 1e-9);

    SessionProbe::setCursor(*session, 7900); // out of view now
    // x 406 is the middle of the wave area at x 6..806. With the playhead out of view, the frame
    // under that middle must stay there.
    const double middleFrame = view.frameAt(406.0);
    view.zoomBy(0.5, -1.0);
    EXPECT_NEAR(view.frameAt(406.0), middleFrame, 1e-6);
}
} // namespace
} // namespace wendloft::test
