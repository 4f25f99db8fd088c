/*
 * Exercises clean-up of a Take on synthetic audio: hum finding and notching, click repair, hiss
 * learning and reduction, and the whole cleanUp pipeline. Takes are built frame by frame from
 * generator lambdas made of sines and deterministic noise, so every run sees the same samples.
 * Results are judged by reading channels back and measuring single frequencies with a one-bin DFT.
 * Untouched regions are compared bit for bit. The pipeline tests also record the progress
 * callback's values, use them to stop a run at chosen calls, and force allocation failure to check
 * that no cleaned take is returned.
 */
#include "model/CleanUp.h"
#include "model/HissReduction.h"
#include "model/HumRemoval.h"
#include "model/Take.h"
#include "support/AllocationCounter.h"
#include "support/ToneFrequency.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace wendloft
{
namespace
{
using test::rms;

using Generator = std::function<float(int channel, int64_t frame)>;

std::shared_ptr<Take> makeTakeOfSeconds(double rate, int channels, double seconds, const Generator& sample)
{
    // The third argument sets the take's capacity in seconds. A day leaves room for every take
    // built here, the longest being an hour.
    auto take = std::make_shared<Take>(rate, channels, 86400.0);
    const auto frames = static_cast<int64_t>(std::llround(seconds * rate));
    std::vector<float> left(4096), right(4096);
    // Both buffers are always filled and passed, even for a mono take.
    const float* channelData[] = { left.data(), right.data() };
    for (int64_t at = 0; at < frames; at += 4096)
    {
        // The last block is shorter. For example, 1.5 s at 8 kHz is 12000 frames, appended as
        // 4096, 4096 and 3808.
        const int n = static_cast<int>(std::min<int64_t>(4096, frames - at));
        for (int i = 0; i < n; ++i)
        {
            left[static_cast<size_t>(i)] = sample(0, at + i);
            right[static_cast<size_t>(i)] = sample(1, at + i);
        }
        take->append(channelData, n);
    }
    return take;
}

std::vector<float> channelOf(const Take& take, int channel, int64_t from = 0, int64_t to = -1)
{
    // A negative end means the take's end.
    if (to < 0)
        to = take.getLength();
    std::vector<float> out(static_cast<size_t>(to - from)), other(out.size());
    // read fills every channel. The wanted channel's slot points at out and the other slot at a
    // scratch buffer that is thrown away.
    float* dest[] = { channel == 0 ? out.data() : other.data(), channel == 0 ? other.data() : out.data() };
    take.read(from, static_cast<int>(out.size()), dest);
    return out;
}

double sineAt(double hz, double rate, int64_t frame)
{
    return std::sin(2.0 * M_PI * hz * static_cast<double>(frame) / rate);
}

// Deterministic white noise in [-1, 1).
float noiseAt(int channel, int64_t frame)
{
    // Frame and channel are mixed into 64 bits, so the two channels get different noise at the
    // same frame.
    uint64_t x = static_cast<uint64_t>(frame) * 2654435761u + static_cast<uint64_t>(channel) * 40503u + 12345u;
    x ^= x >> 13;
    x *= 0x5bd1e9955bd1e995ull;
    x ^= x >> 29;
    // x % 2000003 lies in 0..2000002. Dividing by 1000001.5 gives 0 up to just under 2, and
    // subtracting 1 gives the stated range.
    return static_cast<float>(static_cast<double>(x % 2000003u) / 1000001.5 - 1.0);
}

// Quiet "music": a few sines with a little noise.
float music(double rate, int channel, int64_t frame)
{
    return static_cast<float>(0.02 * sineAt(220.0, rate, frame) + 0.01 * sineAt(331.0, rate, frame) + 0.006 * sineAt(1250.0, rate, frame)
                              + 0.0005 * noiseAt(channel, frame));
}

// Level of one frequency in a stretch, in dB (sine amplitude).
double toneDb(const std::vector<float>& x, double hz, double rate, size_t from, size_t to)
{
    // Correlates the stretch with cosine and sine at hz, one DFT bin at an arbitrary frequency.
    double re = 0.0, im = 0.0;
    for (size_t i = from; i < to; ++i)
    {
        re += x[i] * std::cos(2.0 * M_PI * hz * static_cast<double>(i) / rate);
        im += x[i] * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / rate);
    }
    // Scaling the magnitude by 2 / N gives a sine's amplitude. A unit sine over whole periods sums
    // to N / 2, which gives 1, or 0 dB. The 1e-30 keeps the log finite on silence.
    return 20.0 * std::log10(2.0 * std::hypot(re, im) / static_cast<double>(to - from) + 1e-30);
}

CleanUpReport runCleanUp(const Take& take, const CleanUpSettings& settings, std::shared_ptr<Take>& cleaned)
{
    CleanUpReport report;
    // An empty progress callback.
    cleaned = cleanUp(take, settings, report, {});
    return report;
}
} // namespace

TEST(HumRemoval, FindsAndRefinesHumOffTheMainsFrequency)
{
    const double rate = 8000.0;
    // Hum deliberately off 50 and 60 Hz, with a second harmonic at 2 * hz.
    for (const double hz : { 50.3, 59.74 })
    {
        const auto take = makeTakeOfSeconds(rate, 2, 12.0, [&](int c, int64_t f) {
            return music(rate, c, f) + static_cast<float>(0.01 * sineAt(hz, rate, f) + 0.004 * sineAt(2 * hz, rate, f));
        });
        // findHum reports only the nominal mains frequency.
        EXPECT_EQ(findHum(*take), hz < 55 ? 50 : 60) << hz;

        const auto windows = hum::analysisWindows(*take);
        // Two-second windows: 12 s gives 6 of them.
        ASSERT_EQ(windows.size(), 6u);
        // refine starts from the nominal frequency and must land within 0.02 Hz of the true hum.
        const auto refined = hum::refine(windows, rate, hz < 55 ? 50.0 : 60.0, {});
        ASSERT_TRUE(refined.has_value());
        EXPECT_NEAR(*refined, hz, 0.02) << hz;

        std::shared_ptr<Take> cleaned;
        // A first setting of 1 has the hum found automatically, as the report's humHz shows.
        const auto report = runCleanUp(*take, { 1, 8, 0, 0.0f, 0, 0 }, cleaned);
        ASSERT_NE(cleaned, nullptr);
        EXPECT_TRUE(report.humOn);
        EXPECT_EQ(report.humHz, hz < 55 ? 50 : 60);
        const auto before = channelOf(*take, 0), after = channelOf(*cleaned, 0);
        // Frames 16000 to 80000 are 2 s to 10 s, away from where the filters start and end. The
        // hum must drop by more than 30 dB while 331 Hz moves by under 0.2 dB.
        EXPECT_LT(toneDb(after, hz, rate, 16000, 80000), toneDb(before, hz, rate, 16000, 80000) - 30.0) << hz;
        EXPECT_NEAR(toneDb(after, 331.0, rate, 16000, 80000), toneDb(before, 331.0, rate, 16000, 80000), 0.2)
            << "the music stays";
    }
}

TEST(HumRemoval, FindsNothingInSilenceOrMusicWithoutHum)
{
    // Neither silence nor hum-free music may be taken for hum.
    const auto silence = makeTakeOfSeconds(8000.0, 1, 5.0, [](int, int64_t) { return 0.0f; });
    EXPECT_EQ(findHum(*silence), 0);
    const auto clean = makeTakeOfSeconds(8000.0, 2, 5.0, [](int c, int64_t f) { return music(8000.0, c, f); });
    EXPECT_EQ(findHum(*clean), 0);
}

TEST(HumRemoval, AnalysisWindowsSpreadOverTheTake)
{
    const auto two = makeTakeOfSeconds(1000.0, 1, 2.0, [](int, int64_t f) { return static_cast<float>(f); });
    const auto windows = hum::analysisWindows(*two);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].size(), 2000u);
    // A 2 s take at 1000 Hz gives one 2000-frame window. Its frame 1000 holds the sample 1000
    // times the Hann weight 0.5(1 - cos(2 pi n / (N - 1))) with N = 2000.
    EXPECT_FLOAT_EQ(windows[0][1000], 1000.0f * 0.5f * (1.0f - static_cast<float>(std::cos(2.0 * M_PI * 1000 / 1999))))
        << "starts at frame 0, Hann-weighted";

    const auto tenMinutes = makeTakeOfSeconds(100.0, 1, 600.0, [](int, int64_t f) { return static_cast<float>(f); });
    const auto many = hum::analysisWindows(*tenMinutes);
    // Ten minutes would give 300 two-second windows, but only 30 are taken, spread over the take.
    ASSERT_EQ(many.size(), 30u);
    // 600 s at 100 Hz is 60000 frames. The last 200-frame window starts at 59800, so its sample
    // 100 is frame 59900.
    EXPECT_FLOAT_EQ(many.back()[100], 59900.0f * 0.5f * (1.0f - static_cast<float>(std::cos(2.0 * M_PI * 100 / 199))))
        << "the last window ends at the take's end";
}

TEST(HumRemoval, ShortTakeFindsNothingButAChosenFrequencyIsNotched)
{
    const double rate = 8000.0;
    // 1.5 s is shorter than one two-second analysis window, so automatic finding has nothing to
    // work on.
    const auto take = makeTakeOfSeconds(rate, 1, 1.5, [&](int c, int64_t f) {
        return music(rate, c, f) + static_cast<float>(0.02 * sineAt(50.0, rate, f));
    });

    std::shared_ptr<Take> cleaned;
    auto report = runCleanUp(*take, { 1, 8, 0, 0.0f, 0, 0 }, cleaned);
    ASSERT_NE(cleaned, nullptr);
    EXPECT_EQ(report.message, "The take is too short to find the hum in: choose 50 HZ or 60 HZ.");
    EXPECT_EQ(report.humHz, 0);
    // With no hum found, the channel comes back unchanged.
    EXPECT_EQ(channelOf(*cleaned, 0), channelOf(*take, 0));

    // A first setting of 2 notches 50 Hz without any search, so the short take is treated anyway.
    report = runCleanUp(*take, { 2, 8, 0, 0.0f, 0, 0 }, cleaned);
    ASSERT_NE(cleaned, nullptr);
    EXPECT_EQ(report.humHz, 50);
    EXPECT_TRUE(report.message.isEmpty());
    const auto before = channelOf(*take, 0), after = channelOf(*cleaned, 0);
    // Frames 6000 to 12000 are 0.75 s to the end of the take.
    EXPECT_LT(toneDb(after, 50.0, rate, 6000, 12000), toneDb(before, 50.0, rate, 6000, 12000) - 30.0);
}

TEST(HumRemoval, NotchesOnlyHarmonicsBelowTheTopOfTheBand)
{
    // At 1000 Hz, 60 Hz notches stop below 450 Hz: a 480 Hz tone passes untouched.
    std::vector<float> x(4000);
    // 420 Hz is the seventh harmonic of 60 Hz, below 450. 480 Hz is the eighth, above it. Both
    // tones sit under the 500 Hz Nyquist limit.
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(sineAt(480.0, 1000.0, static_cast<int64_t>(i)) + sineAt(420.0, 1000.0, static_cast<int64_t>(i)));
    const auto before = x;
    hum::removeHum(x.data(), static_cast<int>(x.size()), 60.0, 8, 1000.0);
    // The first 1000 frames are skipped so the notch filters have settled.
    EXPECT_NEAR(toneDb(x, 480.0, 1000.0, 1000, 4000), toneDb(before, 480.0, 1000.0, 1000, 4000), 0.5);
    EXPECT_LT(toneDb(x, 420.0, 1000.0, 1000, 4000), toneDb(before, 420.0, 1000.0, 1000, 4000) - 30.0);
}

namespace
{
// Quiet music with a single-sample spike of 0.5 on the left channel at each of the frames.
std::shared_ptr<Take> musicWithClicks(double rate, double seconds, std::vector<int64_t> at)
{
    // The frame list is captured by value, since the generator outlives the call's argument only
    // through the lambda.
    return makeTakeOfSeconds(rate, 2, seconds, [rate, at](int c, int64_t f) {
        for (const auto frame : at)
            if (c == 0 && f == frame)
                return 0.5f;
        return music(rate, c, f);
    });
}
} // namespace

TEST(ClickRepair, RepairsASpikeFromBothSidesAndCountsItOnce)
{
    const double rate = 48000.0;
    // Frame 100000 is about 2.08 s into a 4 s take.
    const int64_t p = 100000;
    const auto take = musicWithClicks(rate, 4.0, { p });
    // The third setting is the click strength. At each of the three strengths the single spike
    // must be found.
    for (const int strength : { 1, 2, 3 })
    {
        std::shared_ptr<Take> cleaned;
        const auto report = runCleanUp(*take, { 0, 8, strength, 0.0f, 0, 0 }, cleaned);
        ASSERT_NE(cleaned, nullptr);
        EXPECT_EQ(report.clicksRepaired, 1) << strength;

        const auto before = channelOf(*take, 0), after = channelOf(*cleaned, 0);
        const auto up = static_cast<size_t>(p);
        // The repaired sample must be within 0.01 of the clean music at that frame, a long way
        // from the 0.5 spike.
        EXPECT_NEAR(after[up], music(rate, 0, p), 0.01) << "predicted from the music around it";
        for (size_t i = 0; i < before.size(); ++i)
        {
            // Only frames from p - 3 to p + 38 may differ. Every other frame must be
            // bit-identical.
            if (i + 3 < up || i > up + 6 + 24 + 8)
            {
                ASSERT_EQ(after[i], before[i]) << "only the click region changes: frame " << i;
            }
        }
        EXPECT_EQ(channelOf(*cleaned, 1), channelOf(*take, 1)) << "the clean channel is left alone";
    }
}

TEST(ClickRepair, LeavesTheStartOfALouderSoundAlone)
{
    const double rate = 48000.0;
    const int64_t hit = 96000;
    // From the hit onward a noise burst of 0.6 decays with a 0.05 s time constant, 2400 frames.
    // Its sharp onset must not count as a click.
    const auto take = makeTakeOfSeconds(rate, 1, 4.0, [rate](int c, int64_t f) {
        if (f < hit)
            return music(rate, c, f);
        const double decay = std::exp(-static_cast<double>(f - hit) / (0.05 * rate));
        return static_cast<float>(music(rate, c, f) + 0.6 * decay * noiseAt(c, f));
    });
    std::shared_ptr<Take> cleaned;
    const auto report = runCleanUp(*take, { 0, 8, 3, 0.0f, 0, 0 }, cleaned);
    ASSERT_NE(cleaned, nullptr);
    EXPECT_EQ(report.clicksRepaired, 0);
    const auto before = channelOf(*take, 0), after = channelOf(*cleaned, 0);
    // The 200 frames around the onset must not be touched.
    for (size_t i = static_cast<size_t>(hit) - 100; i < static_cast<size_t>(hit) + 100; ++i)
        ASSERT_EQ(after[i], before[i]) << i;
}

TEST(ClickRepair, ClicksAtAChunkBoundaryAreRepairedAndCountedOnce)
{
    const double rate = 16000.0;
    // Frame 960000 is 60 s in, where the first chunk ends for this 61.5 s take.
    const int64_t boundary = 60 * 16000;
    // One click sits 2 frames before the boundary and one 700 frames after, so repair across the
    // boundary and counting on both sides are both checked.
    const auto take = musicWithClicks(rate, 61.5, { boundary - 2, boundary + 700 });
    std::shared_ptr<Take> cleaned;
    const auto report = runCleanUp(*take, { 0, 8, 3, 0.0f, 0, 0 }, cleaned);
    ASSERT_NE(cleaned, nullptr);
    EXPECT_EQ(report.clicksRepaired, 2);
    const auto after = channelOf(*cleaned, 0);
    EXPECT_NEAR(after[static_cast<size_t>(boundary - 2)], music(rate, 0, boundary - 2), 0.01);
    EXPECT_NEAR(after[static_cast<size_t>(boundary + 700)], music(rate, 0, boundary + 700), 0.01);
}

TEST(ClickRepair, SilenceHasNoClicks)
{
    // Digital silence gives no click and no change.
    const auto take = makeTakeOfSeconds(48000.0, 2, 3.0, [](int, int64_t) { return 0.0f; });
    std::shared_ptr<Take> cleaned;
    const auto report = runCleanUp(*take, { 0, 8, 3, 0.0f, 0, 0 }, cleaned);
    ASSERT_NE(cleaned, nullptr);
    EXPECT_EQ(report.clicksRepaired, 0);
    EXPECT_EQ(channelOf(*cleaned, 0), channelOf(*take, 0));
}

namespace
{
constexpr double hissRate = 16000.0;
// Uniform noise of amplitude a has RMS a / sqrt(3): 0.01 / 1.732 is about -44.8 dB.
constexpr float hissAmplitude = 0.01f; // white noise of about -45 dBFS RMS

// Some seconds of hiss alone, then the hiss under a 1 kHz tone at -20 dBFS.
std::shared_ptr<Take> toneOverHiss(double seconds, int64_t hissAloneSeconds = 2)
{
    return makeTakeOfSeconds(hissRate, 2, seconds, [hissAloneSeconds](int c, int64_t f) {
        // The tone's amplitude of 0.1 is -20 dBFS. Before hissAloneSeconds there is hiss only.
        const double tone = f < hissAloneSeconds * 16000 ? 0.0 : 0.1 * sineAt(1000.0, hissRate, f);
        return static_cast<float>(tone + hissAmplitude * noiseAt(c, f));
    });
}
} // namespace

TEST(HissReduction, SteadyHissIsReducedByAboutTheChosenAmountAndTheToneStays)
{
    const auto take = toneOverHiss(8.0);
    for (const float db : { 6.0f, 12.0f, 18.0f })
    {
        std::shared_ptr<Take> cleaned;
        // The last two settings select frames 0 to 32000, the first 2 s, where there is hiss
        // alone.
        const auto report = runCleanUp(*take, { 0, 8, 0, db, 0, 2 * 16000 }, cleaned);
        ASSERT_NE(cleaned, nullptr);
        EXPECT_TRUE(report.hissLearned);
        EXPECT_TRUE(report.hissFromSelection);
        // The learned level must match the noise RMS of about -44.8 dB.
        EXPECT_NEAR(report.hissLevelDb, 20.0 * std::log10(hissAmplitude / std::sqrt(3.0)), 0.5);

        for (int c = 0; c < 2; ++c)
        {
            const auto before = channelOf(*take, c), after = channelOf(*cleaned, c);
            // Frames 8000 to 24000 are 0.5 s to 1.5 s inside the hiss-only stretch, so the RMS
            // ratio is the hiss reduction itself.
            const double reduction = 20.0 * std::log10(rms(before, 8000, 24000) / rms(after, 8000, 24000));
            EXPECT_NEAR(reduction, db, 2.0) << db;
            // Frames 48000 to 112000 are 3 s to 7 s, where the tone plays. It must keep its level
            // within 0.5 dB.
            EXPECT_NEAR(toneDb(after, 1000.0, hissRate, 48000, 112000), toneDb(before, 1000.0, hissRate, 48000, 112000), 0.5)
                << db;
        }
    }
}

TEST(HissReduction, LearnsFromTheQuietestPartsWhenNothingIsSelected)
{
    const auto take = toneOverHiss(30.0, 5);
    std::shared_ptr<Take> cleaned;
    // No selection (0, 0), so the hiss must be learned from the quietest parts of the 30 s take.
    const auto report = runCleanUp(*take, { 0, 8, 0, 12.0f, 0, 0 }, cleaned);
    ASSERT_NE(cleaned, nullptr);
    EXPECT_TRUE(report.hissLearned);
    EXPECT_FALSE(report.hissFromSelection);
    EXPECT_TRUE(report.message.isEmpty()) << report.message;
    const auto before = channelOf(*take, 0), after = channelOf(*cleaned, 0);
    EXPECT_NEAR(20.0 * std::log10(rms(before, 8000, 24000) / rms(after, 8000, 24000)), 12.0, 2.0);
}

TEST(HissReduction, ShortcomingsLeaveTheHissAloneAndSaySo)
{
    // A tone all through the take makes even its quietest parts too loud to count as hiss.
    const auto loud = makeTakeOfSeconds(hissRate, 1, 20.0, [](int c, int64_t f) {
        return static_cast<float>(0.1 * sineAt(440.0, hissRate, f) + hissAmplitude * noiseAt(c, f));
    });
    const auto silentStart = makeTakeOfSeconds(hissRate, 2, 6.0, [](int c, int64_t f) {
        return f < 2 * 16000 ? 0.0f : music(hissRate, c, f) + hissAmplitude * noiseAt(c, f);
    });
    const auto silence = makeTakeOfSeconds(hissRate, 2, 6.0, [](int, int64_t) { return 0.0f; });
    // 0.1 s at 16 kHz is 1600 frames, too few for a 2048-frame analysis frame.
    const auto tiny = makeTakeOfSeconds(hissRate, 2, 0.1, [](int c, int64_t f) { return noiseAt(c, f); });
    const auto lowRate = makeTakeOfSeconds(8000.0, 1, 4.0, [](int c, int64_t f) { return hissAmplitude * noiseAt(c, f); });

    const struct
    {
        const char* name;
        std::shared_ptr<Take> take;
        int64_t learnStart, learnEnd;
        const char* message;
    } cases[] = {
        { "loud quietest parts", loud, 0, 0,
          "The quietest parts are too loud to be hiss (-23.01" },
        { "digital silence selected", silentStart, 0, 2 * 16000,
          "No hiss was found: the audio it was to be learned from is silent, so the hiss was left alone." },
        { "digital silence only", silence, 0, 0, "There is too little of the take to learn the hiss from." },
        { "take shorter than a frame", tiny, 0, 0, "There is too little of the take to learn the hiss from." },
        // 0.2 s at 8 kHz is 1600 frames: a selection, but no 2048-frame frame fits.
        { "selection without a whole frame", lowRate, 100, 1700,
          "The selection is too short to learn the hiss from: select half a second or more of it." },
    };
    for (const auto& c : cases)
    {
        std::shared_ptr<Take> cleaned;
        const auto report = runCleanUp(*c.take, { 0, 8, 0, 12.0f, c.learnStart, c.learnEnd }, cleaned);
        ASSERT_NE(cleaned, nullptr) << c.name;
        EXPECT_FALSE(report.hissLearned) << c.name;
        // Only a prefix is compared, so the loud case need not spell out the whole level in its
        // message.
        EXPECT_TRUE(report.message.startsWith(c.message)) << c.name << ": " << report.message;
        // Every channel comes back unchanged when the hiss could not be learned.
        for (int ch = 0; ch < c.take->channels; ++ch)
            EXPECT_EQ(channelOf(*cleaned, ch), channelOf(*c.take, ch)) << c.name;
    }
}

TEST(HissReduction, ALoudSelectionIsUsedAnywayAndAShortOneFallsBack)
{
    const auto take = toneOverHiss(20.0);
    std::shared_ptr<Take> cleaned;
    // The selection from 3 s to 4 s holds the tone, so it is loud, but a selection is used as
    // given.
    auto report = runCleanUp(*take, { 0, 8, 0, 12.0f, 3 * 16000, 4 * 16000 }, cleaned);
    EXPECT_TRUE(report.hissLearned);
    EXPECT_TRUE(report.hissFromSelection);
    EXPECT_GT(report.hissLevelDb, -30.0f);

    // 1600 frames at 16 kHz is 0.1 s, under the 0.2 s minimum, so learning falls back to the
    // quietest parts and says so in parentheses.
    report = runCleanUp(*take, { 0, 8, 0, 12.0f, 0, 1600 }, cleaned);
    EXPECT_TRUE(report.hissLearned);
    EXPECT_FALSE(report.hissFromSelection);
    EXPECT_EQ(report.message,
              "(The selection was too short to learn the hiss from - half a second or more is best - so the quietest parts were used.)");

    // 3200 frames at 16 kHz is exactly 0.2 s.
    report = runCleanUp(*take, { 0, 8, 0, 12.0f, 0, 3200 }, cleaned);
    EXPECT_TRUE(report.hissFromSelection) << "exactly 0.2 s counts as a selection";
}

TEST(HissReduction, LearningReadsFewerThan800FramesOnEveryPath)
{
    // One hour at 1 kHz: 7000 frame starts in the whole-take selection, 1757 blocks.
    const auto hour = makeTakeOfSeconds(1000.0, 1, 3600.0, [](int c, int64_t f) { return hissAmplitude * noiseAt(c, f); });
    // Both the whole-take selection and no selection are covered.
    for (const auto& [start, end] : { std::pair<int64_t, int64_t> { 0, 3600000 }, { 0, 0 } })
    {
        int asked = 0;
        // The callback counts its calls and always lets learning go on.
        const auto learned = hiss::learn(*hour, { start, end, 50.0, 8 }, [&asked] { return ++asked > 0; });
        ASSERT_TRUE(learned.has_value());
        EXPECT_TRUE(learned->learned);
        // Integer division gives 3600000 / 2048 / 256 = 6, so the limit is 808 calls.
        EXPECT_LT(asked, 800 + 3600000 / 2048 / 256 + 2) << "one question per frame learned";
    }
}

TEST(CleanUp, WithEveryTreatmentOffTheCopyEqualsTheSourceAndKeepsItsShape)
{
    const double rate = 8000.0;
    // 61 s at 8 kHz is processed as a 60 s chunk and a 1 s chunk.
    const auto stereo = makeTakeOfSeconds(rate, 2, 61.0, [rate](int c, int64_t f) { return music(rate, c, f); });
    std::vector<double> calls;
    CleanUpReport report;
    // Default settings turn every treatment off.
    const auto cleaned = cleanUp(*stereo, {}, report, [&calls](double done) {
        calls.push_back(done);
        return true;
    });
    ASSERT_NE(cleaned, nullptr);
    EXPECT_EQ(cleaned->getLength(), stereo->getLength());
    EXPECT_EQ(cleaned->capacity, stereo->capacity);
    EXPECT_EQ(cleaned->sampleRate, rate);
    EXPECT_EQ(cleaned->channels, 2);
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ(channelOf(*cleaned, c), channelOf(*stereo, c));
    ASSERT_EQ(calls.size(), 3u) << "0.02, then one call per chunk (60 s and 1 s)";
    EXPECT_DOUBLE_EQ(calls[0], 0.02);
    // After the 0.02 reported for analysis, chunk progress covers the remaining 0.98 in proportion
    // to time done: 0.02 + 0.98 * 60 / 61 is about 0.984.
    EXPECT_DOUBLE_EQ(calls[1], 0.02 + 0.98 * 60.0 / 61.0);
    EXPECT_DOUBLE_EQ(calls[2], 1.0);

    const auto mono = makeTakeOfSeconds(44100.0, 1, 1.0, [](int c, int64_t f) { return noiseAt(c, f); });
    // The same pipeline with every treatment on still keeps a mono take mono and its length
    // unchanged.
    const auto monoCleaned = cleanUp(*mono, { 2, 8, 2, 12.0f, 0, 0 }, report, {});
    ASSERT_NE(monoCleaned, nullptr);
    EXPECT_EQ(monoCleaned->channels, 1);
    EXPECT_EQ(monoCleaned->getLength(), mono->getLength());
}

TEST(CleanUp, AnEmptyTakeGivesAnEmptyCopy)
{
    const Take empty(44100.0, 2, 86400.0);
    std::vector<double> calls;
    CleanUpReport report;
    const auto cleaned = cleanUp(empty, {}, report, [&calls](double done) {
        calls.push_back(done);
        return true;
    });
    ASSERT_NE(cleaned, nullptr);
    EXPECT_EQ(cleaned->getLength(), 0);
    EXPECT_EQ(cleaned->capacity, empty.capacity);
    EXPECT_EQ(cleaned->channels, 2);
    // An empty take reports only the end of analysis.
    EXPECT_EQ(calls, std::vector<double> { 0.02 });
}

TEST(CleanUp, CapacityMatchesTheSourceAtAwkwardRates)
{
    // Rates with fractions and odd durations check that the copy's capacity is worked out the same
    // way as the source's.
    for (const double rate : { 44100.0, 22050.7, 8000.3, 96000.0, 11025.0 })
        for (const double seconds : { 86400.0, 1.0, 0.1, 3.3 })
        {
            const Take source(rate, 1, seconds);
            CleanUpReport report;
            const auto cleaned = cleanUp(source, {}, report, {});
            ASSERT_NE(cleaned, nullptr);
            EXPECT_EQ(cleaned->capacity, source.capacity) << rate << " " << seconds;
        }
}

TEST(CleanUp, EveryTreatmentTogetherLeavesTheSourceAsItWas)
{
    const double rate = 16000.0;
    // The first 3 s hold hum and hiss only, so the 0 to 2 s selection learns hiss without music. A
    // 0.4 click is added on the left at frame 70000.
    const auto take = makeTakeOfSeconds(rate, 2, 63.0, [rate](int c, int64_t f) {
        const float hum = static_cast<float>(0.01 * sineAt(60.2, rate, f));
        const float hiss = 0.002f * noiseAt(c, f);
        if (f < 3 * 16000)
            return hum + hiss;
        return music(rate, c, f) + hum + hiss + (c == 0 && f == 70000 ? 0.4f : 0.0f);
    });
    const auto left = channelOf(*take, 0), right = channelOf(*take, 1);
    std::shared_ptr<Take> cleaned;
    const auto report = runCleanUp(*take, { 1, 8, 2, 12.0f, 0, 2 * 16000 }, cleaned);
    ASSERT_NE(cleaned, nullptr);
    EXPECT_EQ(report.humHz, 60);
    EXPECT_EQ(report.clicksRepaired, 1);
    EXPECT_TRUE(report.hissLearned) << report.message;
    EXPECT_EQ(cleaned->getLength(), take->getLength());
    // The source's samples are unchanged after the run.
    EXPECT_EQ(channelOf(*take, 0), left);
    EXPECT_EQ(channelOf(*take, 1), right);
}

TEST(CleanUp, StoppingAtAnyPointLeavesNoCleanedTake)
{
    const double rate = 8000.0;
    const auto take = makeTakeOfSeconds(rate, 2, 62.0, [rate](int c, int64_t f) {
        return music(rate, c, f) + static_cast<float>(0.01 * sineAt(50.1, rate, f)) + 0.002f * noiseAt(c, f);
    });
    const CleanUpSettings everything { 1, 8, 1, 12.0f, 0, 0 };

    // A full run records every progress value, so stop points can be picked from them.
    std::vector<double> calls;
    CleanUpReport full;
    ASSERT_NE(cleanUp(*take, everything, full, [&calls](double done) {
                  calls.push_back(done);
                  return true;
              }),
              nullptr);

    // The first call (hum analysis), the first during hiss learning, the end of the
    // analysis, the middle of the first chunk, the end of the first chunk and the last.
    std::vector<size_t> stopAt { 0 };
    // Returns calls.size() when nothing matches, which the ASSERT_LT in the loop then catches.
    const auto firstAt = [&calls](auto pred) {
        for (size_t i = 0; i < calls.size(); ++i)
            if (pred(calls[i]))
                return i;
        return calls.size();
    };
    // Values strictly between 0 and 0.02 are reported during hiss learning.
    stopAt.push_back(firstAt([](double d) { return d > 0.0 && d < 0.02; }));
    stopAt.push_back(firstAt([](double d) { return d == 0.02; }));
    stopAt.push_back(stopAt.back() + 1);
    stopAt.push_back(firstAt([](double d) { return d > 0.02; }));
    stopAt.push_back(calls.size() - 1);
    ASSERT_LT(stopAt[1], stopAt[2]) << "hiss learning asks before the analysis ends";

    for (const size_t stop : stopAt)
    {
        ASSERT_LT(stop, calls.size());
        size_t asked = 0;
        CleanUpReport report;
        // The callback returns false on exactly the call numbered stop, and true on every call
        // before it.
        const auto cleaned = cleanUp(*take, everything, report, [&asked, stop](double) { return asked++ != stop; });
        EXPECT_EQ(cleaned, nullptr) << "stopped at call " << stop;
        // stop + 1 calls means that no call followed the false.
        EXPECT_EQ(asked, stop + 1) << "nothing asked after the stop";
        EXPECT_EQ(report.message, cleanUpStoppedMessage);
    }
}
} // namespace wendloft

namespace wendloft
{
TEST(CleanUp, RunningShortOfMemoryLeavesNoCleanedTakeAndSaysSo)
{
    const auto take = makeTakeOfSeconds(8000.0, 2, 3.0, [](int c, int64_t f) { return music(8000.0, c, f); });
    // Three different allowances make allocation fail at different points. Each must give a null
    // take and the memory message.
    for (const std::size_t allowed : { 0u, 2u, 6u })
    {
        CleanUpReport report;
        std::shared_ptr<Take> cleaned;
        {
            // The failure holds only inside this scope, so the checks below allocate normally.
            test::ScopedAllocationFailure failing(allowed);
            cleaned = cleanUp(*take, { 2, 8, 2, 12.0f, 0, 0 }, report, {});
        }
        EXPECT_EQ(cleaned, nullptr) << allowed;
        EXPECT_EQ(report.message, "There is not enough memory for the cleaned take; the take is as it was.") << allowed;
    }
}
} // namespace wendloft
