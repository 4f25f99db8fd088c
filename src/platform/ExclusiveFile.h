#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace wendloft::platform
{
// Creates a new file that did not exist before (never replacing one); returns its open
// descriptor, or -errno.
int createExclusiveFile(const std::string& path);

// A buffered, seekable output stream over a descriptor of its own, that remembers the first
// write error (a full disk, a removed drive) instead of losing it. Writes after an error are
// still tried, so a header can be rewritten in place.
class DescriptorOutputStream final : public juce::OutputStream
{
public:
    DescriptorOutputStream(int descriptor, size_t bufferBytes);
    ~DescriptorOutputStream() override;

    void flush() override;
    bool setPosition(juce::int64 position) override;
    juce::int64 getPosition() override;
    bool write(const void* data, size_t bytes) override;

    // Pushes everything written so far to the storage device itself.
    bool syncToDisk();
    // errno of the first failure, 0 while all is well.
    int error() const { return firstError; }

private:
    bool writeOut(const char* data, size_t bytes);
    bool flushBuffer();

    int fd;
    std::vector<char> buffer;
    size_t buffered = 0;
    juce::int64 position = 0;
    int firstError = 0;
};
} // namespace wendloft::platform
