/*
 * Header-only helpers for the effect tests. sine, noise and impulse build fresh sample buffers,
 * tailRms and toDb turn a processed buffer into a level, and allFinite screens for NaN or
 * infinity.
 */
#pragma once

// Small signals and measurements shared by the effect block tests.

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace wendloft::test
{
inline std::vector<float> sine(double frequency, double sampleRate, int frames, float amplitude = 0.5f)
{
    std::vector<float> samples(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        samples[static_cast<size_t>(i)] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency * i / sampleRate));
    return samples;
}

// Deterministic white noise in -amplitude .. amplitude.
inline std::vector<float> noise(int frames, float amplitude = 0.5f, uint32_t seed = 1)
{
    std::vector<float> samples(static_cast<size_t>(frames));
    for (auto& s : samples)
    {
        // Unsigned arithmetic wraps modulo 2^32, so the same seed always yields the same sequence.
        // Tests pass seeds 2 or 7 to get a second, different channel.
        seed = seed * 1664525u + 1013904223u;
        // seed >> 8 keeps 24 bits (0 to 16777215); dividing by 8388608 gives 0 up to just under 2,
        // and subtracting 1 centres it on 0.
        s = amplitude * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    return samples;
}

inline std::vector<float> impulse(int frames, float height = 1.0f)
{
    std::vector<float> samples(static_cast<size_t>(frames), 0.0f);
    // With zero frames the vector is empty and there is no sample to set.
    if (frames > 0)
        samples[0] = height;
    return samples;
}

// RMS over the last `count` samples.
inline double tailRms(const std::vector<float>& samples, int count)
{
    double sum = 0.0;
    // count must be between 1 and samples.size(). Zero divides by zero, and a larger count wraps
    // the unsigned start index.
    for (size_t i = samples.size() - static_cast<size_t>(count); i < samples.size(); ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return std::sqrt(sum / count);
}

inline double toDb(double gain)
{
    // A gain of 1 is 0 dB, 2 is about +6.02 dB and 0.5 is about -6.02 dB.
    return 20.0 * std::log10(gain);
}

inline bool allFinite(const std::vector<float>& samples)
{
    for (float s : samples)
        if (! std::isfinite(s))
            return false;
    return true;
}
} // namespace wendloft::test
