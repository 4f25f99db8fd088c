#pragma once

#include <juce_core/juce_core.h>

namespace wendloft::platform
{
// The "Resources" folder the build copies beside the running executable: the texts and colour
// files that ship with the program.
juce::File resourcesFolder();
} // namespace wendloft::platform
