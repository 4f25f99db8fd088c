#pragma once

#include <juce_core/juce_core.h>

namespace wendloft::ui
{
// Renders one named state of the interface into a PNG at `scale` times its size, with skin
// `skin` current, on a throw-away Session that is not live and keeps its settings in a private
// temporary folder. True when the PNG was written.
bool writeSnapshot(const juce::File& png, float scale, const juce::String& state, int skin);
} // namespace wendloft::ui
