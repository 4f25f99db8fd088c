/*
 * Tests measureMix, which renders a tape in one of the three MixRenderer scopes over a frame range
 * and reports integrated loudness, peak and whether it was cancelled. Takes are built from a
 * per-frame function written identically to both channels. The tests cover each scope's gain path,
 * alignment against the master's delay, a progress callback that stops the work, and empty ranges
 * and tapes.
 */
#include "model/Loudness.h"

#include "support/TapeFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace wendloft
{
namespace
{
using Scope = MixRenderer::Scope;
using test::tapeOf;

// Despite the name the take has two channels, both holding the same samples; sample is called once
// per frame, in order.
std::shared_ptr<Take> makeMonoTake(double rate, int64_t frames, const std::function<float(int64_t)>& sample)
{
    auto take = std::make_shared<Take>(rate, 2, 86400.0);
    std::vector<float> wave(static_cast<size_t>(frames));
    for (int64_t i = 0; i < frames; ++i)
        wave[static_cast<size_t>(i)] = sample(i);
    const float* both[] = { wave.data(), wave.data() };
    take->append(both, static_cast<int>(frames));
    return take;
}

std::shared_ptr<Take> sineTakeAtDbfs(double rate, double seconds, double dbfs)
{
    const double amplitude = std::pow(10.0, dbfs / 20.0);
    return makeMonoTake(rate, static_cast<int64_t>(seconds * rate), [=](int64_t i) {
        return static_cast<float>(amplitude * std::sin(2.0 * M_PI * 997.0 * static_cast<double>(i) / rate));
    });
}
} // namespace

TEST(MeasureMix, MeasuresEachScopeAsItSounds)
{
    // The take scope plays at the take's own rate; the mix adds the master volume.
    auto tape = tapeOf({ sineTakeAtDbfs(44100.0, 5.0, -20.0), sineTakeAtDbfs(48000.0, 5.0, -30.0) });
    tape.master.volume = 6.0f;

    // The take scope's range is in the take's own frames: 5 * 44100 is the whole five seconds of
    // the 44.1 kHz take.
    const auto take = measureMix(tape, Scope::take, 0, { 0, 5 * 44100 }, {});
    EXPECT_FALSE(take.cancelled);
    EXPECT_NEAR(take.lufs, -20.0, 0.05);
    // A peak of -20 dBFS is an amplitude of 10^(-20/20) = 0.1.
    EXPECT_NEAR(take.peak, 0.1f, 0.001f);

    const auto second = measureMix(tape, Scope::track, tape.tracks[1].id, { 0, 5 * 48000 }, {});
    EXPECT_NEAR(second.lufs, -30.0, 0.1) << "one track, without the master";

    tape.tracks[1].mix.mute = true;
    const auto mix = measureMix(tape, Scope::mix, 0, { 0, 5 * 48000 }, {});
    // The second track is muted, so only the first is heard: its -20 LUFS plus the master's +6 dB
    // gives -14.
    EXPECT_NEAR(mix.lufs, -14.0, 0.1) << "the first track, resampled, through the master's +6 dB";
    // The heard peak is 0.1 raised by 6 dB, about 0.1995, so it falls between 0.19 and 0.23.
    EXPECT_GT(mix.peak, 0.19f) << "the peak of what is heard, not of the take";
    EXPECT_LT(mix.peak, 0.23f);
}

TEST(MeasureMix, TheMixIsAlignedToTheRangeDespiteTheMasterDelay)
{
    // Quiet, with a loud burst just inside the end of the range and a louder one just
    // before its start: a measurement that lags by the master's delay shows it.
    const int64_t rangeStart = 48000, rangeEnd = 96000;
    // The burst inside the range peaks at 0.7 and the one before it at 0.95, so a peak between 0.5
    // and 0.8 shows that the measured window starts at the range start rather than at an earlier
    // point.
    auto tape = tapeOf({ makeMonoTake(48000.0, 150000, [](int64_t i) {
        if (i >= rangeEnd - 100 && i < rangeEnd)
            return 0.7f;
        if (i >= rangeStart - 200 && i < rangeStart)
            return 0.95f;
        return 0.001f;
    }) });
    const auto measured = measureMix(tape, Scope::mix, 0, { rangeStart, rangeEnd }, {});
    EXPECT_GT(measured.peak, 0.5f);
    EXPECT_LT(measured.peak, 0.8f);
}

TEST(MeasureMix, StoppingAndEmptyRangesMeasureNothing)
{
    const auto tape = tapeOf({ sineTakeAtDbfs(48000.0, 3.0, -10.0) });
    std::vector<double> asked;
    // The callback receives the fraction done and returns false to stop. It is asked once, after
    // the first 4096-frame piece of the 144000 frames, and the cancelled result still carries that
    // piece's peak.
    const auto stopped = measureMix(tape, Scope::mix, 0, { 0, 3 * 48000 }, [&asked](double done) {
        asked.push_back(done);
        return false;
    });
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_EQ(stopped.lufs, LoudnessMeter::noMeasurement);
    EXPECT_EQ(asked, std::vector<double> { 4096.0 / (3 * 48000) }) << "after one piece";
    EXPECT_GT(stopped.peak, 0.0f) << "the peak of the piece measured";

    // Both ranges are empty, so nothing is rendered, the callback is never asked, and cancelled
    // stays false.
    for (const auto range : { juce::Range<int64_t> { 100, 100 }, juce::Range<int64_t> { 0, 0 } })
    {
        const auto nothing = measureMix(tape, Scope::mix, 0, range, [](double) { return false; });
        EXPECT_FALSE(nothing.cancelled);
        EXPECT_EQ(nothing.peak, 0.0f);
        EXPECT_EQ(nothing.lufs, LoudnessMeter::noMeasurement);
    }

    // A default TapeState has no tracks, so even the take scope renders silence and yields no
    // measurement.
    const auto empty = measureMix(TapeState {}, Scope::take, 0, { 0, 48000 }, {});
    EXPECT_EQ(empty.lufs, LoudnessMeter::noMeasurement) << "no tracks: silence";
}
} // namespace wendloft
