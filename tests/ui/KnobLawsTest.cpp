/*
 * Checks the value laws behind the deck strips' knobs. It covers the decibel, hertz and
 * millisecond formatters, each knob's own value text, the mapping between knob position (0 to 1)
 * and value in both directions, and the knobs each strip lists. Every test is table-driven and
 * streams the input with each expectation, so a failure names its row. The law cases check
 * positions 0, 0.5 and 1 with a round trip, and check that each default maps inside the sweep. The
 * logarithmic helpers are tested apart for how they clamp.
 */
#include "ui/deck/KnobLaws.h"

#include <gtest/gtest.h>

#include <cmath>

namespace wendloft::ui
{
namespace
{
// One formatter row; a plain function pointer lets dbText, hzText and msText share a single table.
struct TextCase
{
    juce::String (*text)(double);
    double value;
    const char* expected;
};

TEST(KnobTexts, ValuesReadAsTheStripShowsThem)
{
    // dB rounds to one decimal and shows no sign when it rounds to zero (-0.049 reads "0 dB", 0.05
    // reads "+0.1 dB"). Hz shows whole hertz below 1000, so 999.6 reads "1000 Hz". From 1000 it
    // shows kHz with two decimals (9999 reads "10.00 kHz") and from 10000 with one. ms shows one
    // decimal below 10 (9.96 reads "10.0 ms") and whole numbers from 10.
    const TextCase cases[] = {
        { dbText, 0.0, "0 dB" },         { dbText, 0.04, "0 dB" },        { dbText, 0.049, "0 dB" },
        { dbText, -0.049, "0 dB" },      { dbText, 0.05, "+0.1 dB" },     { dbText, 3.5, "+3.5 dB" },
        { dbText, -12.0, "-12.0 dB" },   { hzText, 200.0, "200 Hz" },     { hzText, 999.6, "1000 Hz" },
        { hzText, 1000.0, "1.00 kHz" },  { hzText, 2500.0, "2.50 kHz" },  { hzText, 9999.0, "10.00 kHz" },
        { hzText, 10000.0, "10.0 kHz" }, { hzText, 12000.0, "12.0 kHz" }, { msText, 0.5, "0.5 ms" },
        { msText, 9.96, "10.0 ms" },     { msText, 10.0, "10 ms" },       { msText, 10.4, "10 ms" },
        { msText, 150.0, "150 ms" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text(c.value), c.expected) << c.value;
}

struct KnobTextCase
{
    StripKnob knob;
    double value;
    const char* expected;
};

TEST(KnobTexts, EachKnobWritesItsOwnUnits)
{
    // THRESHOLD reads OFF while it rounds to 0.0 dB (-0.04) and shows dB from -0.05. PAN 0.004
    // reads CENTRE, and TAPE shows its 0..1 value as a percentage.
    const KnobTextCase cases[] = {
        { StripKnob::threshold, 0.0, "OFF" },      { StripKnob::threshold, -0.04, "OFF" },
        { StripKnob::threshold, -0.05, "-0.1 dB" }, { StripKnob::threshold, -20.0, "-20.0 dB" },
        { StripKnob::pan, -0.25, "L 25" },         { StripKnob::pan, 0.004, "CENTRE" },
        { StripKnob::pan, 1.0, "R 100" },          { StripKnob::tape, 0.004, "OFF" },
        { StripKnob::tape, 0.5, "50%" },           { StripKnob::ratio, 3.0, "3.0 : 1" },
        { StripKnob::speed, 0.85, "0.85x" },       { StripKnob::speed, 1.0, "1.00x" },
        { StripKnob::high, -12.0, "-12.0 dB" },    { StripKnob::midFreq, 1000.0, "1.00 kHz" },
        { StripKnob::attack, 10.0, "10 ms" },      { StripKnob::release, 150.0, "150 ms" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(knobLaw(c.knob).valueText(c.value), c.expected) << knobLaw(c.knob).caption << " " << c.value;
}

struct LawCase
{
    StripKnob knob;
    const char* caption;
    double atStart, atMiddle, atEnd;  // values at knob positions 0, 0.5 and 1
    // arcFrom is 0.5 for the centred knobs (HIGH, MID, LOW, PAN, SPEED) and 0 for the rest.
    double defaultValue, arcFrom;
};

// The tolerance scales with the expected value but never drops below 1e-12. RELEASE's 1500 ms
// allows 1.5e-9, while values near zero still need to match to 1e-12.
void expectSameValue(double expected, double actual, const juce::String& what)
{
    EXPECT_NEAR(actual, expected, 1e-12 * std::max(1.0, std::abs(expected))) << what;
}

TEST(KnobLaws, PositionsAndValuesMapBothWaysAtTheEdgesAndTheMiddle)
{
    // A logarithmic sweep has the geometric mean of its ends at the middle position. For MID FREQ
    // that is sqrt(200 * 8000), about 1265 Hz, and for SPEED it is sqrt(0.5 * 2) = 1. THRESHOLD
    // runs backwards, from 0 dB down to -40 dB.
    const LawCase cases[] = {
        { StripKnob::high, "HIGH", -12.0, 0.0, 12.0, 0.0, 0.5 },
        { StripKnob::mid, "MID", -12.0, 0.0, 12.0, 0.0, 0.5 },
        { StripKnob::midFreq, "MID FREQ", 200.0, std::sqrt(200.0 * 8000.0), 8000.0, 1000.0, 0.0 },
        { StripKnob::low, "LOW", -12.0, 0.0, 12.0, 0.0, 0.5 },
        { StripKnob::threshold, "THRESHOLD", 0.0, -20.0, -40.0, 0.0, 0.0 },
        { StripKnob::ratio, "RATIO", 1.5, std::sqrt(15.0), 10.0, 3.0, 0.0 },
        { StripKnob::attack, "ATTACK", 0.5, std::sqrt(50.0), 100.0, 10.0, 0.0 },
        { StripKnob::release, "RELEASE", 20.0, std::sqrt(30000.0), 1500.0, 150.0, 0.0 },
        { StripKnob::tape, "TAPE", 0.0, 0.5, 1.0, 0.0, 0.0 },
        { StripKnob::pan, "PAN", -1.0, 0.0, 1.0, 0.0, 0.5 },
        { StripKnob::speed, "SPEED", 0.5, 1.0, 2.0, 1.0, 0.5 },
    };
    for (const auto& c : cases)
    {
        const auto law = knobLaw(c.knob);
        EXPECT_EQ(law.caption, c.caption);
        EXPECT_EQ(law.defaultValue, c.defaultValue) << c.caption;
        EXPECT_EQ(law.arcFrom, c.arcFrom) << c.caption;
        EXPECT_FALSE(law.tooltip.isEmpty()) << c.caption;

        const double positions[] = { 0.0, 0.5, 1.0 };
        const double values[] = { c.atStart, c.atMiddle, c.atEnd };
        for (int i = 0; i < 3; ++i)
        {
            const auto where = juce::String(c.caption) + " at " + juce::String(positions[i]);
            expectSameValue(values[i], law.fromProportion(positions[i]), where);
            expectSameValue(positions[i], law.toProportion(values[i]), where);
            // Value to position and back must come home, not just each direction alone.
            expectSameValue(values[i], law.fromProportion(law.toProportion(values[i])), where);
        }
        // Each default must lie inside the sweep and survive the round trip.
        const double home = law.toProportion(c.defaultValue);
        EXPECT_GE(home, 0.0) << c.caption;
        EXPECT_LE(home, 1.0) << c.caption;
        expectSameValue(c.defaultValue, law.fromProportion(home), c.caption);
    }
}

TEST(KnobLaws, DefaultsSitWhereTheirSweepsPutThem)
{
    // On the 200 to 8000 Hz log sweep, 1000 Hz sits at log(1000/200) / log(8000/200) = log 5 / log
    // 40, about 0.436.
    EXPECT_NEAR(knobLaw(StripKnob::midFreq).toProportion(1000.0), std::log(5.0) / std::log(40.0), 1e-12);
    EXPECT_DOUBLE_EQ(knobLaw(StripKnob::speed).toProportion(1.0), 0.5);
    // Turning THRESHOLD right lowers it.
    const auto threshold = knobLaw(StripKnob::threshold);
    EXPECT_LT(threshold.fromProportion(0.6), threshold.fromProportion(0.4));
}

TEST(KnobLaws, LogarithmicSweepsClampPositionsButNotValuesAboveTheTop)
{
    // logScale clamps positions to 0..1, so -0.5 gives the bottom (0.5) and 1.5 gives the top
    // (2.0). logInverse clamps only below the bottom. 4.0 gives log(4/0.5) / log(2/0.5) = log 8 /
    // log 4 = 1.5.
    const auto scale = logScale(0.5, 2.0);
    const auto inverse = logInverse(0.5, 2.0);
    EXPECT_DOUBLE_EQ(scale(-0.5), 0.5);
    EXPECT_DOUBLE_EQ(scale(1.5), 2.0);
    EXPECT_EQ(inverse(0.1), 0.0);
    EXPECT_EQ(inverse(-3.0), 0.0);
    EXPECT_NEAR(inverse(4.0), 1.5, 1e-12);
}

TEST(KnobLaws, MasterAndTrackStripsListTheirKnobsInOrder)
{
    auto captions = [](bool master) {
        juce::StringArray list;
        for (auto knob : stripKnobs(master))
            list.add(knobLaw(knob).caption);
        return list.joinIntoString(",");
    };
    // Both strips share the first eight knobs; the master strip ends with TAPE and a track strip
    // ends with PAN and SPEED.
    EXPECT_EQ(captions(true), "HIGH,MID,MID FREQ,LOW,THRESHOLD,RATIO,ATTACK,RELEASE,TAPE");
    EXPECT_EQ(captions(false), "HIGH,MID,MID FREQ,LOW,THRESHOLD,RATIO,ATTACK,RELEASE,PAN,SPEED");
}
} // namespace
} // namespace wendloft::ui
