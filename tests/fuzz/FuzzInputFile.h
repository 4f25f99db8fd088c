#pragma once

// Where a fuzz target puts an input for a reader that opens files.
#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

#include <fcntl.h>
#include <unistd.h>

namespace wendloft::fuzz
{
// A file in the working directory (scripts/fuzz gives each target a fresh one of its own),
// named by a path that is the same bytes in every process on every machine. The readers
// compare the path's characters, and libFuzzer mutates with the values it saw compared: a
// path holding a process id, a time or a machine's folder names would make two runs of the
// same inputs differ.
inline juce::File inputFile(const char* extension)
{
    return juce::File(juce::String("/proc/self/cwd/input") + extension);
}

// Writes the input over the file in place. (juce::File::replaceWithData writes a file of a
// random name first, which would bring chance into the run.)
inline bool writeInput(const juce::File& file, const uint8_t* data, size_t size)
{
    const int fd = ::open(file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < size)
    {
        const auto wrote = ::write(fd, data + done, size - done);
        if (wrote <= 0)
            break;
        done += static_cast<size_t>(wrote);
    }
    return ::close(fd) == 0 && done == size;
}
} // namespace wendloft::fuzz
