#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace wendloft::ui
{
class TapeKnob;

// Texts of knob values, as the channel strip and the effects panel show them.
juce::String dbText(double dB);   // "0 dB", "+3.5 dB", "-12.0 dB"
juce::String hzText(double hz);   // "200 Hz", "2.50 kHz", "12.0 kHz"
juce::String msText(double ms);   // "0.5 ms", "150 ms"

// A logarithmic sweep from lo to hi: knob position (clamped to 0..1) to value, and back
// (values below lo give 0; values above hi give more than 1).
std::function<double(double)> logScale(double lo, double hi);
std::function<double(double)> logInverse(double lo, double hi);

// The knobs of a channel strip, in the strip's order. The master strip shows the first eight
// and tape; a track strip the first eight, pan and speed.
enum class StripKnob
{
    high, mid, midFreq, low, threshold, ratio, attack, release, tape, pan, speed
};

// How one strip knob turns: its law both ways, the value a double-click restores, where its
// lit arc starts, the text of a value and the knob's caption and tooltip.
struct KnobLaw
{
    juce::String caption;
    std::function<double(double)> fromProportion;
    std::function<double(double)> toProportion;
    double defaultValue = 0.0;
    double arcFrom = 0.0;
    std::function<juce::String(double)> valueText;
    juce::String tooltip;
};

// The law of one strip knob (a fresh copy on each call).
KnobLaw knobLaw(StripKnob knob);

// The knobs of the master strip or of a track strip, in order.
std::vector<StripKnob> stripKnobs(bool master);

// Gives the knob the law's mapping, default, arc start, text and tooltip.
void applyKnobLaw(TapeKnob& knob, const KnobLaw& law);
} // namespace wendloft::ui
