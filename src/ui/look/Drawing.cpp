/*
 * Shared painting helpers for the deck: screw heads, recessed edges, the dark key band, stacked
 * panel shadows, clip-aware text, engraved text and the panel face. Each helper sets its own
 * colour or fill on g and does not restore it, so the caller's previous colour is gone afterwards.
 * The text and face helpers take their colours from skin() on every call, so they follow a skin
 * change on the next paint.
 */
#include "ui/look/Drawing.h"

#include "ui/look/SkinList.h"

#include <cmath>

namespace wendloft::ui
{
namespace
{
bool meetsClip(const juce::Graphics& g, juce::Rectangle<float> area, int margin)
{
    // The area is rounded out to whole pixels and grown by margin, so antialiased edges, or the
    // shadow one pixel lower, still count as visible.
    return g.clipRegionIntersects(area.getSmallestIntegerContainer().expanded(margin));
}

void drawLine(juce::Graphics& g, juce::Point<float> from, juce::Point<float> to, float width)
{
    g.drawLine(juce::Line<float>(from, to), width);
}
} // namespace

void drawScrew(juce::Graphics& g, juce::Point<float> centre, float radius, float slotAngle)
{
    const float r = radius;
    const float cx = centre.x;
    const float cy = centre.y;

    g.setColour(juce::Colours::black.withAlpha(0.35f));
    // This disc is 1.12 r in radius, centred 0.18 r below the head, so the shadow shows mostly
    // below the head.
    g.fillEllipse(cx - 1.12f * r, cy - 0.94f * r, 2.24f * r, 2.24f * r);

    const juce::Rectangle<float> head(cx - r, cy - r, 2.0f * r, 2.0f * r);
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xfff2f2f0), cx - 0.6f * r, cy - 0.7f * r,
                                           juce::Colour(0xff7d8080), cx + 0.7f * r, cy + 0.8f * r, true));
    g.fillEllipse(head);

    g.setColour(juce::Colour(0xff555858));
    g.drawEllipse(head, 0.1f * r);

    // The slot reaches 0.78 r either side of the centre along slotAngle, in radians; an angle of 0
    // gives a horizontal slot.
    const juce::Point<float> slot(0.78f * r * std::cos(slotAngle), 0.78f * r * std::sin(slotAngle));
    g.setColour(juce::Colour(0xff3a3c3c));
    drawLine(g, centre - slot, centre + slot, 0.26f * r);

    const juce::Point<float> down(0.0f, 0.16f * r);
    g.setColour(juce::Colours::white.withAlpha(0.45f));
    drawLine(g, centre - slot + down, centre + slot + down, 0.08f * r);
}

void drawRecess(juce::Graphics& g, juce::Rectangle<float> area, float cornerSize)
{
    g.setColour(juce::Colours::white.withAlpha(0.55f));
    // The light outline drawn 1.2 units lower, then the dark outline at the area itself, give the
    // edge a lit lower lip.
    g.drawRoundedRectangle(area.translated(0.0f, 1.2f), cornerSize, 1.2f);
    g.setColour(juce::Colours::black.withAlpha(0.45f));
    g.drawRoundedRectangle(area, cornerSize, 1.2f);
}

void drawKeyBand(juce::Graphics& g, juce::Rectangle<float> area)
{
    constexpr float corner = 10.0f;
    g.setColour(juce::Colours::black.withAlpha(0.35f));
    g.fillRoundedRectangle(area.translated(0.0f, 2.0f), corner);
    g.setGradientFill(juce::ColourGradient::vertical(juce::Colour(0xff262628), area.getY(), juce::Colour(0xff101011),
                                                     area.getBottom()));
    g.fillRoundedRectangle(area, corner);
    drawRecess(g, area, corner);
}

void drawPanelShadow(juce::Graphics& g, juce::Rectangle<float> area, float cornerSize, float depth)
{
    // Rings go from the outermost inward, and a depth below 1 draws none. For depth 4: i = 4 gives
    // alpha 0.02, grows the area by 2.4 and moves it 2.8 down; i = 1 gives alpha 0.095 and grows
    // it by 0.6. The inner, darker rings are painted last over the outer ones.
    for (int i = static_cast<int>(depth); i >= 1; --i)
    {
        const float step = static_cast<float>(i);
        const float alpha = (1.0f - step / depth) * 0.1f + 0.02f;
        const float grow = 0.6f * step;
        const juce::Rectangle<float> ring(area.getX() - grow, area.getY() - grow + 0.7f * step,
                                          juce::jmax(0.0f, area.getWidth() + 2.0f * grow),
                                          juce::jmax(0.0f, area.getHeight() + 2.0f * grow));
        g.setColour(juce::Colours::black.withAlpha(alpha));
        g.fillRoundedRectangle(ring, cornerSize + 0.4f * step);
    }
}

void drawVisibleText(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                     juce::Justification justification)
{
    if (! meetsClip(g, area, 1))
        return;
    g.drawText(text, area, justification, false);
}

void drawEngraved(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                  juce::Justification justification, const juce::Font& font)
{
    if (! meetsClip(g, area, 2))
        return;
    const auto& s = skin();
    g.setFont(font);
    g.setColour(s.engravingShadow);
    // The shadow copy goes first, one unit lower, so the engraving colour covers it except along
    // the bottom edge.
    g.drawText(text, area.translated(0.0f, 1.0f), justification, false);
    g.setColour(s.engraving);
    g.drawText(text, area, justification, false);
}

void drawPanelFace(juce::Graphics& g, juce::Rectangle<float> area)
{
    const auto& colours = skin();
    // A vertical gradient runs from bandLight at the top edge to band at the bottom.
    g.setGradientFill(juce::ColourGradient(colours.bandLight, area.getX(), area.getY(), colours.band, area.getX(),
                                           area.getBottom(), false));
    g.fillRoundedRectangle(area, 8.0f);
    g.setColour(colours.wave.withAlpha(0.4f));
    g.drawRoundedRectangle(area.reduced(0.5f), 8.0f, 1.0f);
}
} // namespace wendloft::ui
