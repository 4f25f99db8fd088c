#pragma once

#include <juce_core/juce_core.h>

namespace wendloft::platform
{
// Opens a folder, a file or a web page with the desktop's own program: runs `xdg-open` with the
// target as its one argument (no shell, so no character of the target is ever interpreted).
// Only "https://" and "http://" addresses (the scheme in any letter case, handed over in lower
// case) and existing local files and folders (absolute paths) are handed over; anything else
// is refused. Returns whether xdg-open was started; it
// runs on by itself and is never waited for.
bool openWithDesktop(const juce::String& target);
bool openWithDesktop(const juce::File& fileOrFolder);

// Whether openWithDesktop would hand this target over.
bool isLaunchableTarget(const juce::String& target);
} // namespace wendloft::platform
