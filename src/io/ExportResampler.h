#pragma once

#include "model/PolyphaseFilter.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace wendloft
{
// Changes the sample rate of an export through the engine's PolyphaseFilter, band-limited,
// so nothing above the new Nyquist frequency folds back into the audio when rates go down,
// and no images appear when they go up. Output frame j is the source at time j / targetRate
// exactly: there is no delay to drop. Rates whose ratio reduces to at most 4096 phases use
// exact coefficients, others an interpolated table. The result depends only on the input:
// exports are repeatable. Whole files pass through it, so it buffers on the heap.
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
    int taps() const { return filter.getTaps(); }

private:
    int produce(juce::int64 availableEnd, juce::int64 limit);
    void positionOf(juce::int64 outputFrame, juce::int64& base, const float*& coefficients, std::vector<float>& scratch) const;
    void dropUsedInput();

    double ratio = 1.0;
    PolyphaseFilter filter;
    int halfTaps = 1;

    std::vector<std::vector<float>> inputs;  // per channel, from source frame inputStart on
    std::vector<std::vector<float>> outputs;
    std::vector<float> scratch;
    juce::int64 inputStart = 0;
    juce::int64 inputEnd = 0;
    juce::int64 produced = 0;
};
} // namespace wendloft
