// The time axis: its span in both views, the zoom limits, following a recording in steps of
// 1.25, keeping a fitted axis fitted, and paging while playing.
#include "WaveformFixture.h"

#include <cmath>

namespace wendloft::test
{
namespace
{

// The length is rounded to the nearest frame at smallRate.
std::shared_ptr<Take> secondsOf(double seconds, float level = 0.5f)
{
    return constantTake(smallRate, (int64_t) std::llround(seconds * smallRate), level);
}

class TimelineTest : public WaveformTest
{
protected:
    // Each test gets a fresh axis and sets its public fields directly before calling into it.
    ui::Timeline axis;
};

TEST_F(TimelineTest, SpanIsOneSecondInAnEmptySimpleDeckAndThirtyInAnEmptyTape)
{
    show(TapeState {}, View::simple);
    // An empty simple deck spans one second at 48000 frames per second; the advanced view spans
    // thirty seconds.
    EXPECT_DOUBLE_EQ(axis.totalFrames(*session), 48000.0);
    show(TapeState {}, View::advanced);
    EXPECT_DOUBLE_EQ(axis.totalFrames(*session), 30.0 * 48000.0);
}

TEST_F(TimelineTest, AdvancedSpanReachesFivePercentBeyondTheFurthestClip)
{
    // A one-second clip placed at 99 s ends at 100 s, so the span is 105 s worth of frames, to
    // within a frame.
    auto tape = tapeWith({ clipOf(constantTake(48000.0, 48000, 0.5f), 48000 * 99) });
    show(tape, View::advanced);
    EXPECT_NEAR(axis.totalFrames(*session), 1.05 * 48000.0 * 100.0, 1.0);
}

TEST_F(TimelineTest, WidthOfZeroOrLessDividesByOne)
{
    show(tapeOf({ secondsOf(10.0) }, smallRate));
    // Ten seconds at smallRate is 80000 frames. A width of zero or below is treated as one pixel,
    // so the whole span fits in that pixel, and zoomToFit uses the same value with the offset at
    // 0.
    EXPECT_DOUBLE_EQ(axis.maxFramesPerPixel(*session, 0.0f), 80000.0);
    EXPECT_DOUBLE_EQ(axis.maxFramesPerPixel(*session, -5.0f), 80000.0);
    axis.zoomToFit(*session, 0.0f);
    EXPECT_DOUBLE_EQ(axis.framesPerPixel, 80000.0);
    EXPECT_DOUBLE_EQ(axis.offset, 0.0);
}

TEST_F(TimelineTest, ClampKeepsTheOffsetInsideTheSpan)
{
    show(tapeOf({ secondsOf(10.0) }, smallRate));
    axis.framesPerPixel = 10.0;
    axis.offset = -50.0;
    // At 10 frames per pixel, 100 pixels show 1000 frames, so the offset may run from 0 up to
    // 80000 − 1000 = 79000.
    axis.clamp(*session, 100.0f);
    EXPECT_DOUBLE_EQ(axis.offset, 0.0);
    axis.offset = 1e9;
    axis.clamp(*session, 100.0f);
    EXPECT_DOUBLE_EQ(axis.offset, 79000.0);
    axis.framesPerPixel = 1000.0; // the span is shorter than the visible width
    axis.offset = 500.0;
    // 100 pixels at 1000 frames cover 100000 frames, more than the 80000 span, so only offset 0 is
    // allowed.
    axis.clamp(*session, 100.0f);
    EXPECT_DOUBLE_EQ(axis.offset, 0.0);
}

TEST_F(TimelineTest, ZoomKeepsTheFrameUnderTheAnchorAndStopsAtBothLimits)
{
    show(tapeOf({ secondsOf(10.0) }, smallRate));
    axis.zoomToFit(*session, 100.0f); // 800 frames per pixel
    // Halving around pixel 40: the frame there was 40 × 800 = 32000 and stays under that pixel.
    // The offset therefore becomes 32000 − 40 × 400 = 16000, and the axis is no longer fitted.
    axis.zoomBy(*session, 100.0f, 0.5, 40.0);
    EXPECT_DOUBLE_EQ(axis.framesPerPixel, 400.0);
    EXPECT_FALSE(axis.fit);
    EXPECT_DOUBLE_EQ(axis.offset + 40.0 * axis.framesPerPixel, 32000.0);

    // Zooming in past the limit stops at deepestZoom. Zooming out past the fitted scale stops at
    // 800, marks the axis fitted again and puts the offset back at 0.
    axis.zoomBy(*session, 100.0f, 1e-9, 40.0);
    EXPECT_DOUBLE_EQ(axis.framesPerPixel, ui::Timeline::deepestZoom);

    axis.zoomBy(*session, 100.0f, 1e12, 40.0);
    EXPECT_DOUBLE_EQ(axis.framesPerPixel, 800.0);
    EXPECT_TRUE(axis.fit);
    EXPECT_DOUBLE_EQ(axis.offset, 0.0);
}

TEST_F(TimelineTest, RecordingGrowsTheAxisInStepsOfAQuarter)
{
    struct Case
    {
        double seconds;
        double shown;
    };
    // Each step multiplies 30 s by 1.25. 27.7 s still fits in 30 while 28 s does not. 40 s needs
    // two steps (46.875), 60 s four (73.2421875) and 120 s seven (143.0511474609375).
    const Case cases[] = { { 0.0, 30.0 }, { 27.7, 30.0 }, { 28.0, 37.5 }, { 40.0, 46.875 },
                           { 60.0, 73.2421875 }, { 120.0, 143.0511474609375 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.seconds);
        show(c.seconds > 0 ? tapeOf({ secondsOf(c.seconds) }, smallRate) : TapeState {}, View::simple);
        SessionProbe::setMode(*session, Mode::recording);
        // The shown seconds are frames per pixel times the width, over the Session's rate. The
        // rate is read per case because the empty tape and the smallRate tapes need not share one.
        const double rateNow = session->getSampleRate();
        // The axis starts unfitted and scrolled, and recording must put it back to fitted with
        // offset 0.
        axis.fit = false;
        axis.offset = 123.0;
        axis.update(*session, 500.0f);
        EXPECT_NEAR(axis.framesPerPixel * 500.0 / rateNow, c.shown, 1e-6);
        EXPECT_DOUBLE_EQ(axis.offset, 0.0);
        EXPECT_TRUE(axis.fit);
    }
}

TEST_F(TimelineTest, FittedAxisFollowsTheSpan)
{
    show(tapeOf({ secondsOf(10.0) }, smallRate));
    // While fitted, update recomputes the scale from the span each time: 80000 frames over 100
    // pixels is 800, and twice the length gives 1600.
    axis.update(*session, 100.0f);
    EXPECT_DOUBLE_EQ(axis.framesPerPixel, 800.0);
    show(tapeOf({ secondsOf(20.0) }, smallRate));
    axis.update(*session, 100.0f);
    EXPECT_DOUBLE_EQ(axis.framesPerPixel, 1600.0);
}

TEST_F(TimelineTest, PlayingPagesTheViewAndStoppedNeverMovesIt)
{
    show(tapeOf({ secondsOf(100.0) }, smallRate));
    axis.fit = false;
    axis.framesPerPixel = 10.0; // 1000 frames shown over 100 px
    axis.offset = 0.0;

    // The cursor at 5000 lies outside the 0 to 1000 window, yet pausing leaves the offset alone.
    SessionProbe::setCursor(*session, 5000);
    SessionProbe::setMode(*session, Mode::paused);
    axis.update(*session, 100.0f);
    EXPECT_DOUBLE_EQ(axis.offset, 0.0) << "a paused transport leaves a zoomed view alone";

    SessionProbe::setMode(*session, Mode::playing);
    session->getPlayer().position = 990; // past 98 % of the width
    axis.update(*session, 100.0f);
    // Past the right edge, the view pages so the player sits 50 frames in. The same rule brings a
    // position left of the view to an offset of 100 − 50.
    EXPECT_DOUBLE_EQ(axis.offset, 990.0 - 50.0);

    session->getPlayer().position = 100; // left of the view
    axis.update(*session, 100.0f);
    EXPECT_DOUBLE_EQ(axis.offset, 50.0);
}
} // namespace
} // namespace wendloft::test
