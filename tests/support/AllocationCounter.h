#pragma once

// Counts heap allocations made through operator new/delete by the calling thread while a
// ScopedAllocationCounter is alive, and can make allocations fail on purpose.
// Every test program links this (it replaces the global operator new and delete), so tests
// use it instead of replacing operator new themselves.

#include <cstddef>

namespace wendloft::test
{
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();
    ScopedAllocationCounter(const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator=(const ScopedAllocationCounter&) = delete;

    // Allocations and frees made by this thread since the counter was made.
    std::size_t allocations() const;
    std::size_t frees() const;
};

// While alive, makes the calling thread's allocations fail after `allowed` more succeed:
// nothrow forms return nullptr, the others throw std::bad_alloc.
class ScopedAllocationFailure
{
public:
    explicit ScopedAllocationFailure(std::size_t allowed);
    ~ScopedAllocationFailure();
    ScopedAllocationFailure(const ScopedAllocationFailure&) = delete;
    ScopedAllocationFailure& operator=(const ScopedAllocationFailure&) = delete;
};
} // namespace wendloft::test
