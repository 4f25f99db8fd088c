// The stock widgets' look: fonts, colours after a skin change, combo boxes and scroll bars.
#include "UiTestSupport.h"

#include "ui/look/Fonts.h"
#include "ui/look/SkinList.h"
#include "ui/look/TapeLookAndFeel.h"

namespace wendloft::ui
{
namespace
{
class TapeLookAndFeelTest : public test::UiTest
{
protected:
    // The fixture's look is cast down, so UiTest must have installed a TapeLookAndFeel.
    TapeLookAndFeel& look() { return static_cast<TapeLookAndFeel&>(lookAndFeel()); }
};

TEST_F(TapeLookAndFeelTest, TextButtonFontGrowsWithTheButtonUpToFifteen)
{
    juce::TextButton button("OK");
    // A 40-pixel button meets the cap of 15 and a 20-pixel one gets 11. The family is the label
    // family and the weight is bold.
    const auto tall = look().getTextButtonFont(button, 40);
    EXPECT_FLOAT_EQ(tall.getHeight(), 15.0f);
    EXPECT_TRUE(tall.isBold());
    EXPECT_EQ(tall.getTypefaceName(), fonts::labelFamily());
    EXPECT_FLOAT_EQ(look().getTextButtonFont(button, 20).getHeight(), 11.0f);
}

TEST_F(TapeLookAndFeelTest, ApplySkinCopiesTheNewSkinsColours)
{
    // applySkin is called after setSkin so the look's colour table is read from the new skin. The
    // expected values are whole ARGB words, so alpha is checked as well as hue.
    setSkin(2);
    look().applySkin();
    EXPECT_EQ(look().findColour(juce::PopupMenu::textColourId).getARGB(), 0xFFECE7DCu);
    EXPECT_EQ(look().findColour(juce::PopupMenu::highlightedBackgroundColourId).getARGB(), 0xD9FFA047u);
    EXPECT_EQ(look().findColour(juce::ScrollBar::thumbColourId).getARGB(), 0x8CFFA047u);
    EXPECT_EQ(look().findColour(juce::TooltipWindow::outlineColourId).getARGB(), 0x99FFA047u);
    EXPECT_EQ(look().findColour(juce::ResizableWindow::backgroundColourId).getARGB(), 0xFF0B0B0Cu);
    EXPECT_EQ(look().findColour(juce::PopupMenu::backgroundColourId).getARGB(), 0xFF201D1Au);
}

TEST_F(TapeLookAndFeelTest, ComboBoxArrowIsDimWhenDisabled)
{
    juce::ComboBox box;
    box.addItem("One", 1);
    // The arrow is sampled 14 pixels in from the right of a 120 by 24 box.
    const int arrowX = 120 - 14;
    const int arrowY = 12; // just below the centre line, inside the triangle
    box.setEnabled(true);
    auto enabled = test::paintComponent(box, 120, 24);
    EXPECT_PIXEL_NEAR(enabled, arrowX, arrowY, skin().wave, 2);
    box.setEnabled(false);
    auto disabled = test::paintComponent(box, 120, 24);
    // Disabled, the same pixel takes the skin's dim wave colour, while a point well left of the
    // arrow keeps the body colour.
    EXPECT_PIXEL_NEAR(disabled, arrowX, arrowY, skin().waveDim, 2);
    EXPECT_PIXEL_NEAR(disabled, 20, 12, juce::Colour(0xff121110), 2);
}

TEST_F(TapeLookAndFeelTest, ATinyScrollBarThumbIsNotDrawnInsideOut)
{
    auto image = test::paintImage(10, 100, [&](juce::Graphics& g) {
        juce::ScrollBar bar(true);
        // A vertical bar 100 pixels tall with a 3-pixel thumb starting at 50, neither hovered nor
        // pressed. The rows from 40 to 55 are expected to show only the track.
        look().drawScrollbar(g, bar, 0, 0, 10, 100, true, 50, 3, false, false);
    });
    // The track is black at alpha 0.5; a thumb of negative height would paint wave colour
    // above its start.
    for (int y = 40; y < 56; ++y)
        EXPECT_PIXEL_NEAR(image, 5, y, juce::Colour(0x80000000), 2);
}

TEST_F(TapeLookAndFeelTest, ScrollBarThumbBrightensUnderTheMouse)
{
    const auto thumbAt = [&](bool over, bool down) {
        auto image = test::paintImage(10, 100, [&](juce::Graphics& g) {
            juce::ScrollBar bar(true);
            // The thumb runs from 20 for 40 pixels, so the sampled row 40 lies inside it in all
            // three states.
            look().drawScrollbar(g, bar, 0, 0, 10, 100, true, 20, 40, over, down);
        });
        return test::pixelAt(image, 5, 40);
    };
    const auto idle = thumbAt(false, false);
    const auto over = thumbAt(true, false);
    const auto down = thumbAt(true, true);
    // Hover must be brighter than idle, and pressing brighter still.
    EXPECT_GT(over.getBrightness(), idle.getBrightness());
    EXPECT_GT(down.getBrightness(), over.getBrightness());
}

TEST_F(TapeLookAndFeelTest, PopupMenuBackgroundHasAFaintAccentEdge)
{
    // The middle shows the plain menu background; the left column has the wave colour at 0.35
    // alpha laid over that background.
    auto image = test::paintImage(60, 40, [&](juce::Graphics& g) { look().drawPopupMenuBackground(g, 60, 40); });
    EXPECT_PIXEL_NEAR(image, 30, 20, juce::Colour(0xff201d1a), 1);
    EXPECT_PIXEL_NEAR(image, 0, 20, juce::Colour(0xff201d1a).overlaidWith(skin().wave.withAlpha(0.35f)), 2);
}
} // namespace
} // namespace wendloft::ui
