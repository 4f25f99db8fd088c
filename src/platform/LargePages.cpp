#include "platform/LargePages.h"

#include <sys/mman.h>

namespace wendloft::platform
{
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
} // namespace wendloft::platform
