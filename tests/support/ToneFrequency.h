#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace wendloft::test
{
// The frequency of a steady tone between two frames, from its rising zero crossings
// (placed between samples by linear interpolation); 0 when it has fewer than two.
inline double toneFrequency(const std::vector<float>& x, std::size_t from, std::size_t to, double rate)
{
    double first = -1.0;
    double last = -1.0;
    int crossings = 0;
    for (std::size_t i = from + 1; i < to && i < x.size(); ++i)
    {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            const double at = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0.0)
                first = at;
            else
                ++crossings;
            last = at;
        }
    }
    return crossings > 0 ? rate * crossings / (last - first) : 0.0;
}

// The amplitude of the sine at `frequency` between two frames, through a Hann window, so
// tones a few tens of hertz away barely count: it tells one voice's tone in a mix of many.
inline double toneLevel(const std::vector<float>& x, std::size_t from, std::size_t to, double frequency, double rate)
{
    double re = 0.0;
    double im = 0.0;
    double weights = 0.0;
    const double n = static_cast<double>(to - from);
    for (std::size_t i = from; i < to && i < x.size(); ++i)
    {
        const double k = static_cast<double>(i - from);
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * k / n);
        const double phase = 2.0 * std::numbers::pi * frequency * k / rate;
        re += w * x[i] * std::cos(phase);
        im -= w * x[i] * std::sin(phase);
        weights += w;
    }
    return weights > 0.0 ? 2.0 * std::sqrt(re * re + im * im) / weights : 0.0;
}

// The root mean square of the samples from `from` up to `to` (the end when `to` is 0).
inline double rms(const std::vector<float>& x, std::size_t from = 0, std::size_t to = 0)
{
    if (to == 0)
        to = x.size();
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

// A level in decibels; silence reads -400 dB rather than minus infinity.
inline double decibels(double value)
{
    return 20.0 * std::log10(std::max(value, 1e-20));
}
} // namespace wendloft::test
