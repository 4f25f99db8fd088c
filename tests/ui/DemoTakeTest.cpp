// The demo take: the same samples every time, made by the formulas of its kick, snare, chord
// and swell; and the demo tape it fills.
#include "ui/panels/DemoTake.h"

#include <gtest/gtest.h>

#include <cmath>

namespace wendloft::test
{
namespace
{
// The first frames by the formulas, with the generator seeded as the take's is.
std::vector<std::pair<float, float>> expectedFrames(int count)
{
    const double pi = juce::MathConstants<double>::pi;
    juce::Random random(7);
    std::vector<std::pair<float, float>> frames;
    for (int n = 0; n < count; ++n)
    {
        // Time in seconds at 48 kHz: frame 24000 is t = 0.5.
        const double t = n / 48000.0;
        // Time since the last kick, restarting every half second: at t = 0.6, k = 0.1.
        const double k = std::fmod(t, 0.5);
        const double swell = 0.55 + 0.45 * std::sin(0.21 * t) * std::sin(0.05 * t + 1);
        // The kick's pitch falls from 112 Hz at k = 0 toward 52 Hz as exp(-30k) decays, while its
        // loudness decays by exp(-16k).
        const double kick = std::sin(2 * pi * (52 + 60 * std::exp(-30 * k)) * k) * std::exp(-16 * k);
        // One nextFloat per frame, in frame order, so these frames line up with the take's noise
        // only if no frame is skipped; the envelope restarts at t = 0.25, 0.75 and so on, a
        // quarter second after each kick.
        const double snare = (2 * random.nextFloat() - 1) * std::exp(-60 * std::fmod(t + 0.25, 0.5)) * 0.35;
        const double chord = 0.18 * (std::sin(2 * pi * 220 * t) + 0.7 * std::sin(2 * pi * 277.2 * t)
                                     + 0.6 * std::sin(2 * pi * 329.6 * t))
                             * (0.6 + 0.4 * std::sin(3.1 * t));
        // The sum is kept in double and cast to float only at the end; the right side weights the
        // mix differently and subtracts 0.8 of the snare.
        frames.emplace_back((float) ((0.75 * kick + snare + chord) * swell * 0.82),
                            (float) ((0.75 * kick - 0.8 * snare + 0.9 * chord) * swell * 0.8));
    }
    return frames;
}

TEST(DemoTake, IsSeventyFiveSecondsOfStereoAtFortyEightKilohertz)
{
    const auto take = ui::makeDemoTake();
    EXPECT_EQ(take->sampleRate, 48000.0);
    EXPECT_EQ(take->channels, 2);
    // 48000 × 86400 is 24 hours of frames (4,147,200,000), past the int range, hence the int64_t
    // cast; the length 3600000 is 75 seconds.
    EXPECT_EQ(take->capacity, (int64_t) 48000 * 86400);
    EXPECT_EQ(take->getLength(), 3600000);
}

TEST(DemoTake, FirstFramesFollowTheFormulasAndEveryTakeIsTheSame)
{
    const auto first = ui::makeDemoTake(), second = ui::makeDemoTake();
    const auto expected = expectedFrames(6000); // past the first block of 4800
    for (int n = 0; n < (int) expected.size(); ++n)
    {
        ASSERT_EQ(first->getSample(0, n), expected[(size_t) n].first) << "left frame " << n;
        ASSERT_EQ(first->getSample(1, n), expected[(size_t) n].second) << "right frame " << n;
    }
    // Stepping by 997 frames, which does not divide 4800, checks the whole take at varied places
    // within each block.
    for (int64_t n = 0; n < first->getLength(); n += 997)
        for (int c = 0; c < 2; ++c)
            ASSERT_EQ(first->getSample(c, n), second->getSample(c, n)) << "frame " << n;
    // Frame 100 is an arbitrary early frame where the two sides' weights keep them apart.
    EXPECT_NE(first->getSample(0, 100), first->getSample(1, 100)); // left and right are mixed apart
}

TEST(DemoTake, TheDemoTapeHoldsOneEditedTrackOrThreeInTheAdvancedView)
{
    const auto take = ui::makeDemoTake();
    const auto simple = ui::makeDemoTape(take, false);
    ASSERT_EQ(simple.tracks.size(), 1u);
    EXPECT_EQ(simple.tracks[0].name, "Track 1");
    EXPECT_EQ(simple.tracks[0].takeName, "Late show intro");
    EXPECT_EQ(simple.tracks[0].edit.fadeIn, 120000);
    EXPECT_EQ(simple.tracks[0].edit.gain, -1.5f);
    // Four seconds fewer than the take: 3600000 − 192000 = 3408000 frames.
    EXPECT_EQ(simple.tracks[0].edit.timelineLength(), 3600000 - 4 * 48000);

    const auto advanced = ui::makeDemoTape(take, true);
    ASSERT_EQ(advanced.tracks.size(), 3u);
    EXPECT_EQ(advanced.tracks[0].name, "Music bed");
    EXPECT_EQ(advanced.tracks[1].name, "Voice over");
    // Two seconds earlier at 48 kHz.
    EXPECT_EQ(advanced.tracks[1].offset, -96000);
    EXPECT_TRUE(advanced.tracks[2].mix.mute);
    EXPECT_EQ(advanced.master.tape, 0.35f);
}
} // namespace
} // namespace wendloft::test
