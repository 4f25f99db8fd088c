#pragma once

namespace wendloft::platform
{
// Where threads run. A thread woken from a real-time priority is put on the processor it last
// ran on, even when a thread of normal priority is busy there, which it then pushes aside
// until it sleeps again: a helper thread can use these to step off the processor of the
// thread it helps.

// The processor the calling thread runs on now (-1 when unknown). Never blocks: an audio
// callback may call it.
int currentCpu() noexcept;
// Moves the calling thread to another processor it may run on, leaving it free to run on any
// of them afterwards. A system call: not for a real-time callback.
void moveOffCpu(int cpu) noexcept;
// How many processors the calling thread may run on (its affinity, as `taskset` or a container
// sets it); at least 1.
int usableCpuCount() noexcept;
} // namespace wendloft::platform
