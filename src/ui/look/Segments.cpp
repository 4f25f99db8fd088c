/*
 * Draws text as slanted seven-segment cells. Each digit or "-" cell fills all seven segments in
 * the ghost colour, then fills its own segments in the lit colour over a faint glow stroke. ":"
 * and "." are unslanted dots in narrower cells. segmentsWidth and drawSegments step the pen by the
 * same advanceOf, so a measured width matches the drawn one. Every size is a fraction of the text
 * height.
 */
#include "ui/look/Segments.h"

#include <array>
#include <cmath>

namespace wendloft::ui
{
namespace
{
// Bits 0 to 6 all set: the ghost "8" under every digit cell.
constexpr int allSegments = 127;

float advanceOf(juce::juce_wchar c, float h)
{
    // At h = 20, a colon advances 6.4, a dot 4.8 and any other character 15.2.
    if (c == ':')
        return 0.32f * h;
    if (c == '.')
        return 0.24f * h;
    return 0.76f * h;
}

// The segment mask a character lights; -1 for characters that light nothing.
int maskOf(juce::juce_wchar c)
{
    static constexpr std::array<int, 10> digits{ 63, 6, 91, 79, 102, 109, 125, 7, 127, 111 };
    // Bit 6 alone: the middle bar, in digitPath's order.
    if (c == '-')
        return 64;
    if (c >= '0' && c <= '9')
        return digits[static_cast<size_t>(c - '0')];
    // Leads drawDigitCell to draw only the ghost.
    return -1;
}

// A hexagon with pointed ends from a to b, t thick.
void addSegment(juce::Path& path, juce::Point<float> a, juce::Point<float> b, float t)
{
    const float half = t / 2.0f;
    path.startNewSubPath(a);
    // When a and b share a height, the segment is horizontal and pointed at its left and right
    // ends. Otherwise it runs down from a to b and is pointed at the top and bottom.
    if (std::abs(a.y - b.y) < 0.01f)
    {
        path.lineTo(a.x + half, a.y - half);
        path.lineTo(b.x - half, b.y - half);
        path.lineTo(b);
        path.lineTo(b.x - half, b.y + half);
        path.lineTo(a.x + half, a.y + half);
    }
    else
    {
        path.lineTo(a.x + half, a.y + half);
        path.lineTo(b.x + half, b.y - half);
        path.lineTo(b);
        path.lineTo(b.x - half, b.y - half);
        path.lineTo(a.x - half, a.y + half);
    }
    path.closeSubPath();
}

// The segments of `mask` in the digit's own coordinates (origin at its top left, y down).
juce::Path digitPath(int mask, float h)
{
    // t is the segment thickness and s its half, so the outer segments stay inside the cell. gap
    // shortens both ends of each segment so neighbours do not touch. The cell is 0.56 of the
    // height wide, leaving 0.2 of spacing within the 0.76 advance.
    const float t = 0.13f * h;
    const float s = 0.065f * h;
    const float gap = 0.28f * t;
    const float w = 0.56f * h;
    using P = juce::Point<float>;
    // Bit order: 0 top, 1 upper right, 2 lower right, 3 bottom, 4 lower left, 5 upper left, 6
    // middle.
    const std::array<std::pair<P, P>, 7> segments{ {
        { P(s + gap, s), P(w - s - gap, s) },
        { P(w - s, s + gap), P(w - s, 0.5f * h - gap) },
        { P(w - s, 0.5f * h + gap), P(w - s, h - s - gap) },
        { P(s + gap, h - s), P(w - s - gap, h - s) },
        { P(s, 0.5f * h + gap), P(s, h - s - gap) },
        { P(s, s + gap), P(s, 0.5f * h - gap) },
        { P(s + gap, 0.5f * h), P(w - s - gap, 0.5f * h) },
    } };
    juce::Path path;
    for (size_t bit = 0; bit < segments.size(); ++bit)
        if ((mask & (1 << bit)) != 0)
            addSegment(path, segments[bit].first, segments[bit].second, t);
    return path;
}

void drawDots(juce::Graphics& g, juce::juce_wchar c, float pen, float y, float h)
{
    const float t = 0.13f * h;
    const float s = 0.065f * h;
    if (c == ':')
    {
        // The upper colon dot sits further right than the lower one, following the digits' lean.
        g.fillEllipse(pen + 0.14f * h - s, y + 0.3f * h - s, t, t);
        g.fillEllipse(pen + 0.10f * h - s, y + 0.72f * h - s, t, t);
    }
    else
    {
        g.fillEllipse(pen + 0.06f * h - s, y + h - t, t, t);
    }
}

void drawDigitCell(juce::Graphics& g, juce::juce_wchar c, float pen, float y, float h, juce::Colour lit,
                   juce::Colour ghost)
{
    // x is sheared so that x' = x - 0.07y + 0.07h. The top of the cell (y = 0) moves 0.07h to the
    // right and the bottom (y = h) stays put, so digits lean right.
    const auto slant = juce::AffineTransform(1.0f, -0.07f, 0.07f * h, 0.0f, 1.0f, 0.0f).translated(pen, y);
    g.setColour(ghost);
    g.fillPath(digitPath(allSegments, h), slant);
    const int mask = maskOf(c);
    if (mask < 0)
        return;
    const auto litPath = digitPath(mask, h);
    // The glow is stroked before the fill, so the fill covers its inner half and leaves a faint
    // halo.
    g.setColour(lit.withAlpha(0.25f));
    g.strokePath(litPath, juce::PathStrokeType(0.05f * h), slant);
    g.setColour(lit);
    g.fillPath(litPath, slant);
}
} // namespace

float segmentsWidth(const juce::String& text, float height)
{
    float width = 0.0f;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        width += advanceOf(*p, height);
    return width;
}

float drawSegments(juce::Graphics& g, const juce::String& text, juce::Point<float> origin, float height,
                   juce::Colour lit, juce::Colour ghost)
{
    float pen = origin.x;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        // Dots get no ghost and no slant, only the lit colour.
        if (c == ':' || c == '.')
        {
            g.setColour(lit);
            drawDots(g, c, pen, origin.y, height);
        }
        else
        {
            drawDigitCell(g, c, pen, origin.y, height, lit, ghost);
        }
        pen += advanceOf(c, height);
    }
    // The total advance, equal to segmentsWidth for the same text and height.
    return pen - origin.x;
}
} // namespace wendloft::ui
