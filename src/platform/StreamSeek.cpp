/*
 * Turns a C-style seek (offset plus whence) into an absolute position on a JUCE stream, checks it,
 * and moves the stream there.
 */
#include "platform/StreamSeek.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace wendloft::platform
{
juce::int64 seekStream(juce::InputStream& stream, juce::int64 offset, int whence)
{
    juce::int64 base = 0;
    if (whence == SEEK_CUR)
        base = stream.getPosition();
    else if (whence == SEEK_END)
        base = stream.getTotalLength();
    else if (whence != SEEK_SET)
        return -1;
    // Only a positive offset can overflow, since base is never negative here; a negative offset
    // that goes past the start, such as base 10 with offset -20, is caught below.
    if (base < 0 || base > std::numeric_limits<juce::int64>::max() - std::max<juce::int64>(offset, 0))
        return -1;
    const juce::int64 target = base + offset;
    if (target < 0 || ! stream.setPosition(target))
        return -1;
    return target;
}
} // namespace wendloft::platform
