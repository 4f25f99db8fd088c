#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <thread>

namespace wendloft::test
{
// A named pipe made in a file's place, for tests of code that must never open one: opening a
// pipe to read it blocks until something writes. After a grace period a helper thread keeps
// opening the pipe's writing end, which lets a reader that did open it go on (with nothing to
// read) instead of holding the test for ever; `wasOpened` tells whether that ever happened.
class NamedPipe
{
public:
    explicit NamedPipe(const juce::File& place, int graceMs = 2000);
    ~NamedPipe();
    NamedPipe(const NamedPipe&) = delete;
    NamedPipe& operator=(const NamedPipe&) = delete;

    bool made() const { return madeOk; }
    bool wasOpened() const { return opened.load(); }

    const juce::File file;

private:
    void freeReaders(int graceMs);

    bool madeOk = false;
    std::atomic<bool> opened { false };
    std::atomic<bool> done { false };
    std::thread helper;
};
} // namespace wendloft::test
