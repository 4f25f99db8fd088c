#include "model/Compressor.h"

#include "model/Biquad.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <cmath>
#include <limits>

namespace wendloft
{
namespace
{
constexpr float offAboveDb = -0.05f;
constexpr float silentLevel = 0.000001f;
constexpr float silentDb = -120.0f;
constexpr int chunkFrames = 256;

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

using Floats = float __attribute__((vector_size(32)));
using Words = uint32_t __attribute__((vector_size(32)));
using Ints = int32_t __attribute__((vector_size(32)));
constexpr int lanes = 8;

// Natural logarithm and exponential of eight floats at once, to within a few units in the
// last place (relative error below 3e-7). The logarithm takes finite positive numbers; the
// exponential arguments of -80 .. 80.
[[gnu::always_inline]] inline void naturalLog(const Floats& x, Floats& result) noexcept
{
    // x = m * 2^e with m in [sqrt(1/2), sqrt(2)).
    const Words shifted = (Words)(x) + (0x3f800000u - 0x3f3504f3u);
    const Floats e = __builtin_convertvector((Ints)(shifted >> 23) - 127, Floats);
    const Floats t = (Floats)((shifted & 0x007fffffu) + 0x3f3504f3u) - 1.0f;
    const Floats t2 = t * t;
    Floats p = 7.0376836292e-2f * t - 1.1514610310e-1f;
    p = p * t + 1.1676998740e-1f;
    p = p * t - 1.2420140846e-1f;
    p = p * t + 1.4249322787e-1f;
    p = p * t - 1.6668057665e-1f;
    p = p * t + 2.0000714765e-1f;
    p = p * t - 2.4999993993e-1f;
    p = p * t + 3.3333331174e-1f;
    const Floats tail = t * t2 * p - 0.5f * t2;
    result = e * 0.693359375f + ((t + tail) + e * -2.12194440e-4f);
}

[[gnu::always_inline]] inline void exponential(const Floats& x, Floats& result) noexcept
{
    constexpr float roundingShift = 12582912.0f; // 1.5 x 2^23: adding it rounds to whole
    const Floats shifted = x * 1.44269504089f + roundingShift;
    const Floats n = shifted - roundingShift;
    const Floats r = (x - n * 0.693359375f) - n * -2.12194440e-4f;
    Floats p = 1.9875691500e-4f * r + 1.3981999507e-3f;
    p = p * r + 8.3334519073e-3f;
    p = p * r + 4.1665795894e-2f;
    p = p * r + 1.6666665459e-1f;
    p = p * r + 5.0000001201e-1f;
    const Floats e = (r * r) * p + r + 1.0f;
    const Words scale = ((Words)(shifted) - std::bit_cast<uint32_t>(roundingShift) + 127u) << 23;
    result = e * (Floats)(scale);
}

constexpr float dbPerNeper = 8.68588963807f;    // 20 / ln 10
constexpr float nepersPerDb = 0.115129254650f; // ln 10 / 20

// Each frame's level: the larger magnitude of its two channels, or the one channel's.
void levelsOf(const float* left, const float* right, float* levels, int frames) noexcept
{
    if (right == nullptr)
    {
        for (int i = 0; i < frames; ++i)
            levels[i] = std::abs(left[i]);
        return;
    }
    for (int i = 0; i < frames; ++i)
        levels[i] = std::max(std::abs(left[i]), std::abs(right[i]));
}

// The reduction each level asks for (`reductionFor` of the level in dB), in place, eight at
// a time over `frames` rounded up to whole eights; none below the knee. Written so that a
// NaN or infinite sample reads as silence and never reaches the envelope.
__attribute__((target_clones("avx2", "default"))) void targetsFor(float* levels, int frames, float threshold, float slope,
                                                                   float belowKnee) noexcept
{
    for (int i = 0; i < frames; i += lanes)
    {
        Floats level;
        std::memcpy(&level, levels + i, sizeof(level));
        const auto audible = (level > silentLevel) & (level <= std::numeric_limits<float>::max());
        Floats logarithm;
        naturalLog(audible ? level : 1.0f, logarithm);
        const Floats over = (audible ? logarithm * dbPerNeper : silentDb) - threshold;
        const Floats knee = slope * (over + 3.0f) * (over + 3.0f) / 12.0f;
        const Floats reduction = over >= 3.0f ? slope * over : knee;
        const Floats target = (level < belowKnee) | (over <= -3.0f) ? 0.0f : reduction;
        std::memcpy(levels + i, &target, sizeof(target));
    }
}

// The gain of each frame from its envelope (in dB of reduction), in place, eight at a time
// over `frames` rounded up to whole eights.
__attribute__((target_clones("avx2", "default"))) void gainsFor(float* envelopes, int frames, float makeupDb) noexcept
{
    for (int i = 0; i < frames; i += lanes)
    {
        Floats envelope;
        std::memcpy(&envelope, envelopes + i, sizeof(envelope));
        const Floats wanted = makeupDb - envelope;
        const Floats low = wanted > -600.0f ? wanted : -600.0f; // also where the envelope is NaN
        Floats gain;
        exponential((low < 600.0f ? low : 600.0f) * nepersPerDb, gain);
        std::memcpy(envelopes + i, &gain, sizeof(gain));
    }
}

void applyGains(float* samples, const float* gains, int frames) noexcept
{
    for (int i = 0; i < frames; ++i)
        samples[i] *= gains[i];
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

// Turns each frame's target reduction into the envelope that follows it, in place, and
// returns the largest envelope.
float Compressor::follow(float* targets, int frames)
{
    float env = envelope;
    float largest = 0.0f;
    for (int i = 0; i < frames; ++i)
    {
        const float target = targets[i];
        const float k = target > env ? attackCoef : releaseCoef;
        env = (env - target) * k + target;
        targets[i] = env;
        largest = std::max(largest, env);
    }
    envelope = env;
    return largest;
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
    // A level below this one is more than 3 dB under the threshold for certain (a hundredth
    // of a dB to spare for rounding): no reduction, and no logarithm needed to know it.
    const auto belowKnee = static_cast<float>(std::pow(10.0, (static_cast<double>(threshold) - 3.01) / 20.0));
    std::array<float, chunkFrames> work;
    float largest = 0.0f;
    for (int done = 0; done < frames; done += chunkFrames)
    {
        const int count = std::min(chunkFrames, frames - done);
        float* chunkLeft = left + done;
        float* chunkRight = right != nullptr ? right + done : nullptr;
        levelsOf(chunkLeft, chunkRight, work.data(), count);
        std::fill(work.begin() + count, work.begin() + (count + lanes - 1) / lanes * lanes, 0.0f);
        targetsFor(work.data(), count, threshold, slope, belowKnee);
        largest = std::max(largest, follow(work.data(), count));
        gainsFor(work.data(), count, makeupDb);
        applyGains(chunkLeft, work.data(), count);
        if (chunkRight != nullptr)
            applyGains(chunkRight, work.data(), count);
    }
    gainReduction.store(largest, std::memory_order_relaxed);
}
} // namespace wendloft
