/*
 * Tests the EQ both by measurement and by formula. Each case sends a sine through process,
 * compares output and input RMS over the final 0.2 s, and also reads magnitudeAt at the same
 * frequency; both must match the expected dB. Further tests check that flat settings leave samples
 * untouched bit for bit, that mono matches the left channel of stereo, and that bad settings or
 * sample rates give finite output and still leave the EQ usable.
 */
#include "model/Eq.h"

#include "EffectSignals.h"
#include "support/NonFinite.h"

#include <gtest/gtest.h>

#include <limits>

namespace wendloft
{
namespace
{
using test::inf;
using test::nan;

// Gain in dB of a steady sine through the EQ, measured over the last 0.2 s of one second
// (a whole number of cycles for frequencies that are multiples of 5 Hz).
double measuredGainDb(Eq& eq, double rate, double frequency)
{
    // One second of signal, for example 44100 frames at 44.1 kHz.
    const int frames = static_cast<int>(rate);
    const auto in = test::sine(frequency, rate, frames);
    auto left = in;
    auto right = in;
    eq.process(left.data(), right.data(), frames);
    // Both channels start from the same sine, so any difference would mean the channels are
    // filtered differently.
    EXPECT_EQ(left, right) << "both channels get the same filters";
    // At 48 kHz this is 9600 frames (200 cycles of 1 kHz). The first 0.8 s lets the filters'
    // start-up transient die away before measuring.
    const int window = static_cast<int>(rate * 0.2);
    return test::toDb(test::tailRms(left, window) / test::tailRms(in, window));
}

EqSettings eqWith(float low, float mid, float midHz, float high, bool lowCut)
{
    EqSettings s;
    s.low = low;
    s.mid = mid;
    s.midHz = midHz;
    s.high = high;
    s.lowCut = lowCut;
    return s;
}
} // namespace

TEST(Eq, MeetsItsBandsAtTheirFrequencies)
{
    // The table also pins limits. At 80 Hz the low cut is -3 dB, and at 40 Hz it falls about 9 dB
    // further, a second-order slope. At 32 kHz the high shelf keeps its 8 kHz corner. A 5 Hz bell
    // is raised to 10 Hz, and a 20 kHz bell is lowered to 14.4 kHz, which is 0.45 × 32000.
    const struct
    {
        const char* what;
        EqSettings settings;
        double rate, frequency, expectedDb, toleranceDb;
    } cases[] = {
        { "bell boost at its centre", eqWith(0, 6, 1000, 0, false), 48000, 1000, 6.0, 0.1 },
        { "bell cut at its centre", eqWith(0, -9, 2500, 0, false), 48000, 2500, -9.0, 0.1 },
        { "bell boost at 44.1 kHz", eqWith(0, 12, 440, 0, false), 44100, 440, 12.0, 0.1 },
        { "low cut is -3 dB at 80 Hz", eqWith(0, 0, 1000, 0, true), 48000, 80, -3.01, 0.1 },
        { "low cut falls 12 dB an octave", eqWith(0, 0, 1000, 0, true), 48000, 40, -12.30, 0.1 },
        { "low cut passes the mids", eqWith(0, 0, 1000, 0, true), 48000, 1000, 0.0, 0.05 },
        { "low shelf gives half its gain at 100 Hz", eqWith(12, 0, 1000, 0, false), 48000, 100, 6.0, 0.1 },
        { "low shelf gives its gain far below", eqWith(6, 0, 1000, 0, false), 48000, 10, 6.0, 0.15 },
        { "high shelf gives half its gain at 8 kHz", eqWith(0, 0, 1000, -12, false), 48000, 8000, -6.0, 0.1 },
        { "high shelf at 32 kHz stays at 8 kHz", eqWith(0, 0, 1000, 10, false), 32000, 8000, 5.0, 0.1 },
        { "a 5 Hz bell acts at 10 Hz", eqWith(0, 6, 5, 0, false), 48000, 10, 6.0, 0.1 },
        { "a 20 kHz bell at 32 kHz sits at 14.4 kHz", eqWith(0, 6, 20000, 0, false), 32000, 14400, 6.0, 0.1 },
    };
    for (const auto& c : cases)
    {
        Eq eq;
        eq.prepare(c.rate);
        eq.setSettings(c.settings);
        EXPECT_NEAR(measuredGainDb(eq, c.rate, c.frequency), c.expectedDb, c.toleranceDb) << c.what;
        // magnitudeAt is checked against the same figure, so the computed response must agree with
        // what process actually produces.
        EXPECT_NEAR(test::toDb(eq.magnitudeAt(c.frequency)), c.expectedDb, c.toleranceDb) << c.what;
    }
}

TEST(Eq, FlatPassesSamplesBitForBit)
{
    const auto in = test::noise(4096);
    // Default settings, zero gains at 300 Hz, and all-NaN gains must all count as flat; EXPECT_EQ
    // on the vectors demands exact equality, not closeness.
    for (const EqSettings& flat : { EqSettings {}, eqWith(0, 0, 300, 0, false), eqWith(nan, nan, nan, nan, false) })
    {
        Eq eq;
        eq.prepare(48000);
        eq.setSettings(flat);
        auto left = in;
        auto right = in;
        eq.process(left.data(), right.data(), 4096);
        EXPECT_EQ(left, in);
        EXPECT_EQ(right, in);
    }
}

TEST(Eq, MonoFiltersTheLeftChannelOnly)
{
    Eq mono, stereo;
    for (Eq* eq : { &mono, &stereo })
    {
        eq->prepare(48000);
        eq->setSettings(eqWith(3, -4, 700, 5, true));
    }
    const auto in = test::noise(2048);
    auto monoLeft = in;
    // A null right pointer means mono. The left output must equal the stereo left even though the
    // stereo right carries different noise, so the channels never mix.
    mono.process(monoLeft.data(), nullptr, 2048);
    auto left = in;
    auto right = test::noise(2048, 0.5f, 7);
    stereo.process(left.data(), right.data(), 2048);
    EXPECT_EQ(monoLeft, left);
}

TEST(Eq, BadSettingsNeverReachTheFilters)
{
    // NaN, infinity, huge values, and a mid frequency of zero or below.
    const EqSettings bad[] = {
        eqWith(nan, nan, nan, nan, true),
        eqWith(inf, -inf, inf, inf, false),
        eqWith(1e30f, -1e30f, -1e30f, 1e30f, true),
        eqWith(0, 6, 0, 0, false),
        eqWith(0, 6, -1000, 0, false),
    };
    for (const auto& settings : bad)
    {
        Eq eq;
        eq.prepare(48000);
        eq.setSettings(settings);
        auto left = test::noise(4800);
        auto right = left;
        eq.process(left.data(), right.data(), 4800);
        EXPECT_TRUE(test::allFinite(left) && test::allFinite(right));

        // Good settings afterwards give the right answer from the same (still running) EQ.
        eq.setSettings(eqWith(0, 6, 1000, 0, false));
        EXPECT_NEAR(measuredGainDb(eq, 48000, 1000), 6.0, 0.1);
    }
}

TEST(Eq, UnusableRatesFallBackTo48k)
{
    // Zero, negative, NaN, infinite and absurdly large rates are all passed to prepare. A 6 dB
    // reading at 1 kHz when measured at 48 kHz shows that 48 kHz was used instead.
    for (double rate : { 0.0, -44100.0, static_cast<double>(nan), static_cast<double>(inf), 1e12 })
    {
        Eq eq;
        eq.prepare(rate);
        eq.setSettings(eqWith(0, 6, 1000, 0, false));
        EXPECT_NEAR(measuredGainDb(eq, 48000, 1000), 6.0, 0.1) << rate;
    }
}
} // namespace wendloft
