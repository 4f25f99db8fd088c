/*
 * Turns requests at the output rate into pulls from the source at its own rate. process splits
 * each block into pieces whose source frames fit the input buffer. For each piece it pulls exactly
 * the frames the Lagrange interpolators will consume, low-passes them when the source is faster,
 * then interpolates. position mirrors the interpolators' fractional read position so that count
 * can be worked out beforehand, and flush resets both together.
 */
#include "model/StreamResampler.h"

#include <algorithm>
#include <cmath>

namespace wendloft
{
namespace
{
// Qs of the two sections of a 4th-order Butterworth low-pass.
constexpr double lowPassQs[2] = { 0.541196100146197, 1.306562964876377 };
// Headroom left unused at the end of the input buffer when sizing pieces.
constexpr int spareSourceFrames = 8;
} // namespace

StreamResampler::StreamResampler(juce::AudioSource& sourceToRead) : source(sourceToRead)
{
}

void StreamResampler::prepare(int maxOutputBlock)
{
    // For example, a 512-frame block gives max(2048, 2048) + 256 = 2304 frames.
    const int frames = std::max(4 * std::max(maxOutputBlock, 1), 2048) + 256;
    input.setSize(2, frames, false, true, false);
    flush();
}

void StreamResampler::release()
{
    input.setSize(2, 0);
}

void StreamResampler::setRates(double sourceRate, double outputRate)
{
    // The negated tests also reject NaN, which leaves the previous ratio and filter in place.
    if (!(sourceRate > 0.0) || !(outputRate > 0.0))
        return;
    ratio = std::min(sourceRate / outputRate, largestRatio);
    // Near unity or when upsampling no anti-alias filter runs, and its state is left as it was.
    filtering = ratio > 1.0001;
    if (!filtering)
        return;
    for (auto& sections : antiAlias)
        for (size_t s = 0; s < sections.size(); ++s)
            sections[s].setLowPass(sourceRate, 0.45 * outputRate, lowPassQs[s]);
}

void StreamResampler::flush()
{
    for (auto& interpolator : interpolators)
        interpolator.reset();
    for (auto& sections : antiAlias)
        for (auto& section : sections)
            section.clearState();
    // A reset interpolator's sub-sample position starts at 1.0, so this keeps the mirror in step.
    position = 1.0;
}

void StreamResampler::process(const juce::AudioSourceChannelInfo& info)
{
    auto& out = *info.buffer;
    for (int channel = 2; channel < out.getNumChannels(); ++channel)
        out.clear(channel, info.startSample, info.numSamples);
    // Before prepare or after release the buffer is empty, and the region is silenced.
    if (input.getNumSamples() == 0)
    {
        out.clear(0, info.startSample, info.numSamples);
        if (out.getNumChannels() > 1)
            out.clear(1, info.startSample, info.numSamples);
        return;
    }
    int done = 0;
    while (done < info.numSamples)
    {
        const int frames = framesForPiece(info.numSamples - done);
        renderPiece(out, info.startSample + done, frames);
        done += frames;
    }
}

// The most output frames, up to `wanted`, whose source frames fit the buffer.
int StreamResampler::framesForPiece(int wanted) const
{
    // For example, 2304 frames at ratio 4 from position 1.0 give room = 2304 - 8 - 1 - 4 = 2291,
    // so floor(2291 / 4) = 572 output frames fit.
    const double room = input.getNumSamples() - spareSourceFrames - position - ratio;
    const int fitting = static_cast<int>(std::floor(room / ratio));
    // Each piece has at least one frame, so the loop in process always advances.
    return std::clamp(fitting, 1, wanted);
}

// How many source frames the interpolators take for this many output frames: the same
// arithmetic as theirs, so the count is exact.
int StreamResampler::sourceFramesFor(int outputFrames, double& nextPosition) const
{
    double p = position;
    int used = 0;
    for (int i = 0; i < outputFrames; ++i)
    {
        // Each whole step of the position consumes one source frame before the next output frame
        // is made.
        while (p >= 1.0)
        {
            ++used;
            p -= 1.0;
        }
        p += ratio;
    }
    nextPosition = p;
    return used;
}

void StreamResampler::renderPiece(juce::AudioBuffer<float>& out, int start, int frames)
{
    double nextPosition = position;
    // The min keeps the pull inside the buffer when even a one-frame piece would need more than
    // fits.
    const int used = std::min(sourceFramesFor(frames, nextPosition), input.getNumSamples());
    if (used > 0)
    {
        juce::AudioSourceChannelInfo pull(&input, 0, used);
        source.getNextAudioBlock(pull);
    }
    for (int channel = 0; channel < 2; ++channel)
    {
        float* samples = input.getWritePointer(channel);
        // The two sections run in series on the source-rate samples, in place, before
        // interpolation.
        if (filtering)
            for (auto& section : antiAlias[static_cast<size_t>(channel)])
                for (int i = 0; i < used; ++i)
                    samples[i] = section.process(samples[i]);
        // Channel 1 is still pulled and filtered when the output is mono, so its filter state
        // stays continuous.
        if (channel >= out.getNumChannels())
            continue;
        // The interpolator is told exactly `used` frames are available, with no wrap-around, so it
        // consumes what was pulled.
        interpolators[static_cast<size_t>(channel)].process(ratio, samples, out.getWritePointer(channel, start), frames,
                                                            used, 0);
    }
    // Set after interpolating, the mirror now matches the interpolators' new position.
    position = nextPosition;
}
} // namespace wendloft
