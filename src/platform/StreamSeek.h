#pragma once

#include <juce_core/juce_core.h>

namespace wendloft::platform
{
// The seek that C decoders ask of their callbacks, done on a JUCE stream: moves to `offset`
// from the start, the current position or the end (SEEK_SET, SEEK_CUR, SEEK_END). The new
// position, or -1 for another whence, a target before the start or beyond a 64-bit count, or a
// move the stream refused.
juce::int64 seekStream(juce::InputStream& stream, juce::int64 offset, int whence);
} // namespace wendloft::platform
