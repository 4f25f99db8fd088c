/*
 * Checks how CassetteView draws and animates a cassette. Each cassette is painted into an image
 * the exact size of the body rectangle, so fixed fractions of width and height land on known
 * pixels. The pixels are then checked for pack size, label ink, skin stripes and long-label
 * layout. packReach walks a pixel row from a reel centre to measure a painted pack, and that reach
 * is compared with CassetteView::packRadius scaled by the body width. Other tests drive a live
 * CassetteView through advance and setLabel and read its reel angles and the areas it asks to
 * repaint.
 */
#include "UiTestSupport.h"
#include "WidgetTestSupport.h"

#include "ui/look/CassetteView.h"
#include "ui/look/SkinList.h"

#include <cmath>

namespace wendloft::ui
{
namespace
{
// Empty fixture: every test only needs the setup and teardown that test::UiTest gives.
class CassetteViewTest : public test::UiTest
{
};

// A cassette body of exactly 632 x 400 pixels.
constexpr float bodyW = 632.0f, bodyH = 400.0f;

// The arguments after position (0.0f, 0.4f and the final true) are the same in every call. Two
// images therefore differ only by position, label and the take and recording flags. By default the
// label is empty, with no take and no recording.
juce::Image paintCassette(double position, const juce::String& label = {}, bool hasTake = false,
                          bool recording = false)
{
    // Both sizes are whole numbers (632 and 400), so the casts lose nothing and the image maps one
    // to one onto the drawn body rectangle.
    return test::paintImage((int) bodyW, (int) bodyH, [&](juce::Graphics& g) {
        CassetteView::drawCassette(g, { 0.0f, 0.0f, bodyW, bodyH }, position, 0.0f, 0.4f, label, hasTake, recording,
                                   true);
    });
}

// A pixel counts as tape pack when its red passes a floor and is more than 12 above its green.
// packReach stops at the first pixel that fails this test.
bool isTapePack(juce::Colour c)
{
    return c.getRed() > 0x20 && c.getRed() > c.getGreen() + 12;
}

// How far the tape pack reaches from a reel centre towards the middle of the cassette, found
// along the reels' centre line from just outside the hub.
float packReach(const juce::Image& image, float centreX, int direction)
{
    // The scan row sits at 0.436 of the body height, which is pixel row 174 for a 400 px body.
    const int y = (int) (0.436f * bodyH);
    // The walk starts 0.06 of the width (about 38 px) out from the centre to step past the hub.
    // For the left reel at x 183.28 it starts at x 221. A direction of +1 walks right and -1 walks
    // left.
    int x = (int) (centreX + (float) direction * 0.06f * bodyW);
    // The bounds on x keep getPixelAt inside the image even if the pack colour were to run to an
    // edge.
    while (x > 0 && x < image.getWidth() - 1 && isTapePack(image.getPixelAt(x, y)))
        x += direction;
    // The result is the distance from the centre to the first pixel that is not pack, so it is a
    // radius in pixels.
    return std::abs((float) x - centreX);
}

// The left reel uses 1 - position and the right reel uses position, so tape moves from the left
// pack to the right as position grows. At 0.25 the left pack is expected at packRadius(0.75) * 632
// px.
TEST_F(CassetteViewTest, PacksGrowAndShrinkWithThePosition)
{
    // Reel centres at 0.29 and 0.71 of the width: x 183.28 and 448.72.
    const float left = 0.29f * bodyW, right = 0.71f * bodyW;
    for (double position : { 0.25, 0.75 })
    {
        const auto image = paintCassette(position);
        // packRadius gives a fraction of the body width, so it is multiplied by bodyW to give
        // pixels. The match must hold within 2 px.
        const float leftRadius = (float) CassetteView::packRadius(1.0 - position) * bodyW;
        const float rightRadius = (float) CassetteView::packRadius(position) * bodyW;
        EXPECT_NEAR(packReach(image, left, +1), leftRadius, 2.0f) << position;
        EXPECT_NEAR(packReach(image, right, -1), rightRadius, 2.0f) << position;
    }
    // Outside 0..1 the packs show the nearer end.
    const auto past = paintCassette(1.7);
    // 1.7 must paint the same right pack as 1.0: positions are clamped to the nearer end.
    const auto end = paintCassette(1.0);
    EXPECT_EQ(packReach(past, right, -1), packReach(end, right, -1));
}

TEST_F(CassetteViewTest, PackRadiusRunsFromTheHubToAFullReel)
{
    // A radius of 0.056 is an empty pack (just the hub) and 0.17 is a full reel, both as fractions
    // of the body width.
    EXPECT_NEAR(CassetteView::packRadius(0.0), 0.056, 1e-9);
    EXPECT_NEAR(CassetteView::packRadius(1.0), 0.17, 1e-9);
    // The pack's area grows in step with the tape it holds.
    const double a0 = std::pow(CassetteView::packRadius(0.0), 2.0);
    const double a1 = std::pow(CassetteView::packRadius(1.0), 2.0);
    // Area, not radius, is linear in the amount of tape. Mid-way, r² = (0.056² + 0.17²) / 2 =
    // 0.016018, so r is about 0.1266 rather than the linear 0.113.
    EXPECT_NEAR(std::pow(CassetteView::packRadius(0.5), 2.0), (a0 + a1) / 2.0, 1e-12);
}

TEST_F(CassetteViewTest, ReelsTurnWithTheTapeAtTheirPacksRates)
{
    CassetteView view;
    view.setSize(430, 276);
    // The starting angles are recorded because only the change matters.
    const float left0 = view.getLeftAngle(), right0 = view.getRightAngle();
    // Forward motion lowers both angles. Each reel turns by time × 0.3456 / its pack radius: the
    // full left reel turns 0.1 × 0.3456 / 0.17 ≈ 0.203 rad and the empty right reel ≈ 0.617 rad.
    view.advance(0.0, 1.0f, 0.1);  // all tape on the left reel
    const double leftTurn = left0 - view.getLeftAngle();
    const double rightTurn = right0 - view.getRightAngle();
    EXPECT_NEAR(leftTurn, 0.1 * 0.3456 / 0.17, 1e-5);
    EXPECT_NEAR(rightTurn, 0.1 * 0.3456 / 0.056, 1e-5);
    // The fuller reel turns slower, in the inverse ratio of the radii: 0.056 / 0.17 ≈ 0.329.
    EXPECT_NEAR(leftTurn / rightTurn, 0.056 / 0.17, 1e-4);

    // Running the same time at -1 must bring both angles back to their start within 1e-5.
    view.advance(0.0, -1.0f, 0.1);  // winding back turns them the other way
    EXPECT_NEAR(view.getLeftAngle(), left0, 1e-5);
    EXPECT_NEAR(view.getRightAngle(), right0, 1e-5);

    // At speed 16 each step turns the empty right reel by about 24.7 rad, about 2469 rad over 100
    // steps. The check below only holds if the angle wraps to less than one full turn.
    for (int i = 0; i < 100; ++i)
        view.advance(0.0, 16.0f, 0.25);
    EXPECT_LT(std::abs(view.getRightAngle()), juce::MathConstants<float>::twoPi);
}

TEST_F(CassetteViewTest, RepaintsOnlyTheReelWindowAndNothingForAStillDrift)
{
    CassetteView view;
    view.setSize(430, 276);
    auto& repaints = test::RepaintRecorder::attach(view);

    // A drift of 0.00005 with the tape stopped falls under a 1e-4 threshold. It causes no repaint,
    // and the shown position stays at 0.
    view.advance(0.00005, 0.0f, 1.0 / 30.0);  // stopped tape drifting less than 1e-4
    EXPECT_EQ(repaints.count(), 0);
    EXPECT_EQ(view.getPosition(), 0.0);

    // A jump to 0.3 with speed 0 must still repaint, because the packs change size. The next call
    // repaints because the hubs turn.
    view.advance(0.3, 0.0f, 1.0 / 30.0);  // a jump while stopped moves the packs
    view.advance(0.3, 1.0f, 1.0 / 30.0);  // playing turns the hubs
    ASSERT_EQ(repaints.count(), 2);
    for (const auto& area : repaints.areas)
        EXPECT_EQ(area, view.reelRepaintArea());
    const auto window = view.reelRepaintArea();
    // The reel window must stay under a quarter of the 430 × 276 component (29670 px²) and inside
    // its bounds.
    EXPECT_LT(window.getWidth() * window.getHeight(), 430 * 276 / 4);
    EXPECT_TRUE(view.getLocalBounds().contains(window));
}

TEST_F(CassetteViewTest, LabelRepaintsEverythingOnlyWhenItChanges)
{
    CassetteView view;
    view.setSize(430, 276);
    auto& repaints = test::RepaintRecorder::attach(view);
    // The first call differs from the initial label state, so it repaints. The identical second
    // call must not.
    view.setLabel("Take 1", true, false);
    view.setLabel("Take 1", true, false);
    EXPECT_EQ(repaints.count(), 1);
    // Each change of the text, the take flag or the recording flag repaints the whole component,
    // which gives four repaints in all.
    EXPECT_EQ(repaints.areas[0], view.getLocalBounds());
    view.setLabel("Take 1", true, true);
    view.setLabel("Take 1", false, true);
    view.setLabel("Take 2", false, true);
    EXPECT_EQ(repaints.count(), 4);
}

TEST_F(CassetteViewTest, LabelInkShowsTheTakeBlankTapeOrRecording)
{
    // The label's writing box, above the printed writing line.
    const juce::Rectangle<int> writing((int) (0.165f * bodyW), (int) (0.07f * bodyH), (int) (0.76f * bodyW),
                                       (int) (0.155f * bodyH));
    // The writing box above is x 104, y 28, 480 × 62 px on the 632 × 400 body. inkPixels counts
    // pixels within 16 of the given ink there.
    auto inkPixels = [&](const juce::Image& image, juce::Colour ink) {
        return test::countPixels(image, writing, [ink](juce::Colour c) { return test::closeColours(c, ink, 16); });
    };
    const auto blue = juce::Colour(0xff22306e), red = juce::Colour(0xffb3241e);

    // A take with the recording flag off is written in the blue ink only.
    const auto take = paintCassette(0.0, "Side A mix", true, false);
    EXPECT_GT(inkPixels(take, blue), 50);
    EXPECT_EQ(inkPixels(take, red), 0);

    // Without a take the text is not written in blue. More than 50 pixels are still darker than
    // the paper by 0.15 brightness, so something paler is written.
    const auto blank = paintCassette(0.0, "ignored", false, false);
    EXPECT_EQ(inkPixels(blank, blue), 0);  // pale
    const auto paper = juce::Colour(0xfff6efdc);
    EXPECT_GT(test::countPixels(blank, writing, [&](juce::Colour c) {
                  return c.getPerceivedBrightness() < paper.getPerceivedBrightness() - 0.15f;
              }),
              50);

    // Recording switches the ink to red, with no blue left.
    const auto recording = paintCassette(0.0, "Side A mix", true, true);
    EXPECT_GT(inkPixels(recording, red), 50);
    EXPECT_EQ(inkPixels(recording, blue), 0);
}

TEST_F(CassetteViewTest, LongLabelsStayOnOneLine)
{
    // The text is 22 characters repeated 8 times: 176 characters, far wider than the box.
    const juce::String longName = juce::String::repeatedString("A very long take name ", 8);
    const auto image = paintCassette(0.0, longName, true, false);
    const auto blue = juce::Colour(0xff22306e);
    // Nothing written below the label's writing box (as a second line would be).
    const juce::Rectangle<int> below((int) (0.165f * bodyW), (int) (0.24f * bodyH), (int) (0.76f * bodyW),
                                     (int) (0.02f * bodyH));
    // The band sits at y 96..104, just below the writing box that ends at y 90. The looser
    // tolerance of 40 also catches faint anti-aliased blue.
    EXPECT_EQ(test::countPixels(image, below, [blue](juce::Colour c) { return test::closeColours(c, blue, 40); }), 0);
}

TEST_F(CassetteViewTest, StripesComeFromTheCurrentSkin)
{
    for (int skinIndex : { 0, 4 })
    {
        // Skins 0 and 4 are painted in turn. The expected colours come from skin() after the
        // switch, so the test holds for whatever stripes each skin defines.
        setSkin(skinIndex);
        const auto image = paintCassette(0.5);
        const int x = (int) (0.5f * bodyW);
        // Samples at x 316, rows 113 and 123, must match the first and second stripe colours
        // within 2.
        EXPECT_PIXEL_NEAR(image, x, (int) ((0.27f + 0.013f) * bodyH), skin().stripes[0], 2);
        EXPECT_PIXEL_NEAR(image, x, (int) ((0.296f + 0.013f) * bodyH), skin().stripes[1], 2);
    }
}
} // namespace
} // namespace wendloft::ui
