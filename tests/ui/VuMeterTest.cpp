/*
 * Tests the VU meter's needle, peak lamp, painting and repaint areas. A helper feeds steady levels
 * at the meter's update rate. The ballistics tests check the settled needle fraction and angle,
 * the step overshoot and its stop, and the peak lamp's hold time. The painting tests read pixels
 * of the painted meter in two skins, and a repaint recorder checks that only the needle's sweep
 * and the lamp are invalidated.
 */
#include "UiTestSupport.h"
#include "WidgetTestSupport.h"

#include "ui/look/SkinList.h"
#include "ui/look/VuMeter.h"

#include <cmath>

namespace wendloft::ui
{
namespace
{
class VuMeterTest : public test::UiTest
{
};

// The peak that just lights the lamp: 0.999 of it leaves the lamp dark.
constexpr float fullPeak = 0.94406086f;

// Feeds the meter a steady level for a while at the deck's 30 Hz meter rate.
void settle(VuMeter& meter, float level, double seconds = 4.0, float peak = 0.0f)
{
    // The count is truncated. Four seconds give 120 updates of 1/30 s each.
    for (int i = 0; i < (int) (seconds * 30.0); ++i)
        meter.update(level, peak, 1.0 / 30.0);
}

TEST_F(VuMeterTest, NeedleSettlesAtTheAngleOfTheLevel)
{
    struct Case
    {
        float level;
        float fraction;  // of the scale: 0 at -20 VU, 1 at +3 VU
        float angle;     // radians from vertical
    };
    // Silence settles below the scale's 0 and overload above its 1, so the needle can leave the
    // printed range on both sides.
    const Case cases[] = {
        { 0.0f, -0.04f, -0.9072f },                       // silence rests just below -20
        { std::pow(10.0f, -34.0f / 20.0f), 0.0f, -0.84f },  // -20 VU
        { std::pow(10.0f, -14.0f / 20.0f), 0.68569f, 0.312f },  // 0 VU is -14 dBFS RMS
        { std::pow(10.0f, -11.0f / 20.0f), 1.0f, 0.84f },       // +3 VU
        { 1.0f, 1.07f, 0.9576f },                         // far over: pinned just past +3
    };
    for (const auto& c : cases)
    {
        VuMeter meter("L");
        settle(meter, c.level);
        EXPECT_NEAR(meter.getNeedle(), c.fraction, 1e-4) << c.level;
        EXPECT_NEAR(VuMeter::angleFor(meter.getNeedle()), c.angle, 1e-3) << c.level;
    }
}

// A step to the 0 VU level must swing past its settled fraction by more than 0.005 within 120
// frames.
TEST_F(VuMeterTest, NeedleOvershootsAStepButNeverPastItsStop)
{
    VuMeter meter("L");
    float highest = 0.0f;
    for (int i = 0; i < 120; ++i)
    {
        meter.update(std::pow(10.0f, -14.0f / 20.0f), 0.0f, 1.0 / 30.0);
        highest = std::max(highest, meter.getNeedle());
    }
    EXPECT_GT(highest, VuMeter::fractionFor(0.0f) + 0.005f);

    VuMeter slammed("R");
    for (int i = 0; i < 120; ++i)
    {
        slammed.update(1.0f, 0.0f, 1.0 / 30.0);
        // Checked on every frame of a full-scale input, so a transient overshoot past the stop
        // would also fail.
        EXPECT_LE(slammed.getNeedle(), 1.08f);
    }
}

// A zero time step leaves the needle at rest, even with full level and peak.
TEST_F(VuMeterTest, NoTimeMovesNothing)
{
    VuMeter meter("L");
    meter.update(1.0f, 1.0f, 0.0);
    EXPECT_EQ(meter.getNeedle(), 0.0f);
}

// The lamp lights at the threshold, stays lit after 23 × 0.05 = 1.15 s, and goes dark after
// another 0.06 s (1.21 s).
TEST_F(VuMeterTest, PeakLampHoldsForOnePointTwoSeconds)
{
    VuMeter meter("L");
    meter.update(0.1f, fullPeak * 0.999f, 0.05);
    EXPECT_FALSE(meter.isLampLit());
    meter.update(0.1f, fullPeak, 0.05);
    EXPECT_TRUE(meter.isLampLit());
    for (int i = 0; i < 23; ++i)  // 1.15 s
        meter.update(0.1f, 0.0f, 0.05);
    EXPECT_TRUE(meter.isLampLit());
    meter.update(0.1f, 0.0f, 0.06);
    EXPECT_FALSE(meter.isLampLit());
}

TEST_F(VuMeterTest, PaintsTheNeedleAndTheLampInTheSkinsColours)
{
    // Skin 0 and skin 2 are each checked. TearDown resets the global skin afterwards.
    for (int skinIndex : { 0, 2 })
    {
        setSkin(skinIndex);
        VuMeter meter("L");
        meter.setSize(322, 152);
        // Feeding the threshold peak on every frame keeps the lamp lit while the needle settles at
        // 0 VU.
        settle(meter, std::pow(10.0f, -14.0f / 20.0f), 4.0, fullPeak);
        const auto lit = test::paintComponent(meter);
        // A point 85 % of the way up the needle lies on the open scale face.
        const auto line = VuMeter::needleLine(meter.getNeedle());
        const auto onNeedle = line.getPointAlongLineProportionally(0.85f).toInt();
        // The wide tolerance allows for the anti-aliased edges of a thin needle.
        EXPECT_PIXEL_NEAR(lit, onNeedle.x, onNeedle.y, skin().vuNeedle, 40);
        // The lamp sits under the glass's fading white sheen.
        const auto lamp = VuMeter::lampArea().getCentre().toInt();
        // White is blended in by a factor that falls as the lamp centre's row moves down.
        const float sheen = 0.28f * (1.0f - ((float) lamp.y + 0.5f - 9.0f) / 60.3f);
        const auto underGlass = [sheen](juce::Colour c) { return c.interpolatedWith(juce::Colours::white, sheen); };
        EXPECT_PIXEL_NEAR(lit, lamp.x, lamp.y, underGlass(skin().red), 4);

        // Two seconds without a peak outlast the lamp's hold, so it shows the darkened red.
        settle(meter, std::pow(10.0f, -14.0f / 20.0f), 2.0, 0.0f);
        const auto dark = test::paintComponent(meter);
        EXPECT_PIXEL_NEAR(dark, lamp.x, lamp.y, underGlass(skin().red.darker(0.75f)), 4);
    }
}

TEST_F(VuMeterTest, RepaintsOnlyTheNeedlesPathAndASwitchingLamp)
{
    VuMeter meter("L");
    meter.setSize(644, 304);  // twice the design size
    settle(meter, 0.1f);
    // Attached after settling, so the settling repaints are not counted.
    auto& repaints = test::RepaintRecorder::attach(meter);

    settle(meter, 0.1f, 0.5);  // already settled: nothing moves
    EXPECT_EQ(repaints.count(), 0);

    const float before = meter.getNeedle();
    meter.update(0.5f, 0.0f, 1.0 / 30.0);
    ASSERT_EQ(repaints.count(), 1);
    // The one repaint must cover the needle's old and new positions together.
    const auto expected = meter.needleArea(before).getUnion(meter.needleArea(meter.getNeedle()));
    EXPECT_EQ(repaints.areas[0], expected);
    EXPECT_LT(expected.getWidth() * expected.getHeight(), 644 * 304 / 4);

    repaints.clear();
    // Any repaint that reset asks for is cleared, so only the lamp's repaint is counted next.
    meter.reset();
    repaints.clear();
    // A zero time step keeps the needle still, so the lamp alone is invalidated.
    meter.update(0.0f, fullPeak, 0.0);  // lights the lamp and moves nothing else
    ASSERT_EQ(repaints.count(), 1);
    const auto lampBox = repaints.areas[0];
    // At twice the design size, the lamp box must cover this 42-pixel square and stay under 48
    // pixels wide.
    EXPECT_TRUE(lampBox.contains(juce::Rectangle<int>(577, 23, 42, 42)));
    EXPECT_LT(lampBox.getWidth(), 48);
}
} // namespace
} // namespace wendloft::ui
