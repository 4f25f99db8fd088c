#pragma once

// Files whose reads the disk fails part-way, as on a failing disk, a USB stick pulled out or a
// network share that drops: a read(2) of the file that starts in its failing stretch fails with
// EIO, and one that reaches into it delivers the bytes before it. This test program's own
// read(2) stands in front of the system's for that (every other read goes through unchanged).
#include <juce_core/juce_core.h>

#include <limits>

namespace wendloft::test
{
class FailingReads
{
public:
    // Fails reads of the file, or of every file inside the folder (also one made later), from
    // byte `goodBytes` on (up to the file's end, or for `badBytes` bytes: a bad patch of the
    // disk), for as long as this object lives.
    FailingReads(const juce::File& fileOrFolder, juce::int64 goodBytes,
                 juce::int64 badBytes = std::numeric_limits<juce::int64>::max());
    ~FailingReads();

    FailingReads(const FailingReads&) = delete;
    FailingReads& operator=(const FailingReads&) = delete;

private:
    int id;
};

// What the system says of such a read.
inline const juce::String ioErrorText = "Input/output error";
} // namespace wendloft::test
