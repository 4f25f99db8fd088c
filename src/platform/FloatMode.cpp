#include "platform/FloatMode.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#else
#include <cfenv>
#endif

namespace wendloft::platform
{
#if defined(__x86_64__) || defined(__i386__)
// The SSE control and status register holds every mode that float and double arithmetic
// uses here; its exception flags are cleared so a stale flag does not travel along.
uint64_t currentFloatMode() noexcept
{
    return _mm_getcsr() & ~0x3fu;
}

void applyFloatMode(uint64_t mode) noexcept
{
    _mm_setcsr(static_cast<unsigned>(mode));
}
#else
// Elsewhere only the rounding mode travels (the program is built for x86-64).
uint64_t currentFloatMode() noexcept
{
    return static_cast<uint64_t>(std::fegetround());
}

void applyFloatMode(uint64_t mode) noexcept
{
    std::fesetround(static_cast<int>(mode));
}
#endif
} // namespace wendloft::platform
