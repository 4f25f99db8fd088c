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

// The same peak, to the last bit, without rendering the whole take: where the edit plays the
// take at one steady level the take's min/max overview answers for whole 256-frame groups;
// only the frames where the level moves (fades, the ramps of gain regions, the crossfades
// at joins) are rendered. Quick enough for the message thread on takes of any length whose
// fades are of ordinary length. Allocates; not for the audio thread.
float measurePeakFromOverview(const Take& take, EditState edit, int channel);
} // namespace wendloft
