#pragma once

// Watches what a real-time thread does: while a RealtimeSection is alive on a thread, every
// heap allocation and free (malloc and friends, operator new and delete) and every mutex
// or read-write lock that thread takes or tries is counted.
//
// Heap calls are seen through the sanitizer allocator's hooks in sanitizer builds and by
// replacing malloc and friends otherwise; lock calls by replacing the pthread entry points
// in this program (the real ones are found with dlsym(RTLD_NEXT)). Only this test program
// carries these replacements.

#include <cstddef>

namespace wendloft::test
{
class RealtimeSection
{
public:
    RealtimeSection();
    ~RealtimeSection();
    RealtimeSection(const RealtimeSection&) = delete;
    RealtimeSection& operator=(const RealtimeSection&) = delete;
};

struct RealtimeViolations
{
    std::size_t heapCalls = 0;
    std::size_t lockCalls = 0;
};

// Totals over every RealtimeSection of every thread since the program started.
RealtimeViolations realtimeViolations();
} // namespace wendloft::test
