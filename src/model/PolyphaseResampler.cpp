/*
 * Turns a stereo input stream into output frames at a set ratio of input frames per output frame,
 * reading the input through a polyphase kernel. `reset` picks one of four modes from the ratio and
 * the prepared filter, and clears the read position. That position is kept either as a whole frame
 * plus a phase counter or as a whole frame plus a fraction. `process` runs `makeFrame` and then
 * `advance` once per output frame, reading rows of the table for that mode. It then moves the
 * position back by the number of input frames consumed, so the next block carries on from the same
 * place.
 */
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

double PolyphaseResampler::widestStretchFor(const PolyphaseFilter& slowingFilter)
{
    // The stretched kernel reaches half its width times the stretch on either side of `frame`, so
    // this caps the stretch to keep that reach within the look-ahead, less two frames.
    return (latency - 2) / slowingFilter.getHalfWidth();
}

double PolyphaseResampler::widestStretch() const
{
    return filter == nullptr ? 1.0 : widestStretchFor(*filter);
}

void PolyphaseResampler::reset(double newRatio)
{
    // NaN, infinite, zero or negative ratios fall back to 1, which means pass-through.
    ratio = std::isfinite(newRatio) && newRatio > 0.0 ? newRatio : 1.0;
    frame = -latency;
    phase = 0;
    fraction = 0.0;
    stretch = 1.0;
    if (ratio == 1.0)
    {
        mode = Mode::passThrough;
        return;
    }
    if (filter == nullptr || ratio > 1.0)
    {
        mode = Mode::stretched;
        stretch = std::min(ratio, widestStretch());
        return;
    }
    const double steps = ratio * static_cast<double>(filter->getPhases());
    const double whole = std::round(steps);
    // Exact rows apply when ratio × phases is a whole number. For instance, 0.91875 × 160 phases
    // gives 147, so every output moves exactly 147 phases.
    if (whole >= 1.0 && std::abs(steps - whole) < 1e-9)
    {
        mode = Mode::exactRows;
        step = static_cast<int64_t>(whole);
        return;
    }
    mode = Mode::blendedRows;
}

// How far the kernel reaches on either side of `frame`; without a filter the nearest frame
// is taken as it is.
int PolyphaseResampler::halfTapsNow(const StretchedRows::Table* table) const
{
    if (mode == Mode::passThrough || filter == nullptr)
        return 0;
    return table != nullptr ? table->halfTaps : filter->getHalfTaps();
}

// One output frame of both channels at the current position.
void PolyphaseResampler::makeFrame(const float* const* input, const StretchedRows::Table* table, float* out)
{
    if (mode == Mode::passThrough || filter == nullptr)
    {
        out[0] = input[0][frame];
        out[1] = input[1][frame];
        return;
    }
    const int half = halfTapsNow(table);
    // The kernel covers frames frame - half + 1 through frame + half, which is 2 × half taps.
    const auto first = static_cast<int>(frame) - half + 1;
    const float* left = input[0] + first;
    const float* right = input[1] + first;
    if (mode == Mode::exactRows)
    {
        PolyphaseFilter::dotPair(left, right, filter->row(phase), 2 * half, out);
        return;
    }
    const int64_t phases = table != nullptr ? StretchedRows::phases : filter->getPhases();
    const double position = fraction * static_cast<double>(phases);
    // Clamping p keeps p + 1 a valid row when rounding pushes the position up to `phases`. For
    // example, a fraction of 0.25 with 160 phases gives row 40 with a weight of 0.
    const auto p = std::min(static_cast<int64_t>(position), phases - 1);
    const auto weight = static_cast<float>(position - static_cast<double>(p));
    const float* lower = table != nullptr ? table->row(p) : filter->row(p);
    if (table != nullptr && weight == 0.0f)
    {
        PolyphaseFilter::dotPair(left, right, lower, 2 * half, out); // right on a row: no blend
        return;
    }
    PolyphaseFilter::blendedDotPair(left, right, lower, lower + 2 * half, weight, 2 * half, out);
}

void PolyphaseResampler::advance()
{
    if (mode == Mode::exactRows)
    {
        const auto phases = filter->getPhases();
        phase += step;
        // Carries whole frames out of the phase. For example, with 160 phases and a step of 147, a
        // phase of 100 becomes 247, which moves one frame forward and leaves a phase of 87.
        frame += phase / phases;
        phase %= phases;
        return;
    }
    fraction += ratio;
    const double whole = std::floor(fraction);
    frame += static_cast<int64_t>(whole);
    fraction -= whole;
}

int PolyphaseResampler::process(const float* const* input, int available, float* const* output, int frames,
                                StretchedRows& stretchedRows)
{
    const StretchedRows::Table* table = nullptr;
    if (mode == Mode::stretched && filter != nullptr)
        table = &stretchedRows.tableFor(stretch);
    const int half = halfTapsNow(table);
    for (int j = 0; j < frames; ++j)
    {
        float out[2] = { 0.0f, 0.0f }; // the input ran out: silence, as fed
        // The highest frame the kernel reads is frame + half, which must lie inside the padding
        // after the input.
        if (frame + half < available + padFrames)
            makeFrame(input, table, out);
        output[0][j] = out[0];
        output[1][j] = out[1];
        advance();
    }
    // Moves `frame` so it counts from the next call's first frame. The `latency` frames behind it
    // stay reachable through the history the caller keeps in front.
    const auto done = static_cast<int>(std::clamp<int64_t>(frame + latency, 0, available));
    frame -= done;
    return done;
}
} // namespace wendloft
