#pragma once

#include <cstddef>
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
} // namespace wendloft::test
