#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace wendloft::ui
{
// One needle meter of the deck: a moving-coil needle with inertia over a VU scale from -20 to
// +3 and a PEAK lamp held 1.2 s. Designed at 322 x 152 and scaled to fit, centred. Fed by the
// deck's refresh; owns no timer.
class VuMeter : public juce::Component
{
public:
    explicit VuMeter(const juce::String& caption);

    // Moves the needle towards the level (linear RMS, 1 = full scale) and the lamp by the
    // peak (linear) over the seconds; repaints only the needle's old and new areas and a
    // switching lamp.
    void update(float level, float peak, double seconds);
    // Rests the needle and puts the lamp out.
    void reset();

    float getNeedle() const { return needle; }
    bool isLampLit() const { return peakHold > 0.0; }

    // The scale law: a VU value to the needle fraction (0 at -20 VU, 1 at +3 VU), and a
    // fraction to the needle's angle in radians from vertical.
    static float fractionFor(float vu);
    static float angleFor(float fraction);

    // In component pixels: the area the needle covers at a fraction.
    juce::Rectangle<int> needleArea(float fraction) const;
    // In design units.
    static juce::Rectangle<float> lampArea();
    static juce::Point<float> pivot();
    static juce::Line<float> needleLine(float fraction);

    // Design units to component pixels.
    juce::AffineTransform faceTransform() const;

    void paint(juce::Graphics& g) override;

private:
    juce::Rectangle<int> toPixels(juce::Rectangle<float> designArea) const;
    static void drawFace(juce::Graphics& g, juce::Rectangle<float> face);
    void drawLampAndLettering(juce::Graphics& g) const;

    juce::String caption;
    float needle = 0.0f;
    float velocity = 0.0f;
    float drawnNeedle = -1.0f;
    double peakHold = 0.0;
};
} // namespace wendloft::ui
