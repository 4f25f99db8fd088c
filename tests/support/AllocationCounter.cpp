/*
 * Replaces every global operator new and delete form with versions built on malloc, aligned_alloc
 * and free. These count this thread's allocations and frees while a ScopedAllocationCounter lives,
 * and can refuse them while a ScopedAllocationFailure lives. All the state is thread_local, so
 * other threads neither add to the counts nor meet failures. Counters nest through a depth: only
 * the outermost one zeroes the tallies, and counting stops when the last one goes. Throwing forms
 * turn a null from allocate into std::bad_alloc; nothrow forms hand the null back.
 */
#include "support/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
// Number of live counters on this thread; allocations and frees are counted only while it is above
// zero.
thread_local int countingDepth = 0;
thread_local std::size_t allocationCount = 0;
thread_local std::size_t freeCount = 0;
thread_local bool failing = false;
thread_local std::size_t allowedBeforeFailure = 0;

bool shouldFail()
{
    if (! failing)
        return false;
    // With an allowance of 2, the first two calls step it to 1 and then 0 and succeed, and every
    // later call fails until the failure scope ends.
    if (allowedBeforeFailure == 0)
        return true;
    --allowedBeforeFailure;
    return false;
}

void* allocate(std::size_t size, std::size_t alignment)
{
    // Counted before the failure check, so a refused attempt still shows up in allocations().
    if (countingDepth > 0)
        ++allocationCount;
    if (shouldFail())
        return nullptr;
    // malloc(0) may return null, which would read as a failure and throw.
    if (size == 0)
        size = 1;
    // aligned_alloc wants a size that is a multiple of the alignment: 10 bytes at alignment 64
    // round up to (10 + 63) / 64 * 64 = 64.
    if (alignment > alignof(std::max_align_t))
        return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    return std::malloc(size);
}

void release(void* p)
{
    if (p == nullptr)
        return;
    if (countingDepth > 0)
        ++freeCount;
    std::free(p);
}

void* allocateOrThrow(std::size_t size, std::size_t alignment)
{
    if (void* p = allocate(size, alignment))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t size) { return allocateOrThrow(size, alignof(std::max_align_t)); }
void* operator new[](std::size_t size) { return allocateOrThrow(size, alignof(std::max_align_t)); }
void* operator new(std::size_t size, std::align_val_t a) { return allocateOrThrow(size, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocateOrThrow(size, static_cast<std::size_t>(a)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, alignof(std::max_align_t)); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, alignof(std::max_align_t)); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return allocate(size, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return allocate(size, static_cast<std::size_t>(a)); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }

namespace wendloft::test
{
ScopedAllocationCounter::ScopedAllocationCounter()
{
    // Only the outermost counter zeroes the shared tallies, so an inner counter reports counts
    // since the outer one began.
    if (countingDepth++ == 0)
        allocationCount = freeCount = 0;
}
ScopedAllocationCounter::~ScopedAllocationCounter() { --countingDepth; }
std::size_t ScopedAllocationCounter::allocations() const { return allocationCount; }
std::size_t ScopedAllocationCounter::frees() const { return freeCount; }

ScopedAllocationFailure::ScopedAllocationFailure(std::size_t allowed)
{
    failing = true;
    allowedBeforeFailure = allowed;
}
ScopedAllocationFailure::~ScopedAllocationFailure() { failing = false; }
} // namespace wendloft::test
