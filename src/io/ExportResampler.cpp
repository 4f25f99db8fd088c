/*
 * Converts streamed audio between sample rates with a polyphase filter. Each channel keeps an
 * input window whose first frame has the absolute index inputStart. push appends frames and
 * produces every output whose kernel fits in the input held. drain pads with silence so outputs up
 * to a requested total can be made. After each batch, input that no later output needs is dropped,
 * so the window stays about one kernel plus one push.
 */
#include "io/ExportResampler.h"

#include <cmath>
#include <numeric>

namespace wendloft
{
ExportResampler::ExportResampler(double sourceRate, int targetRate, int channels)
    : ratio(sourceRate / targetRate), filter(sourceRate, targetRate), halfTaps(filter.getHalfTaps()),
      inputs(static_cast<size_t>(channels)), outputs(static_cast<size_t>(channels))
{
    // Silence before the first frame, so the first outputs see a full kernel.
    inputStart = -halfTaps;
    for (auto& channel : inputs)
        channel.assign(static_cast<size_t>(halfTaps), 0.0f);
    // inputEnd counts real frames only; the padding sits at negative indices.
    inputEnd = 0;
}

// Example: 441000 frames from 44100 to 48000 Hz give 441000 / 0.91875 = 480000 output frames.
juce::int64 ExportResampler::outputFramesFor(juce::int64 sourceFrames, double sourceRate, int targetRate)
{
    return std::llround(static_cast<double>(sourceFrames) / (sourceRate / targetRate));
}

// Maps output frame j to its first input frame, base, and the kernel row for its fractional
// position. With an exact filter, integer arithmetic picks a stored row and leaves row untouched.
// Otherwise the position is computed in double and a row is blended between neighbouring phases
// into row.
void ExportResampler::positionOf(juce::int64 j, juce::int64& base, const float*& coefficients, std::vector<float>& row) const
{
    const juce::int64 phases = filter.getPhases();
    if (filter.isExact())
    {
        const juce::int64 numerator = j * filter.getStep();
        base = numerator / phases;
        coefficients = filter.row(numerator % phases);
        return;
    }
    const double t = static_cast<double>(j) * ratio;
    base = static_cast<juce::int64>(std::floor(t));
    const double position = (t - static_cast<double>(base)) * static_cast<double>(phases);
    auto p = static_cast<juce::int64>(position);
    // Clamped so that rounding in the double product never selects a phase past the last one.
    p = std::min(p, phases - 1);
    row.resize(static_cast<size_t>(filter.getTaps()));
    filter.blendRow(p, static_cast<float>(position - static_cast<double>(p)), row.data());
    coefficients = row.data();
}

int ExportResampler::produce(juce::int64 availableEnd, juce::int64 limit)
{
    int made = 0;
    // outputs holds only this call's frames, so they must be taken before the next push or drain.
    for (auto& channel : outputs)
        channel.clear();
    for (; produced < limit; ++produced, ++made)
    {
        juce::int64 base = 0;
        const float* coefficients = nullptr;
        positionOf(produced, base, coefficients, scratch);
        const juce::int64 first = base - halfTaps + 1;
        // An output waits until all 2 × halfTaps input frames of its kernel have arrived.
        if (first + 2 * halfTaps > availableEnd)
            break;
        for (size_t c = 0; c < inputs.size(); ++c)
            outputs[c].push_back(PolyphaseFilter::dot(inputs[c].data() + (first - inputStart), coefficients, 2 * halfTaps));
    }
    dropUsedInput();
    return made;
}

void ExportResampler::dropUsedInput()
{
    juce::int64 base = 0;
    const float* unused = nullptr;
    positionOf(produced, base, unused, scratch);
    // Keeps input from the first frame the next output needs, but never past the input received.
    const juce::int64 keepFrom = std::min(base - halfTaps + 1, inputEnd);
    if (keepFrom <= inputStart)
        return;
    const auto drop = static_cast<std::ptrdiff_t>(keepFrom - inputStart);
    for (auto& channel : inputs)
        channel.erase(channel.begin(), channel.begin() + drop);
    inputStart = keepFrom;
}

int ExportResampler::push(const float* const* input, int frames)
{
    for (size_t c = 0; c < inputs.size(); ++c)
        inputs[c].insert(inputs[c].end(), input[c], input[c] + frames);
    inputEnd += frames;
    return produce(inputEnd, std::numeric_limits<juce::int64>::max());
}

int ExportResampler::drain(juce::int64 totalOutput)
{
    juce::int64 base = 0;
    const float* unused = nullptr;
    positionOf(std::max<juce::int64>(totalOutput, 1), base, unused, scratch);
    // Silence is added so the kernel of output totalOutput fits, and with it the kernel of every
    // earlier output; produce then stops at totalOutput.
    const juce::int64 needed = base + halfTaps + 1;
    if (needed > inputEnd)
    {
        for (auto& channel : inputs)
            channel.resize(channel.size() + static_cast<size_t>(needed - inputEnd), 0.0f);
        inputEnd = needed;
    }
    return produce(inputEnd, totalOutput);
}
} // namespace wendloft
