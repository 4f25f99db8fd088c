#pragma once

#include <juce_core/juce_core.h>

namespace wendloft
{
// The folder that holds Wendloft's own data ("Takes", "Colors", "Drag"):
// "Pellinforth/Wendloft" inside the user's data folder. Only builds the path.
juce::File appDataFolder();
} // namespace wendloft
