/*
 * Checks ExportResampler on mono signals: the frame count a whole signal gives, that a tone passes
 * with no delay and error below -90 dB, and that nothing above the lower Nyquist frequency
 * survives or folds back. Every check goes through resample, which pushes the signal in uneven
 * blocks and then drains the tail.
 */
#include "ExportFixtures.h"
#include "io/ExportResampler.h"
#include "support/ToneFrequency.h"

namespace wendloft::testing
{
namespace
{
using test::decibels;
using test::rms;

// The whole signal through the resampler, fed in uneven blocks as an export would.
std::vector<float> resample(const std::vector<float>& input, double sourceRate, int targetRate)
{
    ExportResampler resampler(sourceRate, targetRate, 1);
    const auto total = ExportResampler::outputFramesFor(static_cast<juce::int64>(input.size()), sourceRate, targetRate);
    std::vector<float> output;
    size_t at = 0;
    // Block sizes go 1000, 3001, 9004, 10629 and on, always between 1 and 16384, so many lengths
    // are pushed; the last block is cut to what remains.
    for (int block = 1000; at < input.size(); block = block * 3 % 16384 + 1)
    {
        const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(block), input.size() - at));
        const float* channel = input.data() + at;
        const int made = resampler.push(&channel, n);
        // The frames each push makes are copied out at once, before the next call to the
        // resampler.
        output.insert(output.end(), resampler.output(0), resampler.output(0) + made);
        at += static_cast<size_t>(n);
    }
    // The tail is drained against the total outputFramesFor gives for the whole input.
    const int made = resampler.drain(total);
    output.insert(output.end(), resampler.output(0), resampler.output(0) + made);
    return output;
}

} // namespace

TEST(ExportResampler, GivesTheRightNumberOfFrames)
{
    // The expected counts are the scaled length rounded to the nearest frame: 96001 halved is
    // 48000.5, giving 48001; 47000 frames taken from 47000.5 to 48000 Hz is about 47999.49, giving
    // 47999; 3 frames from 8 kHz to 48 kHz give 18.
    const struct
    {
        double source;
        int target;
        size_t frames, expected;
    } cases[] = { { 96000, 48000, 96001, 48001 }, { 22050, 44100, 1000, 2000 }, { 32000, 48000, 32001, 48002 },
                  { 47000.5, 48000, 47000, 47999 }, { 8000, 48000, 3, 18 } };
    for (const auto& c : cases)
        EXPECT_EQ(resample(std::vector<float>(c.frames, 0.1f), c.source, c.target).size(), c.expected) << c.source;
}

TEST(ExportResampler, PassesAudioWithoutDelayOrLoss)
{
    const struct
    {
        double source;
        int target;
    } cases[] = { { 96000, 48000 }, { 44100, 48000 }, { 32000, 48000 }, { 47000.5, 48000 }, { 192000, 44100 } };
    for (const auto& c : cases)
    {
        const auto input = sine(1000.0, c.source, static_cast<juce::int64>(c.source / 2), 0.5f);
        const auto output = resample(input, c.source, c.target);
        // The ideal is the same tone made at the target rate from phase 0, so any delay shows as a
        // phase error; only the middle half is measured, away from both ends.
        const auto ideal = sine(1000.0, c.target, static_cast<juce::int64>(output.size()), 0.5f);
        std::vector<float> difference(output.size());
        for (size_t i = 0; i < output.size(); ++i)
            difference[i] = output[i] - ideal[i];
        const auto middle = std::make_pair(output.size() / 4, output.size() * 3 / 4);
        EXPECT_LT(decibels(rms(difference, middle.first, middle.second) / rms(ideal, middle.first, middle.second)), -90.0)
            << c.source << " -> " << c.target;
    }
}

TEST(ExportResampler, LeavesNothingAboveTheNewNyquistFrequency)
{
    // 30 kHz at 96 kHz would fold to 18 kHz at 48 kHz; 25 kHz to 23 kHz.
    for (const double frequency : { 30000.0, 25000.0, 40000.0 })
    {
        // From 96 kHz to 48 kHz the new Nyquist frequency is 24 kHz, so all three tones must go;
        // 40 kHz would fold to 8 kHz.
        const auto input = sine(frequency, 96000, 48000, 0.9f);
        const auto output = resample(input, 96000, 48000);
        EXPECT_LT(decibels(rms(output, 2000, output.size() - 2000) / rms(input, 2000, input.size() - 2000)), -95.0)
            << frequency;
    }
    // Going up, the image of an 18 kHz tone at 44.1 kHz (26.1 kHz) must not fold back to
    // 21.9 kHz at 48 kHz: the output is the pure tone.
    const auto input = sine(18000.0, 44100, 44100, 0.9f);
    const auto output = resample(input, 44100, 48000);
    const auto ideal = sine(18000.0, 48000, static_cast<juce::int64>(output.size()), 0.9f);
    std::vector<float> difference(output.size());
    for (size_t i = 0; i < output.size(); ++i)
        difference[i] = output[i] - ideal[i];
    EXPECT_LT(decibels(rms(difference, 2000, output.size() - 2000) / rms(ideal, 2000, output.size() - 2000)), -80.0);
}
} // namespace wendloft::testing
