#pragma once

#include <cstdint>

namespace wendloft::clicks
{
// Where one channel buffer of a clean-up window lies: its length, the leading margin, how
// many frames after the margin the window delivers, and the window indices at which the
// take starts and ends (both may lie outside the window).
struct WindowPlace
{
    int frames = 0;
    int margin = 0;
    int delivered = 0;
    int64_t takeStart = 0;
    int64_t takeEnd = 0;
};

// Finds clicks, crackle and dropouts in one channel buffer and replaces each with audio
// predicted from both sides. strength 1 is light, 2 medium, anything else heavy; 0 does
// nothing. Returns the number of repaired clicks whose first flagged frame lies in the
// delivered part, so that a click repaired again in a neighbouring window's margin is
// counted once.
int repairClicks(float* samples, const WindowPlace& place, int strength, double sampleRate);
} // namespace wendloft::clicks
