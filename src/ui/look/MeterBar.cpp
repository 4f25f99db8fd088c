/*
 * A 16-segment level meter. update decays the shown level, keeps a held peak, and repaints only
 * when the lit count or peak segment changes. paint lights every segment up to the level plus the
 * single peak segment, and leaves the others faint. The meter never takes mouse clicks.
 */
#include "ui/look/MeterBar.h"

#include "ui/look/SkinList.h"

#include <cmath>

namespace wendloft::ui
{
MeterBar::MeterBar()
{
    setInterceptsMouseClicks(false, false);
}

int MeterBar::segmentsFor(float linearLevel)
{
    if (linearLevel <= 0.0f)
        return 0;
    // Each segment is 3 dB starting at -45 dB: -45 dB or lower lights 0, -44 dB lights 1, -3 dB
    // lights 14, 0 dB lights 15, and above +3 dB caps at 16.
    const float dB = juce::jmax(20.0f * std::log10(linearLevel), -100.0f);
    return juce::jlimit(0, 16, (int) std::ceil((dB + 45.0f) / 3.0f));
}

void MeterBar::update(float newLevel, double seconds)
{
    // Falls 24 dB per second: after 0.5 s the level is multiplied by 10^(-12/20), about 0.25. A
    // fall of 100 dB or more is treated as zero.
    const double fallDb = -24.0 * seconds;
    const float fall = fallDb <= -100.0 ? 0.0f : (float) std::pow(10.0, fallDb / 20.0);
    level = juce::jmax(level * fall, newLevel);

    // A new peak is held for 1.2 seconds, then the peak follows the decaying level down.
    if (newLevel >= peak)
    {
        peak = newLevel;
        peakHold = 1.2;
    }
    else
    {
        peakHold -= seconds;
        if (peakHold <= 0.0)
            peak = level;
    }

    const int lit = segmentsFor(level);
    const int top = segmentsFor(peak);
    if (lit == litSegments && top == peakSegment)
        return;
    litSegments = lit;
    peakSegment = top;
    repaint();
}

juce::Rectangle<float> MeterBar::segmentArea(int k) const
{
    const float height = (float) getHeight();
    // 16 equal rows within the height minus a 2-pixel border; with a height of 68, each row is 4
    // pixels and segment 1 is the bottom one.
    const float e = (height - 4.0f) / 16.0f;
    return { 2.0f, height - 2.0f - (float) k * e + 0.75f, (float) getWidth() - 4.0f, e - 1.5f };
}

void MeterBar::paint(juce::Graphics& g)
{
    const auto& sk = skin();
    g.setColour(juce::Colours::black);
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 2.0f);

    const int lit = segmentsFor(level);
    const int top = segmentsFor(peak);
    for (int k = 1; k <= 16; ++k)
    {
        // Segments 1 to 12 are green, 13 to 15 use the skin's wave colour, and 16 uses its red.
        const auto colour = k <= 12 ? juce::Colour(0xff6fe08a) : (k <= 15 ? sk.wave : sk.red);
        // The peak segment stays lit above the level; a peak of 0 lights none.
        const bool full = k <= lit || k == top;
        g.setColour(full ? colour : colour.withAlpha(0.12f));
        g.fillRect(segmentArea(k));
    }
}
} // namespace wendloft::ui
