/*
 * Tests the segmented level meter. It checks how a linear level maps to lit segments, the peak
 * hold and the level's fall over repeated update calls, repaints only when segments change, and
 * segment colours taken from the selected skin. Each update takes a level and the seconds since
 * the last update.
 */
#include "UiTestSupport.h"
#include "WidgetTestSupport.h"

#include "ui/look/MeterBar.h"
#include "ui/look/SkinList.h"

#include <cmath>

namespace wendloft::ui
{
namespace
{
class MeterBarTest : public test::UiTest
{
};

float fromDb(float dB)
{
    return std::pow(10.0f, dB / 20.0f);
}

TEST_F(MeterBarTest, SegmentsAreThreeDecibelsFromMinus45)
{
    // The cases fit counting started 3 dB segments above -45 dB. -44.9 dB lights 1, -41.9 dB
    // lights 2, and -3.5 dB gives 41.5 / 3, so 14. Full scale gives 45 / 3 = 15, and only levels
    // above 1.0 light the 16th.
    const std::pair<float, int> cases[] = { { 0.0f, 0 },          { -1.0f, 0 },           { fromDb(-60.0f), 0 },
                                            { fromDb(-44.9f), 1 }, { fromDb(-42.1f), 1 }, { fromDb(-41.9f), 2 },
                                            { fromDb(-3.5f), 14 }, { 1.0f, 15 },          { 1.01f, 16 },
                                            { 4.0f, 16 } };
    for (auto [level, segments] : cases)
        EXPECT_EQ(MeterBar::segmentsFor(level), segments) << level;
}

TEST_F(MeterBarTest, FullScaleLightsFifteenAndOnlyOverLightsAll)
{
    MeterBar full, over;
    full.update(1.0f, 1.0 / 30.0);
    over.update(1.01f, 1.0 / 30.0);
    EXPECT_EQ(full.getLitSegments(), 15);
    EXPECT_EQ(over.getLitSegments(), 16);
}

TEST_F(MeterBarTest, PeakHoldsForAWhileThenFallsWithTheLevel)
{
    MeterBar meter;
    const double tick = 1.0 / 30.0;
    meter.update(1.0f, tick);
    // 35 ticks of 1/30 s is 1.167 s, still inside the hold, so the peak stays at full scale. The
    // level has fallen 24 * 35 / 30 = 28 dB.
    for (int i = 0; i < 35; ++i)  // 1.17 s of silence
        meter.update(0.0f, tick);
    EXPECT_EQ(meter.getPeakSegment(), 15);
    EXPECT_FLOAT_EQ(meter.getPeak(), 1.0f);
    // The level has fallen 24 dB a second meanwhile.
    EXPECT_NEAR(20.0f * std::log10(meter.getLevel()), -24.0f * 35.0f / 30.0f, 0.01f);

    meter.update(0.0f, tick);
    // 37 ticks make 1.233 s, so the hold has ended and the peak follows the level.
    meter.update(0.0f, tick);  // past 1.2 s
    EXPECT_FLOAT_EQ(meter.getPeak(), meter.getLevel());
    EXPECT_EQ(meter.getPeakSegment(), meter.getLitSegments());
}

TEST_F(MeterBarTest, RepaintsOnlyWhenASegmentChanges)
{
    MeterBar meter;
    meter.setSize(10, 100);
    auto& repaints = test::RepaintRecorder::attach(meter);
    meter.update(0.5f, 1.0 / 30.0);
    EXPECT_EQ(repaints.count(), 1);
    meter.update(0.5f, 1.0 / 30.0);  // same segments
    EXPECT_EQ(repaints.count(), 1);
    // Over one 1/30 s tick the shown level falls at most 24 / 30 = 0.8 dB, whatever the input.
    meter.update(0.02f, 1.0 / 30.0);  // the level falls less than a segment
    EXPECT_EQ(repaints.count(), 1);
    meter.update(1.01f, 1.0 / 30.0);
    EXPECT_EQ(repaints.count(), 2);
}

TEST_F(MeterBarTest, SegmentColoursComeFromTheSkin)
{
    // Two different skins, showing segment 5 keeps one fixed colour while segments 14 and 16
    // follow the skin.
    for (int skinIndex : { 0, 7 })
    {
        setSkin(skinIndex);
        MeterBar meter;
        meter.setSize(12, 100);
        // A zero time step with an over-level input lights every segment, including the over
        // segment.
        meter.update(1.01f, 0.0);
        const auto image = test::paintComponent(meter);
        // The quiet meter has the same size, so these centres serve for both images.
        auto centre = [&](int k) { return meter.segmentArea(k).getCentre().toInt(); };
        EXPECT_PIXEL_NEAR(image, centre(5).x, centre(5).y, juce::Colour(0xff6fe08a), 2);
        EXPECT_PIXEL_NEAR(image, centre(14).x, centre(14).y, skin().wave, 2);
        EXPECT_PIXEL_NEAR(image, centre(16).x, centre(16).y, skin().red, 2);

        MeterBar quiet;
        quiet.setSize(12, 100);
        const auto dark = test::paintComponent(quiet);
        const auto unlit = juce::Colours::black.interpolatedWith(skin().red, 0.12f);
        EXPECT_PIXEL_NEAR(dark, centre(16).x, centre(16).y, unlit, 3);
    }
}
} // namespace
} // namespace wendloft::ui
