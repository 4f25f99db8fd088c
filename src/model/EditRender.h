#pragma once

#include "model/Edit.h"
#include "model/Take.h"

namespace wendloft
{
// Renders edit frames start .. start + frames - 1 of a take through its edit into `frames`
// samples of each of destinationChannels buffers: the segments in play order, joined with
// short crossfades, times the edit's envelope. A mono take feeds every destination channel;
// a stereo take gives left and right (all further channels get the right one), or their
// average into a single channel. Frames past a growing take's length render as silence.
// Real-time safe: no lock, no allocation.
void renderEdit(const Take& take, const EditState& edit, int64_t start, int frames,
                float* const* destination, int destinationChannels);

// The largest absolute sample of the trimmed edit with its overall gain at 0 dB (fades and
// gain regions count): channel -1 for both channels, 0 for the left, 1 for the right; 0 for
// any other channel. Allocates; not for the audio thread.
float measurePeak(const Take& take, EditState edit, int channel);
} // namespace wendloft
