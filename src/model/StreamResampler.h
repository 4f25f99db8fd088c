#pragma once

#include "model/Biquad.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

namespace wendloft
{
// Converts a stereo stream pulled from a source at one rate into blocks at another rate, for
// the audio thread: it never locks, and after `prepare` it never allocates, whatever the
// ratio or the block size asked for. A block that would need more source frames than its
// buffer holds is made in several pieces instead of growing the buffer.
//
// Interpolation is 4th-order Lagrange; when the source is faster than the output, the source
// is first low-passed (4th-order Butterworth at 0.45 x the output rate) so that what cannot
// be represented at the output rate does not fold back as aliases.
class StreamResampler
{
public:
    explicit StreamResampler(juce::AudioSource& source);

    // Sizes the source buffer for blocks of up to maxOutputBlock frames at ratios up to 4;
    // larger blocks and ratios still work, in pieces. Allocates.
    void prepare(int maxOutputBlock);
    // Frees the source buffer. Nothing is made until `prepare` runs again.
    void release();

    // Source frames per output frame. Redesigns the anti-alias filter; keeps the stream.
    void setRates(double sourceRate, double outputRate);
    double getRatio() const { return ratio; }
    // Forgets the stream: interpolator history, filter state and the fractional position.
    void flush();

    // Fills the info's region: channel 0 with the left source channel, channel 1 with the
    // right, later channels with silence.
    void process(const juce::AudioSourceChannelInfo& info);

    // The largest ratio followed; beyond it the source is read at this ratio.
    static constexpr double largestRatio = 256.0;

private:
    int framesForPiece(int wanted) const;
    int sourceFramesFor(int outputFrames, double& nextPosition) const;
    void renderPiece(juce::AudioBuffer<float>& out, int start, int frames);

    juce::AudioSource& source;
    juce::AudioBuffer<float> input;
    std::array<juce::LagrangeInterpolator, 2> interpolators;
    std::array<std::array<Biquad, 2>, 2> antiAlias; // [channel][section]
    double ratio = 1.0;
    double position = 1.0; // the interpolators' fractional read position, mirrored
    bool filtering = false;
};
} // namespace wendloft
