#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace wendloft
{
// Changes the sample rate of an export, band-limited: a Kaiser-windowed sinc low-pass whose
// pass band ends at 88% and whose stop band (at least 100 dB down) starts at 100% of the
// lower of the two Nyquist frequencies, so nothing above the new Nyquist frequency folds
// back into the audio when rates go down, and no images appear when they go up.
// Output frame j is the source at time j / targetRate exactly: there is no delay to drop.
// Rates whose ratio reduces to at most 4096 phases use exact coefficients, others an
// interpolated table. The result depends only on the input: exports are repeatable.
class ExportResampler
{
public:
    ExportResampler(double sourceRate, int targetRate, int channels);

    // Frames a source of sourceFrames becomes: llround(sourceFrames / ratio).
    static juce::int64 outputFramesFor(juce::int64 sourceFrames, double sourceRate, int targetRate);

    // Takes the next frames of every channel and returns how many output frames could be
    // made from what has arrived so far; they are in output(channel) until the next call.
    int push(const float* const* input, int frames);
    // After the last input: treats everything further as silence and makes output frames
    // until `totalOutput` have been made in all. Returns how many this call made.
    int drain(juce::int64 totalOutput);

    const float* output(int channel) const { return outputs[static_cast<size_t>(channel)].data(); }
    int taps() const { return 2 * halfTaps; }

private:
    double kernel(double x) const;
    void buildTable();
    int produce(juce::int64 availableEnd, juce::int64 limit);
    void positionOf(juce::int64 outputFrame, juce::int64& base, const float*& coefficients, std::vector<float>& scratch) const;
    void dropUsedInput();

    double ratio = 1.0;
    double cutoff = 0.5;     // cycles per source frame at the middle of the transition band
    double halfWidth = 1.0;  // kernel half-length in source frames
    double beta = 10.0;
    double besselBeta = 1.0;
    int halfTaps = 1;
    bool rational = false;
    juce::int64 step = 1;    // rational: source rate / gcd
    juce::int64 phases = 1;  // rational: target rate / gcd; else table rows - 1
    std::vector<float> table;

    std::vector<std::vector<float>> inputs;  // per channel, from source frame inputStart on
    std::vector<std::vector<float>> outputs;
    std::vector<float> scratch;
    juce::int64 inputStart = 0;
    juce::int64 inputEnd = 0;
    juce::int64 produced = 0;
};
} // namespace wendloft
