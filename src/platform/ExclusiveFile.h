#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace wendloft::platform
{
// Creates a new file that did not exist before (never replacing one); returns its open
// descriptor, or -errno.
int createExclusiveFile(const std::string& path);

// A seekable output stream over a descriptor of its own. It writes straight through, so a
// failing write (a full disk, a removed drive) fails for exactly the data it concerns and a
// WAV writer never counts audio that did not reach the file; the first error is kept.
class DescriptorOutputStream final : public juce::OutputStream
{
public:
    explicit DescriptorOutputStream(int descriptor);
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
    void note(int error);

    int fd;
    juce::int64 position = 0;
    int firstError = 0;
};
} // namespace wendloft::platform
