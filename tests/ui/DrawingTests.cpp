// Drawing helpers: textures, seven-segment numerals and clip-aware captions.
#include "UiTestSupport.h"

#include "ui/look/Drawing.h"
#include "ui/look/Segments.h"
#include "ui/look/SkinList.h"
#include "ui/look/Textures.h"

namespace wendloft::ui
{
namespace
{
using test::sameImages;

// Fixture with no members of its own; it only takes the shared UI test setup from test::UiTest.
class DrawingTest : public test::UiTest
{
};

TEST_F(DrawingTest, TexturesAreTheSameOnEveryCall)
{
    // Each texture is made once here and again below in reverse order, and sameImages must match
    // each pair, so a texture may not depend on what was generated before it.
    const auto wood = woodGrain(64, 48);
    const auto dents = hammered(64, 48);
    const auto metal = brushedMetal(64, 48);
    // In another order, after other calls have used their own generators.
    EXPECT_TRUE(sameImages(brushedMetal(64, 48), metal));
    EXPECT_TRUE(sameImages(hammered(64, 48), dents));
    EXPECT_TRUE(sameImages(woodGrain(64, 48), wood));
    EXPECT_EQ(wood.getFormat(), juce::Image::ARGB);
    EXPECT_EQ(wood.getWidth(), 64);
    EXPECT_EQ(wood.getHeight(), 48);
}

TEST_F(DrawingTest, WoodIsOpaqueBrownAndMetalIsAFaintGreyOverlay)
{
    const auto wood = woodGrain(40, 30);
    // Counts the pixels that break the rule, so zero means every wood pixel is fully opaque with
    // at least as much red as blue.
    EXPECT_EQ(test::countPixels(wood, [](juce::Colour c) { return c.getAlpha() != 255 || c.getRed() < c.getBlue(); }), 0);
    const auto metal = brushedMetal(40, 30);
    EXPECT_EQ(test::countPixels(metal, [](juce::Colour c) {
                  // Every metal pixel must be neutral grey, with equal red, green and blue, at the
                  // same low alpha of 0x22, so it only tints what it is laid over.
                  return c.getAlpha() != 0x22 || c.getRed() != c.getGreen() || c.getGreen() != c.getBlue();
              }),
              0);
}

TEST_F(DrawingTest, ASmallHammeredImageHasNoDentsOnlyNoise)
{
    const auto image = hammered(6, 6);
    for (int y = 0; y < 6; ++y)
    {
        for (int x = 0; x < 6; ++x)
        {
            const auto c = image.getPixelAt(x, y);
            // In a 6 by 6 image the inner block runs from 1 to 4 on both axes; the one-pixel frame
            // around it must stay fully transparent, and the inner pixels carry only grey noise at
            // alpha 44.
            const bool inner = x >= 1 && x <= 4 && y >= 1 && y <= 4;
            if (! inner)
            {
                EXPECT_EQ(c.getAlpha(), 0) << x << "," << y;
                continue;
            }
            EXPECT_EQ(c.getAlpha(), 44) << x << "," << y;
            // Premultiplied storage rounds the grey a little when read back.
            EXPECT_GE(c.getRed(), 120) << x << "," << y;
            EXPECT_LE(c.getRed(), 135) << x << "," << y;
        }
    }
}

TEST_F(DrawingTest, SegmentWidthsFollowTheCharacters)
{
    // By these expectations each digit advances 0.76 of the height and a dot 0.24, so "1.5" is 2 ×
    // 7.6 + 2.4 at height 10. In "12:34" the four digits take 30.4, leaving 3.2 for the colon. An
    // empty string has no width.
    EXPECT_FLOAT_EQ(segmentsWidth("12:34", 10.0f), 33.6f);
    EXPECT_FLOAT_EQ(segmentsWidth("1.5", 10.0f), 2 * 7.6f + 2.4f);
    EXPECT_FLOAT_EQ(segmentsWidth("", 10.0f), 0.0f);
}

// Lit and ghost pixels of one numeral drawn large, at the middle of each segment.
struct SegmentProbe
{
    const char* name;
    float x, y; // in units of the text height, before the slant
};

// Each probe sits at the middle of one segment in an upright cell, and probe() adds the slant
// before reading. The index order matters: the digit-one test treats indices 1 and 2 as the
// right-hand segments.
constexpr SegmentProbe probes[] = {
    { "top", 0.28f, 0.065f },       { "upper right", 0.495f, 0.25f }, { "lower right", 0.495f, 0.75f },
    { "bottom", 0.28f, 0.935f },    { "lower left", 0.065f, 0.75f },  { "upper left", 0.065f, 0.25f },
    { "middle", 0.28f, 0.5f },
};

juce::Image numeral(const juce::String& text, float h)
{
    // A square h by h image on black, with lit segments in red and unlit ghost segments in blue,
    // so a probe's colour tells which state its segment was drawn in.
    return test::paintImage(static_cast<int>(h), static_cast<int>(h), [&](juce::Graphics& g) {
        drawSegments(g, text, { 0.0f, 0.0f }, h, juce::Colours::red, juce::Colours::blue);
    }, juce::Colours::black);
}

juce::Colour probe(const juce::Image& image, const SegmentProbe& p, float h)
{
    // Shifts x right by 0.07 h at the top, falling to nothing at the bottom. For the upper right
    // probe at h = 100: 49.5 − 1.75 + 7 = 54.75, so the pixel read is (55, 25).
    const float x = p.x * h - 0.07f * p.y * h + 0.07f * h; // the cell's slant
    return image.getPixelAt(juce::roundToInt(x), juce::roundToInt(p.y * h));
}

TEST_F(DrawingTest, TheDigitOneLightsOnlyTheRightHandSegments)
{
    const float h = 100.0f;
    const auto image = numeral("1", h);
    for (size_t i = 0; i < std::size(probes); ++i)
    {
        // For "1" only upper right and lower right are lit; the other five probes must show the
        // ghost colour.
        const bool lit = i == 1 || i == 2;
        const auto c = probe(image, probes[i], h);
        EXPECT_EQ(c, lit ? juce::Colours::red : juce::Colours::blue) << probes[i].name;
    }
}

TEST_F(DrawingTest, ALetterShowsOnlyTheGhostEight)
{
    const float h = 100.0f;
    const auto image = numeral("A", h);
    for (const auto& p : probes)
        EXPECT_EQ(probe(image, p, h), juce::Colours::blue) << p.name;
    // A character with no segment pattern lights nothing, so no pixel anywhere may hold any red.
    EXPECT_EQ(test::countPixels(image, [](juce::Colour c) { return c.getRed() > 0; }), 0);
}

TEST_F(DrawingTest, DrawSegmentsReturnsTheWidthItAdvanced)
{
    float drawn = 0.0f;
    test::paintImage(100, 20, [&](juce::Graphics& g) {
        // Starting at x = 5 shows that the returned value is the advance alone, not the end
        // position, for a string that mixes minus, digits, colon and dot.
        drawn = drawSegments(g, "-1:2.", { 5.0f, 0.0f }, 10.0f, juce::Colours::red, juce::Colours::blue);
    });
    EXPECT_FLOAT_EQ(drawn, segmentsWidth("-1:2.", 10.0f));
}

TEST_F(DrawingTest, EngravedTextOutsideTheClipDrawsNothingAndKeepsTheFont)
{
    const juce::Font before(30.0f);
    juce::Font after;
    auto image = test::paintImage(100, 40, [&](juce::Graphics& g) {
        g.setFont(before);
        // The clip covers x 0 to 50 while the caption's box runs from 60 to 100, so nothing can be
        // drawn; the caller's font of height 30 must still be current afterwards.
        g.reduceClipRegion(0, 0, 50, 40);
        drawEngraved(g, "CAPTION", { 60.0f, 0.0f, 40.0f, 40.0f }, juce::Justification::centred, juce::Font(9.0f));
        after = g.getCurrentFont();
    });
    EXPECT_EQ(after.getHeight(), before.getHeight());
    EXPECT_EQ(test::countPixels(image, [](juce::Colour c) { return c.getAlpha() > 0; }), 0);
}

TEST_F(DrawingTest, EngravedTextHasItsShadowBelow)
{
    setSkin(2); // light engraving over a dark shadow
    auto image = test::paintImage(200, 60, [&](juce::Graphics& g) {
        drawEngraved(g, "IIIIII", { 0.0f, 0.0f, 200.0f, 60.0f }, juce::Justification::centred, juce::Font(40.0f));
    }, juce::Colours::grey);
    // On a grey ground that matches neither check, more than 50 pixels must lie within 3 of the
    // light colour expected of skin 2's engraving, and more than 5 pixels must be darker than 0.3.
    EXPECT_GT(test::countPixels(image, [](juce::Colour c) { return test::closeColours(c, juce::Colour(0xffe2ddd2), 3); }), 50);
    EXPECT_GT(test::countPixels(image, [](juce::Colour c) { return c.getBrightness() < 0.3f; }), 5);
}

TEST_F(DrawingTest, ScrewHeadIsLightWithADarkSlot)
{
    auto image = test::paintImage(40, 40, [&](juce::Graphics& g) { drawScrew(g, { 20.0f, 20.0f }, 15.0f, 0.0f); },
                                  juce::Colours::black);
    EXPECT_LT(test::pixelAt(image, 20, 20).getBrightness(), 0.35f); // the slot across the centre
    EXPECT_GT(test::pixelAt(image, 14, 12).getBrightness(), 0.7f);  // the lit upper left of the head
}

TEST_F(DrawingTest, PanelShadowOfDepthBelowOneDrawsNothing)
{
    auto image = test::paintImage(60, 60, [&](juce::Graphics& g) {
        // A depth of 0.5 is below one, so no pixel may get any alpha.
        drawPanelShadow(g, { 10.0f, 10.0f, 40.0f, 40.0f }, 4.0f, 0.5f);
    });
    EXPECT_EQ(test::countPixels(image, [](juce::Colour c) { return c.getAlpha() > 0; }), 0);
    auto shadow = test::paintImage(60, 60, [&](juce::Graphics& g) {
        drawPanelShadow(g, { 10.0f, 10.0f, 40.0f, 40.0f }, 4.0f, 6.0f);
    });
    // With depth 6 the shadow must be stronger at the panel's centre than at y = 53, three pixels
    // below the rectangle's bottom edge at 50.
    EXPECT_GT(test::pixelAt(shadow, 30, 30).getAlpha(), test::pixelAt(shadow, 30, 53).getAlpha());
}
} // namespace
} // namespace wendloft::ui
