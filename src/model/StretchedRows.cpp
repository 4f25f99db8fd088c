/*
 * Keeps up to tableCount widened polyphase tables in memory reserved by prepare. tableFor returns
 * a kept table when its stretch matches exactly, and otherwise rebuilds the least recently used
 * place in place. A running use counter orders the places, and prepare must run before tableFor.
 */
#include "model/StretchedRows.h"

#include <algorithm>

namespace wendloft
{
void StretchedRows::prepare(const PolyphaseFilter& slowingFilter, double widestStretch)
{
    filter = &slowingFilter;
    widest = std::max(1.0, widestStretch);
    // Each place is sized for phases + 1 rows of the widest stretch's taps.
    const auto size = static_cast<size_t>((phases + 1) * 2 * filter->stretchedHalfTaps(widest));
    for (auto& place : places)
    {
        place.table = {};
        place.lastUse = 0;
        place.memory = std::make_unique_for_overwrite<float[]>(size);
    }
    uses = 0;
}

const StretchedRows::Table& StretchedRows::tableFor(double stretch)
{
    // Clamping before the lookup makes every stretch outside the range share the table at its
    // edge.
    stretch = std::clamp(stretch, 1.0, widest);
    ++uses;
    for (auto& place : places)
        if (place.table.stretch == stretch)
        {
            place.lastUse = uses;
            return place.table;
        }
    // Places never used have lastUse 0 and go first; on a tie min_element picks the earliest.
    auto& oldest = *std::min_element(places.begin(), places.end(),
                                     [](const Place& a, const Place& b) { return a.lastUse < b.lastUse; });
    make(oldest, stretch);
    oldest.lastUse = uses;
    return oldest.table;
}

void StretchedRows::make(Place& place, double stretch)
{
    const int half = filter->stretchedHalfTaps(stretch);
    float* rows = place.memory.get();
    // p runs up to phases inclusive, giving the extra row that blending between neighbouring rows
    // reaches.
    for (int64_t p = 0; p <= phases; ++p)
        filter->stretchedRow(static_cast<double>(p) / static_cast<double>(phases), stretch, rows + p * 2 * half);
    place.table = { stretch, half, rows };
}
} // namespace wendloft
