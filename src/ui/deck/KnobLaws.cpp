/*
 * Defines how each channel-strip knob maps a 0..1 position to a value and back, what text shows
 * for a value, where its lit arc starts and which value a double-click restores. knobLaw builds a
 * fresh KnobLaw for one knob from two shapes, a straight line and a logarithmic sweep. stripKnobs
 * gives the order of the knobs on a master or track strip, and applyKnobLaw copies a law onto a
 * TapeKnob.
 */
#include "ui/deck/KnobLaws.h"

#include "ui/look/TapeKnob.h"

#include <cmath>

namespace wendloft::ui
{
juce::String dbText(double dB)
{
    // Values under 0.05 in size are shown as plain "0 dB" rather than as a signed zero, so -0.04
    // reads "0 dB" and 3.46 reads "+3.5 dB".
    if (std::abs(dB) < 0.05)
        return "0 dB";
    return (dB > 0.0 ? "+" : "") + juce::String(dB, 1) + " dB";
}

juce::String hzText(double hz)
{
    // Two decimals below 10 kHz and one above: 2500 gives "2.50 kHz". 999.6 stays in this branch
    // and rounds to "1000 Hz".
    if (hz >= 1000.0)
        return juce::String(hz / 1000.0, hz < 10000.0 ? 2 : 1) + " kHz";
    return juce::String(juce::roundToInt(hz)) + " Hz";
}

juce::String msText(double ms)
{
    if (ms < 10.0)
        return juce::String(ms, 1) + " ms";
    return juce::String(juce::roundToInt(ms)) + " ms";
}

std::function<double(double)> logScale(double lo, double hi)
{
    // Equal ratios per equal turn. On 200..8000, p 0.5 gives 200 * sqrt(40), about 1265 Hz.
    return [lo, hi](double p) { return lo * std::pow(hi / lo, juce::jlimit(0.0, 1.0, p)); };
}

std::function<double(double)> logInverse(double lo, double hi)
{
    // The inverse of logScale: 1000 on 200..8000 gives ln 5 / ln 40, about 0.436.
    return [lo, hi](double v) { return std::log(std::max(v, lo) / lo) / std::log(hi / lo); };
}

namespace
{
KnobLaw linear(const juce::String& caption, double from, double to, double defaultValue, double arcFrom,
               std::function<juce::String(double)> text, const juce::String& tooltip)
{
    // Span can be negative, which turns the knob backwards, as THRESHOLD does with 0 to -40.
    const double span = to - from;
    return { caption,
             [from, span](double p) { return from + p * span; },
             [from, span](double v) { return (v - from) / span; },
             defaultValue, arcFrom, std::move(text), tooltip };
}

KnobLaw logarithmic(const juce::String& caption, double lo, double hi, double defaultValue, double arcFrom,
                    std::function<juce::String(double)> text, const juce::String& tooltip)
{
    return { caption, logScale(lo, hi), logInverse(lo, hi), defaultValue, arcFrom, std::move(text), tooltip };
}

KnobLaw eqGain(const juce::String& caption, const juce::String& tooltip)
{
    // Centred at 0 dB with the arc from the middle, so cut and boost light up either side.
    return linear(caption, -12.0, 12.0, 0.0, 0.5, dbText, tooltip);
}

juce::String thresholdText(double v)
{
    // The threshold's top end, 0 dB, stands for off.
    return v > -0.05 ? juce::String("OFF") : juce::String(v, 1) + " dB";
}

juce::String tapeText(double v)
{
    // 0.5 reads "50%".
    return v < 0.005 ? juce::String("OFF") : juce::String(juce::roundToInt(v * 100.0)) + "%";
}

juce::String panText(double v)
{
    if (std::abs(v) < 0.005)
        return "CENTRE";
    // -0.3 reads "L 30" and 0.3 reads "R 30".
    return (v < 0.0 ? "L " : "R ") + juce::String(juce::roundToInt(std::abs(v) * 100.0));
}
} // namespace

KnobLaw knobLaw(StripKnob knob)
{
    switch (knob)
    {
        case StripKnob::high:
            return eqGain("HIGH", "A high shelf at 8 kHz, up or down 12 dB");
        case StripKnob::mid:
            return eqGain("MID", "A bell at MID FREQ, up or down 12 dB");
        case StripKnob::midFreq:
            return logarithmic("MID FREQ", 200.0, 8000.0, 1000.0, 0.0, hzText,
                               "Where the MID bell sits, 200 Hz to 8 kHz");
        case StripKnob::low:
            return eqGain("LOW", "A low shelf at 100 Hz, up or down 12 dB");
        case StripKnob::threshold:
            // At p 0.25 the value is -10 dB; fully left, p 0 gives 0 dB, which thresholdText shows
            // as OFF.
            return linear("THRESHOLD", 0.0, -40.0, 0.0, 0.0, thresholdText,
                          "The compressor turns down what goes over this level. All the way left: off.");
        case StripKnob::ratio:
            return logarithmic("RATIO", 1.5, 10.0, 3.0, 0.0,
                               [](double v) { return juce::String(v, 1) + " : 1"; },
                               "How hard it turns down above the threshold: 4 : 1 lets 1 dB through "
                               "for every 4 dB over");
        case StripKnob::attack:
            return logarithmic("ATTACK", 0.5, 100.0, 10.0, 0.0, msText, "How quickly it turns down");
        case StripKnob::release:
            return logarithmic("RELEASE", 20.0, 1500.0, 150.0, 0.0, msText, "How quickly it lets go");
        case StripKnob::tape:
            return linear("TAPE", 0.0, 1.0, 0.0, 0.0, tapeText,
                          "The sound of a cassette: saturation that rounds the peaks, a head bump in the "
                          "lows, a softer top, and wow & flutter");
        case StripKnob::pan:
            return linear("PAN", -1.0, 1.0, 0.0, 0.5, panText,
                          "Where the track sits, left to right (a balance: the middle is full level both "
                          "sides). Double-click for the middle.");
        case StripKnob::speed:
            // Logarithmic over 0.5..2, so the middle position, p 0.5, is exactly 1.0x, where the
            // arc starts.
            return logarithmic("SPEED", 0.5, 2.0, 1.0, 0.5,
                               [](double v) { return juce::String(v, 2) + "x"; },
                               "Varispeed: faster is higher and shorter, slower is lower and longer, as on "
                               "tape. Double-click for 1.00x.");
    }
    // A value outside the listed knobs gets an empty law whose functions are unset.
    return {};
}

std::vector<StripKnob> stripKnobs(bool master)
{
    // The eight shared knobs come first. A master strip gets 9 knobs and a track strip 10.
    std::vector<StripKnob> knobs { StripKnob::high,      StripKnob::mid,   StripKnob::midFreq,
                                   StripKnob::low,       StripKnob::threshold, StripKnob::ratio,
                                   StripKnob::attack,    StripKnob::release };
    if (master)
        knobs.push_back(StripKnob::tape);
    else
        knobs.insert(knobs.end(), { StripKnob::pan, StripKnob::speed });
    return knobs;
}

void applyKnobLaw(TapeKnob& knob, const KnobLaw& law)
{
    // The law's caption is not copied onto the knob; only the mapping, text, default, arc start
    // and tooltip are.
    knob.fromProportion = law.fromProportion;
    knob.toProportion = law.toProportion;
    knob.valueText = law.valueText;
    knob.defaultValue = law.defaultValue;
    knob.arcFrom = law.arcFrom;
    knob.setTooltip(law.tooltip);
}
} // namespace wendloft::ui
