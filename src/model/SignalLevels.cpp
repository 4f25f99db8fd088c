/*
 * Measures blocks of float samples for the level meters: the peak magnitude from one min/max scan,
 * the energy as a sum of squares, and a lock-free raise of a shared peak value.
 */
#include "model/SignalLevels.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace wendloft
{
float largestMagnitude(const float* samples, int frames)
{
    const auto range = juce::FloatVectorOperations::findMinAndMax(samples, frames);
    return std::max(std::abs(range.getStart()), std::abs(range.getEnd()));
}

float sumOfSquares(const float* samples, int frames)
{
    double sum = 0.0;
    for (int i = 0; i < frames; ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return static_cast<float>(sum);
}

void raisePeak(std::atomic<float>& peak, float value)
{
    float seen = peak.load(std::memory_order_relaxed);
    // On failure compare_exchange_weak reloads seen, so the loop retries until the stored peak is
    // at least value; a spurious failure just retries.
    while (value > seen && ! peak.compare_exchange_weak(seen, value, std::memory_order_relaxed))
    {
    }
}
} // namespace wendloft
