#pragma once

#include "model/PolyphaseFilter.h"

#include <array>
#include <cstdint>
#include <memory>

namespace wendloft
{
// The slowing filter's kernel widened for a resampling ratio above 1, laid out as an
// interpolated polyphase table (phases + 1 rows, neighbouring rows blended for positions
// between them), so that a stream pays for the widened kernel once instead of at every
// output frame.
//
// One set of these serves one rendering thread: it keeps the tables of the last few widenings
// it was asked for (streams at the same speed share one) and makes a table again, in the place
// used longest ago, when another widening comes. The memory is reserved by `prepare`; making a
// table never allocates, locks or frees, so it may happen on the audio thread. It costs about
// as much as resampling a few hundred frames the slow way.
class StretchedRows
{
public:
    static constexpr int64_t phases = 512;
    static constexpr int tableCount = 4;

    struct Table
    {
        double stretch = 0.0; // 0: not made
        int halfTaps = 0;
        const float* rows = nullptr;

        int taps() const { return 2 * halfTaps; }
        const float* row(int64_t p) const { return rows + p * taps(); }
    };

    // Reserves room for tables up to the widest stretch; the memory is only touched by the
    // tables made. Allocates.
    void prepare(const PolyphaseFilter& slowingFilter, double widestStretch);
    // The table for this stretch (at most the widest), made now unless it is kept.
    const Table& tableFor(double stretch);

private:
    struct Place
    {
        Table table;
        uint64_t lastUse = 0;
        std::unique_ptr<float[]> memory;
    };
    void make(Place& place, double stretch);

    const PolyphaseFilter* filter = nullptr;
    double widest = 1.0;
    std::array<Place, tableCount> places;
    uint64_t uses = 0;
};
} // namespace wendloft
