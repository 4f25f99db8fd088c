#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>

namespace wendloft::platform
{
// True when `file` names a regular file, after following symbolic links. Folders, named
// pipes, sockets and devices are not: opening a pipe or a device to read it can block for
// ever or never reach an end, so anything read from a user's folder is checked with this
// first.
bool isRegularFile(const juce::File& file);

// The bytes of a regular file that holds at most maxBytes bytes. Nothing for other kinds of
// file (opened without blocking, so a pipe put in the file's place cannot hang the call),
// a larger file (however much its size said: at most maxBytes + 1 bytes are ever read) or a
// read error. An empty regular file gives an empty block.
std::optional<juce::MemoryBlock> readRegularFile(const juce::File& file, std::size_t maxBytes);
} // namespace wendloft::platform
