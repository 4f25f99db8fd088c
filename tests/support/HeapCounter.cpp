/*
 * Counts this thread's heap events by installing AddressSanitizer's malloc and free hooks during
 * static initialization. Without the sanitizer, events falls back to the embedded
 * ScopedAllocationCounter's operator new and delete tallies. Nested counters share one tally
 * through heapDepth, and only the outermost zeroes it.
 */
#include "support/HeapCounter.h"

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
// Part of the sanitizer runtime's allocator interface.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, std::size_t),
                                                        void (*freeHook)(const volatile void*));
#define WENDLOFT_HEAP_HOOKS 1
#else
#define WENDLOFT_HEAP_HOOKS 0
#endif

namespace
{
thread_local int heapDepth = 0;
thread_local std::size_t heapEvents = 0;

#if WENDLOFT_HEAP_HOOKS
void onMalloc(const volatile void*, std::size_t)
{
    if (heapDepth > 0)
        ++heapEvents;
}

void onFree(const volatile void* p)
{
    // Freeing null is not counted, matching release in the operator delete replacements.
    if (heapDepth > 0 && p != nullptr)
        ++heapEvents;
}

const bool hooksInstalled = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
#else
const bool hooksInstalled = false;
#endif
} // namespace

namespace wendloft::test
{
ScopedHeapCounter::ScopedHeapCounter()
{
    if (heapDepth++ == 0)
        heapEvents = 0;
}

ScopedHeapCounter::~ScopedHeapCounter() { --heapDepth; }

std::size_t ScopedHeapCounter::events() const
{
    if (hooksInstalled)
        return heapEvents;
    return operatorNew.allocations() + operatorNew.frees();
}

bool ScopedHeapCounter::seesCHeap() { return hooksInstalled; }
} // namespace wendloft::test
