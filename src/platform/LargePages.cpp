#include "platform/LargePages.h"

#include <sys/mman.h>

#include <cstdint>

namespace wendloft::platform
{
namespace
{
#ifdef MADV_POPULATE_WRITE
constexpr int populateWrite = MADV_POPULATE_WRITE;
#else
constexpr int populateWrite = 23; // the same request on kernels newer than these headers
#endif
constexpr std::uintptr_t smallPageBytes = 4096;
} // namespace

bool preferLargePages(void* start, std::size_t bytes) noexcept
{
#ifdef MADV_HUGEPAGE
    return ::madvise(start, bytes, MADV_HUGEPAGE) == 0;
#else
    (void) start;
    (void) bytes;
    return false;
#endif
}

bool makeResident(void* start, std::size_t bytes) noexcept
{
    if (bytes == 0)
        return true;
    // madvise works on whole pages: widen the range to the pages it touches.
    const auto first = reinterpret_cast<std::uintptr_t>(start) & ~(smallPageBytes - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(start) + bytes;
    return ::madvise(reinterpret_cast<void*>(first), end - first, populateWrite) == 0;
}
} // namespace wendloft::platform
