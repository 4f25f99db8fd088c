#pragma once

#include <juce_core/juce_core.h>

namespace wendloft
{
// What the user is told when the disk failed a read of a file (a failing disk, a USB stick
// pulled out, a network share that dropped): `what` + " could not be read from the disk: " +
// the system's reason + ".", as in "song.flac could not be read from the disk: Input/output
// error." The file is not blamed for it.
juce::String diskReadText(const juce::String& what, const juce::String& reason);
} // namespace wendloft
