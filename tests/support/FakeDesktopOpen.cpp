/*
 * Puts a shell script named xdg-open in a scratch bin folder, puts that folder first on PATH, and
 * exports where the script records its arguments; the destructor restores PATH. received polls for
 * the record, and clear deletes it so the next open is seen fresh.
 */
#include "support/FakeDesktopOpen.h"

#include <sys/stat.h>

#include <cstdlib>

namespace wendloft::test
{
FakeDesktopOpen::FakeDesktopOpen()
{
    const auto fake = bin.getChildFile("xdg-open");
    bin.createDirectory();
    fake.replaceWithText("#!/bin/sh\n"
                         "out=\"$WENDLOFT_FAKE_OPEN_RECORD\"\n"
                         "printf '%s\\n' \"$#\" > \"$out.part\"\n"
                         "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$out.part\"; done\n"
                         "mv \"$out.part\" \"$out\"\n",
                         false, false, "\n");
    // The script runs only when it is executable, and replaceWithText writes an ordinary file.
    chmod(fake.getFullPathName().toRawUTF8(), 0755);
    oldPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    setenv("PATH", (bin.getFullPathName().toStdString() + ":" + oldPath).c_str(), 1);
    setenv("WENDLOFT_FAKE_OPEN_RECORD", record.getFullPathName().toRawUTF8(), 1);
}

FakeDesktopOpen::~FakeDesktopOpen()
{
    setenv("PATH", oldPath.c_str(), 1);
    unsetenv("WENDLOFT_FAKE_OPEN_RECORD");
}

juce::StringArray FakeDesktopOpen::received(int waitMs) const
{
    // Polls every 20 ms, so the default 10000 ms allows up to 500 checks.
    for (int waited = 0; waited < waitMs && ! record.existsAsFile(); waited += 20)
        juce::Thread::sleep(20);
    juce::StringArray lines;
    lines.addLines(record.loadFileAsString());
    lines.removeEmptyStrings(false);
    return lines;
}

void FakeDesktopOpen::clear() const
{
    record.deleteFile();
}
} // namespace wendloft::test
