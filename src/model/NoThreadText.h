#pragma once

#include <juce_core/juce_core.h>

namespace wendloft
{
// What the user is told when a piece of work gets no thread to run on (the system's limit of
// threads or memory is reached): "Wendloft can't start " + doing + " - your computer is out of
// resources. Close some programs and try again."
juce::String noThreadText(const juce::String& doing);
} // namespace wendloft
