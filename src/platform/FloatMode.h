#pragma once

#include <cstdint>

namespace wendloft::platform
{
// The calling thread's floating-point control state (rounding, flush-to-zero and
// denormals-are-zero): read on one thread and put on another, it makes the same arithmetic
// give the same bits on both.
uint64_t currentFloatMode() noexcept;
void applyFloatMode(uint64_t mode) noexcept;
} // namespace wendloft::platform
