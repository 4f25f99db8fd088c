#include "platform/PitchStretcher.h"
#include "support/HeapCounter.h"

#include "support/ToneFrequency.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace wendloft::platform
{
namespace
{
struct Stereo
{
    std::vector<float> left, right;
    explicit Stereo(size_t frames) : left(frames, 0.0f), right(frames, 0.0f) {}
};

// Runs the whole input through the stretcher in chunks of varying size, as a renderer does.
Stereo runThrough(PitchStretcher& stretcher, const Stereo& input, unsigned seed = 1)
{
    Stereo output(input.left.size());
    std::mt19937 random(seed);
    const auto total = static_cast<int>(input.left.size());
    for (int done = 0; done < total;)
    {
        const int chunk = std::min(total - done, 1 + static_cast<int>(random() % 2048));
        const float* in[2] = { input.left.data() + done, input.right.data() + done };
        float* out[2] = { output.left.data() + done, output.right.data() + done };
        stretcher.process(in, out, chunk);
        done += chunk;
    }
    return output;
}

Stereo sine(double hz, double rate, size_t frames)
{
    Stereo s(frames);
    for (size_t i = 0; i < frames; ++i)
        s.left[i] = s.right[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    return s;
}

// Where the energy of a click sits: the centre of gravity of the squared samples.
double energyCentre(const std::vector<float>& x)
{
    double sum = 0.0;
    double weighted = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double e = static_cast<double>(x[i]) * x[i];
        sum += e;
        weighted += e * static_cast<double>(i);
    }
    return sum > 0.0 ? weighted / sum : -1.0;
}
} // namespace

TEST(PitchStretcher, IsSilentAndCheapUntilConfigured)
{
    PitchStretcher stretcher;
    EXPECT_FALSE(stretcher.isConfigured());
    EXPECT_EQ(stretcher.getLatency(), 0);
    Stereo input = sine(440.0, 48000.0, 256);
    Stereo output(256);
    output.left.assign(256, 1.0f);
    output.right.assign(256, 1.0f);
    const float* in[2] = { input.left.data(), input.right.data() };
    float* out[2] = { output.left.data(), output.right.data() };
    stretcher.process(in, out, 256);
    EXPECT_EQ(*std::max_element(output.left.begin(), output.left.end()), 0.0f);
    EXPECT_EQ(*std::max_element(output.right.begin(), output.right.end()), 0.0f);

    stretcher.configure(0.0);
    EXPECT_FALSE(stretcher.isConfigured());
    stretcher.configure(std::nan(""));
    EXPECT_FALSE(stretcher.isConfigured());
}

TEST(PitchStretcher, LatencyIsFixedPerRateWhateverTheFactor)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        PitchStretcher stretcher;
        stretcher.configure(rate);
        ASSERT_TRUE(stretcher.isConfigured());
        const int latency = stretcher.getLatency();
        EXPECT_GT(latency, 0);
        EXPECT_LT(latency, static_cast<int>(rate * 0.25)) << "a jump costs a pre-roll this long";
        for (double factor : { 0.5, 0.8, 1.5, 2.0 })
        {
            stretcher.reset();
            stretcher.setTransposeFactor(factor);
            EXPECT_EQ(stretcher.getLatency(), latency);
        }
    }
}

TEST(PitchStretcher, FactorIsLimitedToOneOctaveEachWay)
{
    PitchStretcher stretcher;
    stretcher.setTransposeFactor(5.0);
    EXPECT_EQ(stretcher.getTransposeFactor(), 2.0);
    stretcher.setTransposeFactor(0.1);
    EXPECT_EQ(stretcher.getTransposeFactor(), 0.5);
    stretcher.setTransposeFactor(std::nan(""));
    EXPECT_EQ(stretcher.getTransposeFactor(), 1.0);
    stretcher.setTransposeFactor(-3.0);
    EXPECT_EQ(stretcher.getTransposeFactor(), 0.5);
}

// A click comes out where it went in, plus the latency. The engine spreads a click over its
// analysis window, further the further the factor is from 1 (a few milliseconds at an
// octave, leaning early), so the click's energy centre is checked: within 8 ms at the
// octave and fifth factors, within a few frames close to 1, where the smear is small and
// any fixed misalignment of the stream would show.
TEST(PitchStretcher, ImpulseLandsAtItsFramePlusTheLatency)
{
    const double rate = 48000.0;
    PitchStretcher stretcher;
    stretcher.configure(rate);
    const int latency = stretcher.getLatency();
    struct Case
    {
        double factor;
        double tolerance;
    };
    for (const Case c : { Case { 0.5, 384.0 }, Case { 1.5, 384.0 }, Case { 2.0, 384.0 }, Case { 0.99, 6.0 }, Case { 1.01, 6.0 } })
    {
        for (size_t at : { size_t { 3000 }, size_t { 7777 }, size_t { 12345 } })
        {
            Stereo input(at + static_cast<size_t>(latency) + 8192);
            input.left[at] = input.right[at] = 1.0f;
            stretcher.reset();
            stretcher.setTransposeFactor(c.factor);
            const Stereo output = runThrough(stretcher, input, static_cast<unsigned>(at));
            ASSERT_EQ(output.left.size(), input.left.size());
            const double expected = static_cast<double>(at) + latency;
            EXPECT_NEAR(energyCentre(output.left), expected, c.tolerance) << "factor " << c.factor;
            EXPECT_NEAR(energyCentre(output.right), expected, c.tolerance) << "factor " << c.factor;
            // Nothing of the click before the latency has passed.
            EXPECT_EQ(*std::max_element(output.left.begin(), output.left.begin() + latency), 0.0f);
        }
    }
    EXPECT_EQ(stretcher.getUnderruns(), 0);
}

TEST(PitchStretcher, OctaveUpKeepsTheTempo)
{
    const double rate = 48000.0;
    PitchStretcher stretcher;
    stretcher.configure(rate);
    const size_t frames = 48000;
    const Stereo input = sine(440.0, rate, frames);
    stretcher.reset();
    stretcher.setTransposeFactor(std::pow(2.0, 12.0 / 12.0));
    const Stereo output = runThrough(stretcher, input);
    ASSERT_EQ(output.left.size(), frames);
    const auto latency = static_cast<size_t>(stretcher.getLatency());
    // Steady part: after the latency and the engine's settling, before the end.
    const double hz = test::toneFrequency(output.left, latency + 4800, frames - 1000, rate);
    EXPECT_NEAR(hz, 880.0, 2.0);
    EXPECT_NEAR(test::toneFrequency(output.right, latency + 4800, frames - 1000, rate), 880.0, 2.0);

    // Five semitones down of the same tone.
    stretcher.reset();
    stretcher.setTransposeFactor(std::pow(2.0, -5.0 / 12.0));
    const Stereo lower = runThrough(stretcher, input, 9);
    EXPECT_NEAR(test::toneFrequency(lower.left, latency + 4800, frames - 1000, rate), 440.0 * std::pow(2.0, -5.0 / 12.0), 2.0);
    EXPECT_EQ(stretcher.getUnderruns(), 0);
}

TEST(PitchStretcher, SameInputGivesTheSameOutput)
{
    const double rate = 44100.0;
    const Stereo input = sine(1000.0, rate, 30000);
    PitchStretcher a;
    PitchStretcher b;
    a.configure(rate);
    b.configure(rate);
    a.setTransposeFactor(1.3);
    b.setTransposeFactor(1.3);
    a.reset();
    b.reset();
    const Stereo first = runThrough(a, input, 4);
    const Stereo second = runThrough(b, input, 4);
    // Whatever the stretcher played before, at whatever factor, a reset forgets it: a renderer
    // may hand any of its stretchers to any voice.
    a.reset();
    a.setTransposeFactor(0.6);
    runThrough(a, sine(300.0, rate, 20000), 8);
    a.reset();
    a.setTransposeFactor(1.3);
    const Stereo again = runThrough(a, input, 4);
    EXPECT_EQ(first.left, second.left);
    EXPECT_EQ(first.right, second.right);
    EXPECT_EQ(first.left, again.left);
    EXPECT_EQ(first.right, again.right);
}

TEST(PitchStretcher, NeverFallsBehindItsLatency)
{
    for (double rate : { 8000.0, 44100.0, 192000.0 })
    {
        PitchStretcher stretcher;
        stretcher.configure(rate);
        std::mt19937 random(5);
        for (double factor : { 0.5, 0.61, 0.99, 1.01, 1.7, 2.0 })
        {
            stretcher.reset();
            stretcher.setTransposeFactor(factor);
            Stereo input(static_cast<size_t>(stretcher.getLatency()) * 3 + 5000);
            for (auto& x : input.left)
                x = static_cast<float>(random() % 2001) / 1000.0f - 1.0f;
            input.right = input.left;
            runThrough(stretcher, input, static_cast<unsigned>(random()));
        }
        EXPECT_EQ(stretcher.getUnderruns(), 0) << "rate " << rate;
    }
}

// Output made ahead is the output process gives for the same calls, handed out in any
// portions, and a reset drops what was kept; asking for more than is kept gives silence.
TEST(PitchStretcher, OutputMadeAheadIsTheSameAndComesOutInOrder)
{
    const double rate = 48000.0;
    const Stereo input = sine(440.0, rate, 24000);
    PitchStretcher direct;
    PitchStretcher ahead;
    for (PitchStretcher* s : { &direct, &ahead })
    {
        s->configure(rate);
        s->setTransposeFactor(1.26);
    }
    const Stereo expected = runThrough(direct, input, 5);

    // A stream from silence, so the kept frames of the run below are dropped by the reset.
    const Stereo quiet(3000);
    const float* quietIn[2] = { quiet.left.data(), quiet.right.data() };
    ahead.processAhead(quietIn, 3000);
    ahead.reset();
    EXPECT_EQ(ahead.getAheadFrames(), 0);

    // The same calls as runThrough makes with that seed, the output taken in other portions.
    Stereo heard(input.left.size());
    std::mt19937 random(5);
    std::mt19937 portions(9);
    const auto total = static_cast<int>(input.left.size());
    int taken = 0;
    for (int done = 0; done < total;)
    {
        const int chunk = std::min(total - done, 1 + static_cast<int>(random() % 2048));
        const float* in[2] = { input.left.data() + done, input.right.data() + done };
        ahead.processAhead(in, chunk);
        done += chunk;
        // Never more than half of what it can keep is left, so the next call always fits.
        const int waiting = done - taken;
        const int portion = done == total ? waiting
                                          : std::max(waiting - PitchStretcher::aheadCapacity / 2,
                                                     static_cast<int>(portions() % static_cast<unsigned>(waiting + 1)));
        float* out[2] = { heard.left.data() + taken, heard.right.data() + taken };
        ahead.takeAhead(out, portion);
        taken += portion;
    }
    EXPECT_EQ(heard.left, expected.left);
    EXPECT_EQ(heard.right, expected.right);

    std::vector<float> beyond(64, 1.0f);
    float* out[2] = { beyond.data(), beyond.data() };
    ahead.takeAhead(out, 64);
    EXPECT_EQ(*std::max_element(beyond.begin(), beyond.end()), 0.0f);
}

TEST(PitchStretcher, ResetRetuneAndProcessNeverTouchTheHeap)
{
    ASSERT_TRUE(test::ScopedHeapCounter::seesCHeap()) << "the test build must use the sanitizer allocator";
    const double rate = 48000.0;
    PitchStretcher stretcher;
    stretcher.configure(rate);
    const Stereo input = sine(300.0, rate, 20000);
    Stereo output(20000);
    std::mt19937 random(2);
    test::ScopedHeapCounter counter;
    for (int round = 0; round < 12; ++round)
    {
        stretcher.reset();
        stretcher.setTransposeFactor(std::pow(2.0, (static_cast<int>(random() % 2401) - 1200) / 1200.0));
        for (int done = 0; done < 20000;)
        {
            const int chunk = std::min(20000 - done, 1 + static_cast<int>(random() % 1500));
            const float* in[2] = { input.left.data() + done, input.right.data() + done };
            float* out[2] = { output.left.data() + done, output.right.data() + done };
            stretcher.process(in, out, chunk);
            done += chunk;
        }
    }
    EXPECT_EQ(counter.events(), 0u);
}
} // namespace wendloft::platform
