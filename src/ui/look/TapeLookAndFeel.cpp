/*
 * Restyles JUCE's stock widgets for the deck. applySkin writes the current skin's colours, plus a
 * few fixed dark browns, into the look-and-feel colour table. The draw and font overrides then
 * read that table, or skin() directly, whenever a widget paints. The constructor applies the skin
 * once. After a skin change, applySkin must run again and the widgets must be repainted, because
 * the table holds copies of the colours.
 */
#include "ui/look/TapeLookAndFeel.h"

#include "ui/look/Fonts.h"
#include "ui/look/SkinList.h"

namespace wendloft::ui
{
namespace
{
// The fixed dark browns of menus, alert windows, tooltips and text buttons.
const juce::Colour menuBackground{ 0xff201d1a };
// Alert windows and tooltips share this panel colour.
const juce::Colour panelBackground{ 0xff24211d };
const juce::Colour buttonBackground{ 0xff3a3632 };
const juce::Colour comboBody{ 0xff121110 };
} // namespace

// Without this call the widgets would show LookAndFeel_V4's own colours until the first skin
// change.
TapeLookAndFeel::TapeLookAndFeel()
{
    applySkin();
}

void TapeLookAndFeel::applySkin()
{
    // Every entry is written on each call, so re-applying after a skin change leaves no colour
    // from the previous skin. Text on the lit accent, in highlighted menu items and on buttons
    // that are on, is black for contrast.
    const auto& s = skin();
    const juce::Colour black{ 0xff000000 };
    setColour(juce::PopupMenu::backgroundColourId, menuBackground);
    setColour(juce::PopupMenu::textColourId, s.cream);
    setColour(juce::PopupMenu::highlightedBackgroundColourId, s.wave.withAlpha(0.85f));
    setColour(juce::PopupMenu::highlightedTextColourId, black);
    setColour(juce::PopupMenu::headerTextColourId, s.wave);
    setColour(juce::ComboBox::textColourId, s.cream);
    setColour(juce::ComboBox::backgroundColourId, s.band);
    setColour(juce::ComboBox::arrowColourId, s.wave);
    setColour(juce::ComboBox::outlineColourId, black);
    setColour(juce::AlertWindow::backgroundColourId, panelBackground);
    setColour(juce::AlertWindow::textColourId, s.cream);
    setColour(juce::AlertWindow::outlineColourId, s.wave);
    setColour(juce::TextButton::buttonColourId, buttonBackground);
    setColour(juce::TextButton::buttonOnColourId, s.wave);
    setColour(juce::TextButton::textColourOffId, s.cream);
    setColour(juce::TextButton::textColourOnId, black);
    setColour(juce::ScrollBar::thumbColourId, s.wave.withAlpha(0.55f));
    setColour(juce::TooltipWindow::backgroundColourId, panelBackground);
    setColour(juce::TooltipWindow::textColourId, s.cream);
    setColour(juce::TooltipWindow::outlineColourId, s.wave.withAlpha(0.6f));
    setColour(juce::ResizableWindow::backgroundColourId, s.desk);
    setColour(juce::DocumentWindow::textColourId, s.cream);
}

void TapeLookAndFeel::drawScrollbar(juce::Graphics& g, juce::ScrollBar&, int x, int y, int width, int height,
                                    bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                                    bool isMouseOver, bool isMouseDown)
{
    // On a very small scroll bar the insets below would give negative sizes. Clamping them to zero
    // draws nothing instead.
    const auto notBelowZero = [](float v) { return juce::jmax(0.0f, v); };
    // The track is inset 1 px all round. The thumb is inset 2 px, and thumbStartPosition runs
    // along the scroll axis, so the code swaps which coordinate it offsets by orientation.
    g.setColour(juce::Colours::black.withAlpha(0.5f));
    g.fillRoundedRectangle(static_cast<float>(x + 1), static_cast<float>(y + 1),
                           notBelowZero(static_cast<float>(width - 2)), notBelowZero(static_cast<float>(height - 2)), 3.0f);

    // The thumb brightens in three steps: idle, hovered, pressed.
    const float alpha = isMouseDown ? 0.9f : (isMouseOver ? 0.75f : 0.5f);
    g.setColour(skin().wave.withAlpha(alpha));
    if (isScrollbarVertical)
        g.fillRoundedRectangle(static_cast<float>(x + 2), static_cast<float>(thumbStartPosition + 2),
                               notBelowZero(static_cast<float>(width - 4)),
                               notBelowZero(static_cast<float>(thumbSize - 4)), 3.0f);
    else
        g.fillRoundedRectangle(static_cast<float>(thumbStartPosition + 2), static_cast<float>(y + 2),
                               notBelowZero(static_cast<float>(thumbSize - 4)),
                               notBelowZero(static_cast<float>(height - 4)), 3.0f);
}

int TapeLookAndFeel::getDefaultScrollbarWidth()
{
    // Narrow bars to match the thin rounded thumb drawn above.
    return 10;
}

juce::Font TapeLookAndFeel::getTextButtonFont(juce::TextButton&, int buttonHeight)
{
    // 55 % of the button height, capped at 15: a 24 px button gets 13.2, and a 30 px button gets
    // 15 rather than 16.5.
    return fonts::label(juce::jmin(0.55f * static_cast<float>(buttonHeight), 15.0f), true);
}

juce::Font TapeLookAndFeel::getAlertWindowTitleFont()
{
    return fonts::label(18.0f, true);
}

juce::Font TapeLookAndFeel::getAlertWindowMessageFont()
{
    return fonts::label(15.0f, false);
}

void TapeLookAndFeel::drawPopupMenuBackground(juce::Graphics& g, int width, int height)
{
    // Reads the table entry set in applySkin, then frames the menu with a faint accent outline.
    g.fillAll(findColour(juce::PopupMenu::backgroundColourId));
    g.setColour(skin().wave.withAlpha(0.35f));
    g.drawRect(0, 0, width, height, 1);
}

juce::Font TapeLookAndFeel::getPopupMenuFont()
{
    return fonts::label(15.0f, false);
}

void TapeLookAndFeel::drawComboBox(juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                   juce::ComboBox& box)
{
    // The half-pixel inset puts the 1 px outline on pixel centres, so it stays sharp and inside
    // the bounds.
    const juce::Rectangle<float> body(0.5f, 0.5f, static_cast<float>(width) - 1.0f, static_cast<float>(height) - 1.0f);
    g.setColour(comboBody);
    g.fillRoundedRectangle(body, 4.0f);
    const bool hovered = box.isMouseOver(true);
    // The outline turns to the accent while the mouse is over the box or any of its children, such
    // as the text label.
    g.setColour(hovered ? skin().wave.withAlpha(0.8f) : juce::Colours::black);
    g.drawRoundedRectangle(body, 4.0f, 1.0f);

    // A small downward triangle centred 14 px from the right edge, spanning about width-18.5 to
    // width-9.5. It is dimmed when the box is disabled.
    const float cx = static_cast<float>(width) - 14.0f;
    const float cy = static_cast<float>(height) / 2.0f;
    juce::Path arrow;
    arrow.addTriangle(cx - 4.5f, cy - 2.0f, cx + 4.5f, cy - 2.0f, cx, cy + 3.5f);
    g.setColour(box.isEnabled() ? skin().wave : skin().waveDim);
    g.fillPath(arrow);
}

juce::Font TapeLookAndFeel::getComboBoxFont(juce::ComboBox&)
{
    return fonts::label(13.0f, false);
}

void TapeLookAndFeel::positionComboBoxText(juce::ComboBox& box, juce::Label& label)
{
    // The label starts 6 px in and stops 24 px short of the right edge, which leaves room for the
    // arrow drawn in drawComboBox. Its font is set here too, so a label keeps the combo font even
    // if its own font is changed elsewhere.
    label.setBounds(6, 0, box.getWidth() - 30, box.getHeight());
    label.setFont(getComboBoxFont(box));
}
} // namespace wendloft::ui
