/*
 * Checks that measureLoudness reads a take through its edit. Each test appends a 997 Hz sine at a
 * known level to a fresh 48 kHz take and measures it four ways: whole, with the edit's overall
 * gain, with a gain region, and cut below one gating block. A mono take must measure as if it were
 * heard on both channels.
 */
#include "model/Loudness.h"
#include "model/Take.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace wendloft
{
namespace
{
// A 997 Hz sine at the level on every channel: seconds of it at 48 kHz.
std::shared_ptr<Take> sineTakeOfChannels(int channels, double seconds, double dbfs)
{
    auto take = std::make_shared<Take>(48000.0, channels, 86400.0);
    const auto frames = static_cast<int>(seconds * 48000.0);
    std::vector<float> wave(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        wave[static_cast<size_t>(i)] = static_cast<float>(std::pow(10.0, dbfs / 20.0) * std::sin(2.0 * M_PI * 997.0 * i / 48000.0));
    // The same wave feeds every channel, so a two-channel take holds identical left and right.
    const float* both[] = { wave.data(), wave.data() };
    take->append(both, frames);
    return take;
}
} // namespace

TEST(MeasureLoudness, MeasuresTheKeptPartWithoutTheOverallGain)
{
    const auto take = sineTakeOfChannels(2, 6.0, -20.0);
    auto edit = EditState::whole(take->getLength());
    EXPECT_NEAR(measureLoudness(*take, edit), -20.0, 0.05);

    edit.gain = 10.0f;
    EXPECT_NEAR(measureLoudness(*take, edit), -20.0, 0.05) << "the overall gain is left out";

    edit.gain = 0.0f;
    edit.addGain(0, 3 * 48000, -10.0f);
    // Half of the six seconds is 10 dB lower, a power factor of 0.1, so the mean power is (0.1 +
    // 1) / 2 and the level is 10 log10(0.55) - 20, about -22.6.
    EXPECT_NEAR(measureLoudness(*take, edit), 10.0 * std::log10((0.1 + 1.0) / 2.0) - 20.0, 0.1)
        << "gain regions count";

    edit = EditState::whole(take->getLength());
    // Keeping 19000 frames, about 396 ms at 48 kHz, leaves less than one 400 ms gating block of
    // 19200 frames.
    edit.keep(48000, 48000 + 19000);
    EXPECT_EQ(measureLoudness(*take, edit), LoudnessMeter::noMeasurement) << "under 400 ms kept";
}

TEST(MeasureLoudness, AMonoTakeIsHeardOnBothChannels)
{
    const auto mono = sineTakeOfChannels(1, 3.0, -20.0);
    EXPECT_NEAR(measureLoudness(*mono, EditState::whole(mono->getLength())), -20.0, 0.05);
}
} // namespace wendloft
