#pragma once

#include <cstddef>

namespace wendloft::platform
{
// The kernel's large page for ordinary memory: 2 MiB on x86-64 and on arm64 with 4 KiB pages.
inline constexpr std::size_t largePageBytes = std::size_t { 2 } << 20;

// Asks the kernel to back the memory from `start` for `bytes` bytes with large pages as it is
// first touched (transparent huge pages, also in their "madvise" mode): one page fault and one
// clearing per 2 MiB instead of per 4 KiB. Only whole large pages inside the range can get
// one, so start and bytes should be multiples of largePageBytes. A hint: what the memory
// holds and how it is freed stay as they are; false when the kernel turned it down.
bool preferLargePages(void* start, std::size_t bytes) noexcept;

// Has the kernel take and clear the pages of the memory from `start` for `bytes` bytes now,
// writable, as the first write to each would (MADV_POPULATE_WRITE), without writing to the
// memory: another thread may write there at the same time and what it writes stays. Meant
// for a helper thread, so that the thread that writes the memory next finds it resident. The
// range must lie within one allocation. False when the kernel cannot do it (before Linux
// 5.14) or ran out of memory.
bool makeResident(void* start, std::size_t bytes) noexcept;
} // namespace wendloft::platform
