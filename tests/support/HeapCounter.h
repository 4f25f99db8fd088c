#pragma once

// Counts every heap allocation and free the calling thread makes while a ScopedHeapCounter
// is alive, including C allocations (malloc, posix_memalign) made inside system libraries.
// In sanitizer builds (the test build) it uses the sanitizer allocator's hooks; elsewhere it
// falls back to counting operator new and delete only, and says so through `seesCHeap`.

#include "support/AllocationCounter.h"

#include <cstddef>

namespace wendloft::test
{
class ScopedHeapCounter
{
public:
    ScopedHeapCounter();
    ~ScopedHeapCounter();
    ScopedHeapCounter(const ScopedHeapCounter&) = delete;
    ScopedHeapCounter& operator=(const ScopedHeapCounter&) = delete;

    // Allocations plus frees made by this thread since the counter was made.
    std::size_t events() const;
    // Whether C-level allocations are seen too.
    static bool seesCHeap();

private:
    ScopedAllocationCounter operatorNew;
};
} // namespace wendloft::test
