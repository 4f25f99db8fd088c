#pragma once

#include "model/Biquad.h"
#include "model/EffectSettings.h"

#include <array>

namespace wendloft
{
// Stereo three-band equaliser with an optional 80 Hz low cut: low cut, low shelf at 100 Hz,
// bell at the set centre and high shelf at 8 kHz, in that order. A flat EQ passes the
// samples through untouched.
class Eq
{
public:
    // Stores the rate, designs the sections again and clears their state.
    void prepare(double newSampleRate);
    // Takes new settings (limited to what the filters can use); keeps the filter state, so
    // a knob turned during playback does not click. Nothing happens when they are unchanged.
    void setSettings(const EqSettings& newSettings);
    // Clears the filter state, as after a jump of the playhead.
    void reset();
    // Filters in place; a null right channel means mono.
    void process(float* left, float* right, int frames);

    // Product of the four sections' magnitudes at f Hz (left channel).
    double magnitudeAt(double f) const;
    const EqSettings& getSettings() const { return settings; }

private:
    using Chain = std::array<Biquad, 4>;

    void design();
    bool isFlat() const;
    static void filter(Chain& chain, float* samples, int frames);

    double sampleRate = 48000.0;
    EqSettings settings;
    bool configured = false;
    Chain leftSections, rightSections;
};
} // namespace wendloft
