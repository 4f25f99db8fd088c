#pragma once

#include "model/PolyphaseFilter.h"
#include "model/StretchedRows.h"

#include <cstdint>

namespace wendloft
{
// Resamples a stereo stream at any ratio through a PolyphaseFilter, for the audio thread: it
// never allocates, locks or frees, and its output does not depend on how the stream is cut
// into blocks.
//
// The stream is read `latency` frames ahead of the output: after `reset` the first output
// frame sits at input frame -latency, frame j at -latency + j x ratio, and the input before
// frame 0 counts as silence. The caller keeps the input in one buffer per channel with the
// `historyFrames` frames it already handed over in front of the first new one and room for
// `padFrames` more after the last; `process` reads nothing outside that.
//
// A ratio of exactly 1 passes the input through unchanged (after the look-ahead). Other
// ratios up to 1 read the table's rows: exactly when ratio x phases is whole (44.1 kHz into
// 48 kHz and the other common pairs), blended between neighbouring rows otherwise (any
// speed). Above 1 the kernel is stretched by the ratio, so its stop band starts at the
// output's Nyquist frequency, as far as the look-ahead allows (`widestStretch`); its rows
// come from the StretchedRows of the thread that renders, blended the same way.
class PolyphaseResampler
{
public:
    static constexpr int latency = 100;
    static constexpr int historyFrames = 2 * latency;
    static constexpr int padFrames = latency;

    // The table every ratio up to 1 reads; it has to be one made by forSlowing. Keeps a
    // pointer, not ownership.
    void prepare(const PolyphaseFilter& slowingFilter);
    // Starts a new stream at this ratio (source frames per output frame).
    void reset(double ratio);

    // Makes `frames` output frames per channel from `available` input frames at input[c]
    // (with the history in front and the padding after, both set by the caller) and returns
    // how many input frames the stream is done with: the next call's input starts there. An
    // output that would need frames beyond the padding comes out silent. Ratios above 1 take
    // their kernel from `stretchedRows`, prepared for the same filter.
    int process(const float* const* input, int available, float* const* output, int frames,
                StretchedRows& stretchedRows);

    // The most the kernel is widened by (about 1.8): it must fit the look-ahead. At higher
    // ratios its stop band starts above the output's Nyquist frequency, by ratio / this.
    double widestStretch() const;
    static double widestStretchFor(const PolyphaseFilter& slowingFilter);

private:
    enum class Mode
    {
        passThrough,
        exactRows,
        blendedRows,
        stretched,
    };
    int halfTapsNow(const StretchedRows::Table* table) const;
    void makeFrame(const float* const* input, const StretchedRows::Table* table, float* out);
    void advance();

    const PolyphaseFilter* filter = nullptr;
    Mode mode = Mode::blendedRows;
    double ratio = 1.0;
    int64_t step = 0;      // exact rows: phases advanced per output
    int64_t phase = 0;     // exact rows: position past `frame` in 1 / phases
    double fraction = 0.0; // other modes: position past `frame`
    int64_t frame = -latency;
    double stretch = 1.0;
};
} // namespace wendloft
