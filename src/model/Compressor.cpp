#include "model/Compressor.h"

#include "model/Biquad.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace wendloft
{
namespace
{
constexpr float offAboveDb = -0.05f;
constexpr float silentLevel = 0.000001f;
constexpr float silentDb = -120.0f;

float slopeOf(float ratio)
{
    return 1.0f - 1.0f / std::max(ratio, 1.0f);
}

// Reduction for a level `over` dB above the threshold: none 3 dB below, the full slope from
// 3 dB above, a quadratic knee in between.
float reductionFor(float over, float slope)
{
    if (over <= -3.0f)
        return 0.0f;
    if (over >= 3.0f)
        return slope * over;
    return slope * (over + 3.0f) * (over + 3.0f) / 12.0f;
}

float smoothingCoefficient(float milliseconds, double sampleRate)
{
    return static_cast<float>(std::exp(-1.0 / (static_cast<double>(milliseconds) * 0.001 * sampleRate)));
}
} // namespace

Compressor::Compressor(const Compressor& other)
    : sampleRate(other.sampleRate),
      settings(other.settings),
      attackCoef(other.attackCoef),
      releaseCoef(other.releaseCoef),
      envelope(other.envelope),
      gainReduction(other.getGainReduction())
{
}

Compressor& Compressor::operator=(const Compressor& other)
{
    sampleRate = other.sampleRate;
    settings = other.settings;
    attackCoef = other.attackCoef;
    releaseCoef = other.releaseCoef;
    envelope = other.envelope;
    gainReduction.store(other.getGainReduction(), std::memory_order_relaxed);
    return *this;
}

void Compressor::prepare(double newSampleRate)
{
    sampleRate = usableSampleRate(newSampleRate);
    makeCoefficients();
    reset();
}

void Compressor::setSettings(const CompSettings& newSettings)
{
    const CompSettings usable = newSettings.clamped();
    if (usable == settings && attackCoef != 0.0f)
        return;
    settings = usable;
    makeCoefficients();
}

void Compressor::reset()
{
    envelope = 0.0f;
    gainReduction.store(0.0f, std::memory_order_relaxed);
}

void Compressor::makeCoefficients()
{
    attackCoef = smoothingCoefficient(std::max(settings.attack, 0.1f), sampleRate);
    releaseCoef = smoothingCoefficient(std::max(settings.release, 1.0f), sampleRate);
}

bool Compressor::isOff() const
{
    return settings.threshold > offAboveDb;
}

float Compressor::gainReductionDb(const CompSettings& settings, float levelDb)
{
    if (settings.threshold > offAboveDb)
        return 0.0f;
    return reductionFor(levelDb - settings.threshold, slopeOf(settings.ratio));
}

void Compressor::process(float* left, float* right, int frames)
{
    if (isOff())
    {
        reset();
        return;
    }
    if (left == nullptr)
        return;
    const juce::ScopedNoDenormals noDenormals;
    const float threshold = settings.threshold;
    const float slope = slopeOf(settings.ratio);
    const float makeupDb = settings.autoMakeupDb() + settings.makeup;
    float largest = 0.0f;
    // A level below this one is more than 3 dB under the threshold for certain (a hundredth
    // of a dB to spare for rounding): no reduction, and no logarithm needed to know it.
    const auto belowKnee = static_cast<float>(std::pow(10.0, (static_cast<double>(threshold) - 3.01) / 20.0));
    // The gain changes only with the envelope; a steady envelope keeps the last one.
    float gainEnvelope = std::numeric_limits<float>::quiet_NaN();
    float gain = 1.0f;

    for (int i = 0; i < frames; ++i)
    {
        const float level = right != nullptr ? std::max(std::abs(left[i]), std::abs(right[i])) : std::abs(left[i]);
        // Written so that a NaN sample reads as silence and never reaches the envelope.
        float target = 0.0f;
        if (! (level < belowKnee))
        {
            const float levelDb = level > silentLevel ? 20.0f * std::log10(level) : silentDb;
            target = reductionFor(levelDb - threshold, slope);
        }
        const float k = target > envelope ? attackCoef : releaseCoef;
        envelope = (envelope - target) * k + target;
        if (envelope != gainEnvelope)
        {
            gain = std::pow(10.0f, (makeupDb - envelope) / 20.0f);
            gainEnvelope = envelope;
        }
        left[i] *= gain;
        if (right != nullptr)
            right[i] *= gain;
        largest = std::max(largest, envelope);
    }
    gainReduction.store(largest, std::memory_order_relaxed);
}
} // namespace wendloft
