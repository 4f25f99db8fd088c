#pragma once

#include "support/ScratchFolder.h"

#include <juce_core/juce_core.h>

#include <string>

namespace wendloft::test
{
// A stand-in xdg-open first on the PATH for the object's lifetime: it writes the arguments it
// gets (their count, then each on a line of its own) to a record, renamed into place so a
// reader never sees half of it. Opens nothing.
class FakeDesktopOpen
{
public:
    FakeDesktopOpen();
    ~FakeDesktopOpen();
    FakeDesktopOpen(const FakeDesktopOpen&) = delete;
    FakeDesktopOpen& operator=(const FakeDesktopOpen&) = delete;

    // The lines of the record, once it has been written (waiting up to waitMs); empty when
    // nothing was opened by then.
    juce::StringArray received(int waitMs = 10000) const;
    // Forgets what was opened so far.
    void clear() const;

private:
    ScratchFolder scratch;
    const juce::File bin = scratch.file("bin");
    const juce::File record = scratch.file("record.txt");
    std::string oldPath;
};
} // namespace wendloft::test
