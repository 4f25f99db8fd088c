/*
 * Checks the deck's own widgets, either by painting them into images and reading single pixels or
 * by feeding them synthetic mouse events. Expected colours are worked out from the current skin's
 * fields after setSkin, so one check covers several skins. The cases cover LampSwitch's lamp,
 * ModeSwitch's thumb and requests, PianoKey's latching, glyphs and right-click menu, SmallKey's
 * caption size and lit bar, and ToggleKey's body. A final case covers the focus and click-toggle
 * settings the widgets share.
 */
#include "UiTestSupport.h"
#include "WidgetTestSupport.h"

#include "ui/look/LampSwitch.h"
#include "ui/look/ModeSwitch.h"
#include "ui/look/PianoKey.h"
#include "ui/look/SkinList.h"
#include "ui/look/SmallKey.h"
#include "ui/look/ToggleKey.h"

namespace wendloft::ui
{
namespace
{
using test::paintComponent;
using test::paintImage;
using test::pixelAt;
using test::sameImages;

class DeckKeysTest : public test::UiTest
{
};

// A key's face as the button paints it in one state.
juce::Image paintKey(PianoKey& key, bool highlighted, bool down)
{
    // Paints through paintButton directly, so the highlighted and down flags can be set without
    // any mouse state.
    return paintImage(key.getWidth(), key.getHeight(), [&](juce::Graphics& g) { key.paintButton(g, highlighted, down); });
}

TEST_F(DeckKeysTest, LampSwitchLampGlowsInTheSkinsLampColourOnlyWhenOn)
{
    LampSwitch lamp("AUTO REC");
    lamp.setSize(120, 24);
    // The bulb's bounds come from the switch height alone, 24 here, the same height the switch is
    // sized to.
    const auto bulb = LampSwitch::lampBounds(24);
    const int cx = (int) bulb.getCentreX(), cy = (int) bulb.getCentreY();

    // Two skins are used, so a lamp colour fixed in code rather than taken from the skin would
    // fail.
    for (int skinIndex : { 0, 2 })
    {
        setSkin(skinIndex);
        const auto lampColour = skin().lamp;

        lamp.setToggleState(false, juce::dontSendNotification);
        const auto off = paintComponent(lamp);
        lamp.setToggleState(true, juce::dontSendNotification);
        const auto on = paintComponent(lamp);

        // The lamp is a radial gradient from a spot above its centre; its centre pixel lies a
        // little past halfway out. Lit it runs from the brightened lamp colour, dark from a
        // darkened, greyer one; only the lit lamp glows past its rim.
        const float out = 0.57f;
        const auto lit = lampColour.brighter(0.6f).interpolatedWith(lampColour.darker(0.2f), out);
        const auto dark = lampColour.darker(0.65f).withSaturation(0.4f).interpolatedWith(lampColour.darker(0.85f), out);
        EXPECT_PIXEL_NEAR(on, cx, cy, lit, 12);
        EXPECT_PIXEL_NEAR(off, cx, cy, dark, 12);
        // The lit and dark expectations must differ by more than the pixel tolerance, or the two
        // checks above could not tell on from off.
        EXPECT_FALSE(test::closeColours(lit, dark, 40));
        // Two pixels above the bulb's top edge lie outside the bulb, so only glow can colour that
        // pixel.
        const int glowX = cx, glowY = (int) bulb.getY() - 2;
        EXPECT_GT(pixelAt(on, glowX, glowY).getAlpha(), 0);
        EXPECT_EQ(pixelAt(off, glowX, glowY).getAlpha(), 0);
    }
}

TEST_F(DeckKeysTest, ModeSwitchThumbSitsOnTheShownView)
{
    ModeSwitch mode;
    mode.setSize(200, 30);
    // A fixed track colour, compared while the default skin is in use.
    const auto track = juce::Colour(0xff1c1c1d);
    const int leftX = 50, rightX = 150, y = 4;

    // A new switch shows the simple view: the thumb covers the left sample and leaves the right
    // one as bare track.
    const auto simple = paintComponent(mode);
    EXPECT_FALSE(test::closeColours(pixelAt(simple, leftX, y), track, 8));
    EXPECT_PIXEL_NEAR(simple, rightX, y, track, 2);

    mode.setAdvanced(true);
    const auto advanced = paintComponent(mode);
    EXPECT_PIXEL_NEAR(advanced, leftX, y, track, 2);
    EXPECT_FALSE(test::closeColours(pixelAt(advanced, rightX, y), track, 8));

    // The thumb is the skin's accent, light at its top and dark at its foot.
    for (int skinIndex : { 0, 7 })
    {
        setSkin(skinIndex);
        const auto image = paintComponent(mode);
        // The mode is still advanced from above, so the thumb sits at rightX; rows 4 and 25 are
        // sampled near its top and its foot.
        const auto top = pixelAt(image, rightX, 4), foot = pixelAt(image, rightX, 25);
        const auto wave = skin().wave;
        // The fractions 1.5/24 and 22.5/24 pick the colour near each end of a 24-pixel gradient,
        // from the brightened wave colour to the darkened one.
        EXPECT_PRED3(test::closeColours, top, wave.brighter(0.2f).interpolatedWith(wave.darker(0.3f), 1.5f / 24.0f), 8)
            << test::colourName(top);
        EXPECT_PRED3(test::closeColours, foot, wave.brighter(0.2f).interpolatedWith(wave.darker(0.3f), 22.5f / 24.0f), 8)
            << test::colourName(foot);
    }
}

TEST_F(DeckKeysTest, ModeSwitchAsksOnlyForTheOtherView)
{
    ModeSwitch mode;
    mode.setSize(200, 30);
    std::vector<bool> wishes;
    mode.onChange = [&](bool advanced) { wishes.push_back(advanced); };

    // x 40 is in the left half, the view already shown, so no wish is sent.
    mode.mouseDown(test::mouseEvent(mode, { 40, 15 }, { 40, 15 }));
    EXPECT_TRUE(wishes.empty());
    mode.mouseDown(test::mouseEvent(mode, { 160, 15 }, { 160, 15 }));
    ASSERT_EQ(wishes, std::vector<bool> { true });
    EXPECT_FALSE(mode.isAdvanced());  // the owner switches it

    // Once the owner switches to advanced, the left half is the other view and asks for simple.
    mode.setAdvanced(true);
    mode.mouseDown(test::mouseEvent(mode, { 40, 15 }, { 40, 15 }));
    EXPECT_EQ(wishes, (std::vector<bool> { true, false }));
}

TEST_F(DeckKeysTest, LatchedKeyLooksPressed)
{
    PianoKey key("PLAY", KeySymbol::play, false);
    key.setSize(66, 86);
    // The pressed and resting faces are captured before latching, to serve as references.
    const auto pressed = paintKey(key, false, true);
    const auto resting = paintKey(key, false, false);
    key.setLatched(true);
    EXPECT_TRUE(key.isLatched());
    // Once latched, the key paints pressed whatever the down flag says.
    EXPECT_TRUE(sameImages(paintKey(key, false, false), pressed));
    EXPECT_TRUE(sameImages(paintKey(key, false, true), pressed));
    EXPECT_FALSE(sameImages(resting, pressed));
}

TEST_F(DeckKeysTest, GlyphsInTheSkinsSymbolColourAndNoneForUnknownSymbols)
{
    const int w = 66, h = 86;
    // The face of a resting key runs from y 0 to 86 - 13 - 3 = 70; the glyph box is its middle.
    const int cx = w / 2, cy = 35;
    for (int skinIndex : { 0, 7 })
    {
        setSkin(skinIndex);
        PianoKey play("PLAY", KeySymbol::play, false);
        EXPECT_PIXEL_NEAR(paintComponent(play, w, h), cx, cy, skin().keySymbol, 3);

        // The REC key, made with its third argument true, paints its glyph in a fixed light colour
        // rather than the skin's symbol colour.
        PianoKey rec("REC", KeySymbol::record, true);
        EXPECT_PIXEL_NEAR(paintComponent(rec, w, h), cx, cy, juce::Colour(0xfffff4f2), 3);
    }

    setSkin(0);
    // 11 lies past the symbols 0 to 10 checked below, and must paint no glyph at all.
    PianoKey blank("?", static_cast<KeySymbol>(11), false);
    const auto image = paintComponent(blank, w, h);
    // No pixel within 30 of the symbol colour shows that the blank key drew nothing in it.
    EXPECT_EQ(test::countPixels(image, [](juce::Colour c) { return test::closeColours(c, skin().keySymbol, 30); }), 0);
    EXPECT_TRUE(PianoKey::glyph(static_cast<KeySymbol>(11), 20.0f).isEmpty());
    for (int symbol = 0; symbol <= 10; ++symbol)
        EXPECT_FALSE(PianoKey::glyph(static_cast<KeySymbol>(symbol), 20.0f).isEmpty()) << symbol;
}

TEST_F(DeckKeysTest, RightClickOrCtrlClickOpensTheKeysMenuInsteadOfPressingIt)
{
    for (const auto mods : { juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier),
                             juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier) })
    {
        // Labels the two modifier sets in the test output.
        SCOPED_TRACE(mods.isCtrlDown() ? "Ctrl+click" : "right-click");
        PianoKey key("PLAY", KeySymbol::play, false);
        key.setBounds(0, 0, 66, 86);
        key.setVisible(true);
        int menus = 0, clicks = 0;
        key.onRightClick = [&] { ++menus; };
        key.onClick = [&] { ++clicks; };

        // The menu opens on the press itself and the key never goes down, so the release fires no
        // click.
        key.mouseDown(test::mouseEvent(key, { 30, 30 }, { 30, 30 }, mods));
        EXPECT_EQ(menus, 1);
        EXPECT_FALSE(key.isDown());
        key.mouseUp(test::mouseEvent(key, { 30, 30 }, { 30, 30 }, mods));
        EXPECT_EQ(menus, 1);
        EXPECT_EQ(clicks, 0);
    }
}

TEST_F(DeckKeysTest, RightClickOnAKeyWithoutAMenuPressesIt)
{
    // No onRightClick is set, so a right press is handled as an ordinary press.
    PianoKey key("STOP", KeySymbol::stop, false);
    key.setBounds(0, 0, 66, 86);
    key.setVisible(true);
    key.mouseDown(test::mouseEvent(key, { 30, 30 }, { 30, 30 },
                                   juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier)));
    EXPECT_TRUE(key.isDown());
}

TEST_F(DeckKeysTest, SmallKeyCaptionSizeFollowsTheKeyWithinLimits)
{
    // A 28-pixel key gets 0.46 of 26; 20 and 40 land on the limits of 11 and 13.
    EXPECT_FLOAT_EQ(SmallKey::captionHeight(20), 11.0f);
    EXPECT_FLOAT_EQ(SmallKey::captionHeight(28), 0.46f * 26.0f);
    EXPECT_FLOAT_EQ(SmallKey::captionHeight(40), 13.0f);
}

TEST_F(DeckKeysTest, SmallKeyShowsItsLitBarInTheSkinsAccentWhenOn)
{
    SmallKey key("ZOOM IN");
    const int w = 64, h = 28;
    // The lit strip lies 3 pixels above the key's bottom edge, 2 high, away from the caption.
    const int x = 8, y = h - 1 - 2;
    for (int skinIndex : { 0, 2 })
    {
        setSkin(skinIndex);
        key.setToggleState(false, juce::dontSendNotification);
        // Off, the bar pixel must be more than 20 away from the wave colour, so a bar that is
        // always lit would fail.
        EXPECT_FALSE(test::closeColours(pixelAt(paintComponent(key, w, h), x, y), skin().wave, 20));
        key.setToggleState(true, juce::dontSendNotification);
        EXPECT_PIXEL_NEAR(paintComponent(key, w, h), x, y, skin().wave, 3);
    }
}

TEST_F(DeckKeysTest, ToggleKeyBodyInItsLitColourWhenOnAndDarkWhenOff)
{
    // These colours are fixed rather than taken from the skin, so no setSkin is needed.
    ToggleKey key("M", juce::Colour(0xffe0b040));
    const int w = 24, h = 18;
    const int x = 3, y = 4;  // inside the body, clear of the caption
    // Off, the body is a fixed dark grey, whatever the lit colour is.
    EXPECT_PIXEL_NEAR(paintComponent(key, w, h), x, y, juce::Colour(0xff2c2d2f), 2);
    key.setToggleState(true, juce::dontSendNotification);
    EXPECT_PIXEL_NEAR(paintComponent(key, w, h), x, y, juce::Colour(0xffe0b040), 2);
}

TEST_F(DeckKeysTest, KeysAndSwitchesNeverTakeTheKeyboardFocus)
{
    PianoKey piano("REC", KeySymbol::record, true);
    SmallKey small("CUT");
    LampSwitch lamp("LOOP");
    ToggleKey toggle("S", juce::Colours::yellow);
    ModeSwitch mode;
    // All five widget kinds are checked for both focus settings, so clicking any of them leaves
    // the keyboard focus where it was.
    for (juce::Component* c : std::initializer_list<juce::Component*> { &piano, &small, &lamp, &toggle, &mode })
    {
        EXPECT_FALSE(c->getWantsKeyboardFocus());
        EXPECT_FALSE(c->getMouseClickGrabsKeyboardFocus());
    }
    // The lamp and the toggle flip their own state on click. The small key leaves its toggle state
    // to its owner, as the lit-bar test sets it directly.
    EXPECT_TRUE(lamp.getClickingTogglesState());
    EXPECT_TRUE(toggle.getClickingTogglesState());
    EXPECT_FALSE(small.getClickingTogglesState());
}
} // namespace
} // namespace wendloft::ui
