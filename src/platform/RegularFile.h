#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace wendloft::platform
{
// True when `file` names a regular file, after following symbolic links. Folders, named
// pipes, sockets and devices are not: opening a pipe or a device to read it can block for
// ever or never reach an end, so anything read from a user's folder is checked with this
// first.
bool isRegularFile(const juce::File& file);

// One state of one file: the same file (device and inode, so not another file renamed into
// its place) with the same size and modification time.
struct FileVersion
{
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;

    bool operator==(const FileVersion&) const = default;
};

// The version of the file `file` names now, after following symbolic links; nothing when it
// cannot be found.
std::optional<FileVersion> fileVersion(const juce::File& file);

// The bytes of a regular file that holds at most maxBytes bytes. Nothing for other kinds of
// file (opened without blocking, so a pipe put in the file's place cannot hang the call),
// a larger file (however much its size said: at most maxBytes + 1 bytes are ever read) or a
// read error. An empty regular file gives an empty block. When `opened` is given, it receives
// the version of the file the call opened (as it stood before reading), whether or not its
// bytes could be read, and nothing when no file was opened.
std::optional<juce::MemoryBlock> readRegularFile(const juce::File& file, std::size_t maxBytes,
                                                 std::optional<FileVersion>* opened = nullptr);
} // namespace wendloft::platform
