#pragma once

// Files on a disk or filesystem that lets the program down, as a failing disk, a USB stick
// pulled out or a network share that drops do: a read(2) of a file that starts in its failing
// stretch fails with EIO, and one that reaches into it delivers the bytes before it; or the
// filesystem cannot map files at all (mmap(2) fails with ENODEV, as on some network and FUSE
// mounts). This test program's own read(2) and mmap(2) stand in front of the system's for that;
// every other call goes through unchanged.
#include <juce_core/juce_core.h>

#include <limits>

namespace wendloft::test
{
class FaultyDisk
{
public:
    // Reads fail from byte `goodBytes` on: up to the file's end, or for `badBytes` bytes (a bad
    // patch of the disk).
    struct FailingReads
    {
        juce::int64 goodBytes = 0;
        juce::int64 badBytes = std::numeric_limits<juce::int64>::max();
    };
    // The file's bytes read as they are, but it cannot be mapped.
    struct NoMapping
    {
    };

    // The fault holds for the file, or for every file inside the folder (also one made later),
    // for as long as this object lives.
    FaultyDisk(const juce::File& fileOrFolder, FailingReads reads);
    FaultyDisk(const juce::File& fileOrFolder, NoMapping);
    ~FaultyDisk();

    FaultyDisk(const FaultyDisk&) = delete;
    FaultyDisk& operator=(const FaultyDisk&) = delete;

private:
    int id;
};

// What the system says of a read the disk failed.
inline const juce::String ioErrorText = "Input/output error";
} // namespace wendloft::test
