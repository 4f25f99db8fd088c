#pragma once

// Samples that are not numbers, for tests of what a processor does when one reaches it.

#include <limits>

namespace wendloft::test
{
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();
} // namespace wendloft::test
