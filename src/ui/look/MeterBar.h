#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace wendloft::ui
{
// The 16-segment level meter of the track headers and channel strips: 3 dB a segment from
// -45 dBFS, with a falling level and a held peak. Fed by the deck's refresh; owns no timer.
class MeterBar : public juce::Component
{
public:
    MeterBar();

    // Takes the newest linear peak level and the seconds since the last call; repaints only
    // when a lit or peak segment changed.
    void update(float newLevel, double seconds);

    // The number of segments a linear level lights (0..16).
    static int segmentsFor(float linearLevel);

    float getLevel() const { return level; }
    float getPeak() const { return peak; }
    int getLitSegments() const { return litSegments; }
    int getPeakSegment() const { return peakSegment; }

    // Where segment k (1 at the bottom .. 16) is drawn.
    juce::Rectangle<float> segmentArea(int k) const;

    void paint(juce::Graphics& g) override;

private:
    float level = 0.0f;
    float peak = 0.0f;
    double peakHold = 0.0;
    int litSegments = -1;
    int peakSegment = -1;
};
} // namespace wendloft::ui
