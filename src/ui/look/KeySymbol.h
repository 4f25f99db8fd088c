#pragma once

namespace wendloft::ui
{
// The glyph drawn on a transport key. Any other value draws no glyph.
enum class KeySymbol
{
    record = 0,
    play = 1,
    pause = 2,
    stop = 3,
    rewind = 4,
    fastForward = 5,
    toStart = 6,
    toEnd = 7,
    eject = 8,
    load = 9,
    save = 10
};
} // namespace wendloft::ui
