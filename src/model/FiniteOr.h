#pragma once

#include <cmath>

namespace wendloft
{
// A number read from a file or a caller, or the fallback when it is NaN or infinite.
template <typename Number>
Number finiteOr(Number value, Number fallback)
{
    return std::isfinite(value) ? value : fallback;
}
} // namespace wendloft
