#include "model/PolyphaseResampler.h"

#include <algorithm>
#include <cmath>

namespace wendloft
{
void PolyphaseResampler::prepare(const PolyphaseFilter& slowingFilter)
{
    filter = &slowingFilter;
    reset(ratio);
}

double PolyphaseResampler::widestStretch() const
{
    return filter == nullptr ? 1.0 : (latency - 2) / filter->getHalfWidth();
}

void PolyphaseResampler::reset(double newRatio)
{
    ratio = std::isfinite(newRatio) && newRatio > 0.0 ? newRatio : 1.0;
    frame = -latency;
    phase = 0;
    fraction = 0.0;
    stretch = 1.0;
    rowFraction = -1.0;
    if (ratio == 1.0)
    {
        mode = Mode::passThrough;
        return;
    }
    if (filter == nullptr || ratio > 1.0)
    {
        mode = Mode::stretched;
        stretch = std::min(ratio, widestStretch());
        const double halfWidth = filter == nullptr ? 1.0 : filter->getHalfWidth();
        stretchedHalfTaps = static_cast<int>(std::ceil(halfWidth * stretch)) + 1;
        return;
    }
    const double steps = ratio * static_cast<double>(filter->getPhases());
    const double whole = std::round(steps);
    if (whole >= 1.0 && std::abs(steps - whole) < 1e-9)
    {
        mode = Mode::exactRows;
        step = static_cast<int64_t>(whole);
        return;
    }
    mode = Mode::blendedRows;
}

// The coefficients of the next output and the first input frame they multiply.
const float* PolyphaseResampler::coefficientsAt(int& first, int& taps)
{
    switch (mode)
    {
        case Mode::exactRows:
        {
            const int half = filter->getHalfTaps();
            first = static_cast<int>(frame) - half + 1;
            taps = 2 * half;
            return filter->row(phase);
        }
        case Mode::blendedRows:
        {
            const int half = filter->getHalfTaps();
            first = static_cast<int>(frame) - half + 1;
            taps = 2 * half;
            const auto phases = filter->getPhases();
            const double position = fraction * static_cast<double>(phases);
            const auto p = std::min(static_cast<int64_t>(position), phases - 1);
            filter->blendRow(p, static_cast<float>(position - static_cast<double>(p)), row.data());
            return row.data();
        }
        case Mode::stretched:
        case Mode::passThrough:
            break;
    }
    first = static_cast<int>(frame) - stretchedHalfTaps + 1;
    taps = 2 * stretchedHalfTaps;
    if (fraction == rowFraction)
        return row.data(); // a whole ratio meets the same position every time
    rowFraction = fraction;
    const double scale = 1.0 / stretch;
    const auto gain = static_cast<float>(scale);
    for (int m = 0; m < taps; ++m)
    {
        const double distance = fraction + static_cast<double>(stretchedHalfTaps - 1 - m);
        row[static_cast<size_t>(m)] = filter == nullptr ? (m == stretchedHalfTaps - 1 ? 1.0f : 0.0f)
                                                        : filter->kernelAt(distance * scale) * gain;
    }
    return row.data();
}

void PolyphaseResampler::advance()
{
    if (mode == Mode::exactRows)
    {
        const auto phases = filter->getPhases();
        phase += step;
        frame += phase / phases;
        phase %= phases;
        return;
    }
    fraction += ratio;
    const double whole = std::floor(fraction);
    frame += static_cast<int64_t>(whole);
    fraction -= whole;
}

int PolyphaseResampler::process(const float* const* input, int available, float* const* output, int frames)
{
    const int half = mode == Mode::passThrough ? 0 : mode == Mode::stretched ? stretchedHalfTaps : filter->getHalfTaps();
    for (int j = 0; j < frames; ++j)
    {
        if (frame + half >= available + padFrames)
        {
            output[0][j] = output[1][j] = 0.0f; // the input ran out: silence, as fed
        }
        else if (mode == Mode::passThrough)
        {
            output[0][j] = input[0][frame];
            output[1][j] = input[1][frame];
        }
        else
        {
            int first = 0;
            int taps = 0;
            const float* coefficients = coefficientsAt(first, taps);
            output[0][j] = PolyphaseFilter::dot(input[0] + first, coefficients, taps);
            output[1][j] = PolyphaseFilter::dot(input[1] + first, coefficients, taps);
        }
        advance();
    }
    const auto done = static_cast<int>(std::clamp<int64_t>(frame + latency, 0, available));
    frame -= done;
    return done;
}
} // namespace wendloft
