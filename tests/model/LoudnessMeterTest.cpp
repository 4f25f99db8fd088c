#include "model/Loudness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace wendloft
{
namespace
{
struct Piece
{
    double seconds;
    double dbfs; // peak level of the sine; below -300 means digital silence
};

// A 997 Hz sine whose level steps through the pieces, phase running on across them.
std::vector<float> steppedSine(double rate, const std::vector<Piece>& pieces)
{
    std::vector<float> out;
    double phase = 0.0;
    const double step = 2.0 * M_PI * 997.0 / rate;
    for (const auto& piece : pieces)
    {
        const auto frames = static_cast<size_t>(std::llround(piece.seconds * rate));
        const double amplitude = piece.dbfs < -300.0 ? 0.0 : std::pow(10.0, piece.dbfs / 20.0);
        for (size_t i = 0; i < frames; ++i)
        {
            out.push_back(static_cast<float>(amplitude * std::sin(phase)));
            phase += step;
        }
    }
    return out;
}

double measureStereo(double rate, const std::vector<float>& left, const std::vector<float>& right)
{
    LoudnessMeter meter(rate);
    meter.process(left.data(), right.data(), static_cast<int>(left.size()));
    return meter.integrated();
}
} // namespace

TEST(LoudnessMeter, FullScaleSineOnBothChannelsIsZeroLufsAndOnOneChannelMinusThree)
{
    const auto sine = steppedSine(48000.0, { { 10.0, 0.0 } });
    const std::vector<float> silent(sine.size(), 0.0f);
    EXPECT_NEAR(measureStereo(48000.0, sine, sine), 0.0, 0.01);
    EXPECT_NEAR(measureStereo(48000.0, sine, silent), -3.01, 0.01);

    LoudnessMeter mono(48000.0);
    mono.process(sine.data(), nullptr, static_cast<int>(sine.size()));
    EXPECT_NEAR(mono.integrated(), -3.01, 0.01) << "a one-channel source counts once";
}

TEST(LoudnessMeter, SineLevelIsKeptAtOtherRates)
{
    for (const double rate : { 22050.0, 44100.0, 88200.0, 96000.0 })
    {
        const auto sine = steppedSine(rate, { { 5.0, -20.0 } });
        EXPECT_NEAR(measureStereo(rate, sine, sine), -20.0, 0.05) << rate;
    }
}

// The derived coefficients at 48 kHz are the ones the standard publishes, so any material
// (not only sines) is weighted as the standard weights it.
TEST(LoudnessMeter, KWeightingAt48kHzIsThePublishedFilter)
{
    const auto shelf = LoudnessMeter::shelfFor(48000.0);
    EXPECT_NEAR(shelf.b0, 1.53512485958697, 1e-9);
    EXPECT_NEAR(shelf.b1, -2.69169618940638, 1e-9);
    EXPECT_NEAR(shelf.b2, 1.19839281085285, 1e-9);
    EXPECT_NEAR(shelf.a1, -1.69065929318241, 1e-9);
    EXPECT_NEAR(shelf.a2, 0.73248077421585, 1e-9);

    const auto highPass = LoudnessMeter::highPassFor(48000.0);
    EXPECT_EQ(highPass.b0, 1.0);
    EXPECT_EQ(highPass.b1, -2.0);
    EXPECT_EQ(highPass.b2, 1.0);
    EXPECT_NEAR(highPass.a1, -1.99004745483398, 1e-9);
    EXPECT_NEAR(highPass.a2, 0.99007225036621, 1e-9);
}

TEST(LoudnessMeter, GatesLeaveOutQuietPartsAndSilence)
{
    const struct
    {
        const char* name;
        std::vector<Piece> pieces;
        double lufs;
    } cases[] = {
        // Parts 13 LU below the programme fall under the relative gate.
        { "quiet ends", { { 10, -36 }, { 60, -23 }, { 10, -36 } }, -23.0 },
        // Parts below -70 LUFS fall under the absolute gate, the rest under the relative one.
        { "very quiet ends", { { 10, -72 }, { 10, -36 }, { 60, -23 }, { 10, -36 }, { 10, -72 } }, -23.0 },
        // 47 whole loud gating blocks and the three that straddle the end (3/4, 1/2 and 1/4
        // loud, all within 10 LU): 10 log10(48.5 / 50) below the loud part.
        { "loud then long near-silence", { { 5, -20 }, { 60, -85 } }, -20.1323 },
        { "loud then digital silence", { { 5, -20 }, { 30, -400 } }, -20.1323 },
        // 5 LU apart: both parts are inside the relative gate, so the result is their
        // energy mean: 10 log10((10^-2.3 + 10^-1.8) / 2) = -19.81.
        { "two parts inside the gate", { { 20, -23 }, { 20, -18 } }, -19.81 },
    };
    for (const auto& c : cases)
    {
        const auto sine = steppedSine(48000.0, c.pieces);
        EXPECT_NEAR(measureStereo(48000.0, sine, sine), c.lufs, 0.05) << c.name;
    }
}

TEST(LoudnessMeter, TooLittleAudioOrSilenceMeasuresNothing)
{
    const auto justShort = steppedSine(48000.0, { { 0.3999, -20 } });
    EXPECT_EQ(measureStereo(48000.0, justShort, justShort), LoudnessMeter::noMeasurement);

    const auto oneBlock = steppedSine(48000.0, { { 0.4, -20 } });
    EXPECT_NEAR(measureStereo(48000.0, oneBlock, oneBlock), -20.0, 0.1) << "one whole gating block";

    const std::vector<float> silence(48000 * 3, 0.0f);
    EXPECT_EQ(measureStereo(48000.0, silence, silence), LoudnessMeter::noMeasurement);

    LoudnessMeter nothing(48000.0);
    nothing.process(silence.data(), silence.data(), 0);
    nothing.process(silence.data(), silence.data(), -5);
    EXPECT_EQ(nothing.integrated(), LoudnessMeter::noMeasurement);
}

TEST(LoudnessMeter, PiecesOfAnySizeMeasureAsOne)
{
    const auto sine = steppedSine(44100.0, { { 3, -30 }, { 4, -12 }, { 2, -40 } });
    const double whole = measureStereo(44100.0, sine, sine);

    LoudnessMeter pieces(44100.0);
    size_t at = 0;
    for (int size = 1; at < sine.size(); size = size * 3 + 7)
    {
        const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(size), sine.size() - at));
        pieces.process(sine.data() + at, sine.data() + at, n);
        at += static_cast<size_t>(n);
    }
    EXPECT_EQ(pieces.integrated(), whole);
    EXPECT_EQ(pieces.integrated(), pieces.integrated()) << "reading leaves the meter as it was";
}
} // namespace wendloft
