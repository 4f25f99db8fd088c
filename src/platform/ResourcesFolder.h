#pragma once

#include <juce_core/juce_core.h>

namespace wendloft::platform
{
// The folder of the texts and colour files that ship with the program: the "Resources" folder
// the build copies beside the executable, or, for an installed program (PREFIX/bin/wendloft),
// PREFIX/share/wendloft.
juce::File resourcesFolder();

// The same for a program at `executable`: "Resources" beside it when that folder exists, else
// "../share/wendloft" from the executable's folder when that exists, else "Resources" beside it.
juce::File resourcesFolderFor(const juce::File& executable);
} // namespace wendloft::platform
