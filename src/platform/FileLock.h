#pragma once

#include "platform/FileDescriptor.h"

#include <juce_core/juce_core.h>

namespace wendloft::platform
{
// An exclusive lock that every process (and every holder in this process) taking the same
// lock file waits for: flock(2) on a small file of its own, made when missing and never
// removed, so the lock ends with its holder even when the holder dies. A lock file that is
// not a regular file (a link, a pipe, a device) is never opened for the lock.
class FileLock
{
public:
    // Waits up to timeoutMs milliseconds for the lock.
    FileLock(const juce::File& lockFile, int timeoutMs);

    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool isLocked() const { return descriptor.valid(); }
    // Why the lock was not taken: ETIMEDOUT when another holder kept it past the wait, ENOLCK
    // when the lock file is not a regular file, else the errno of opening (or making) the lock
    // file or of locking it. 0 when locked.
    int whyNotLocked() const { return failure; }

private:
    // Closing it releases the lock.
    FileDescriptor descriptor;
    int failure = 0;
};
} // namespace wendloft::platform
