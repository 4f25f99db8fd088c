#pragma once

#include <atomic>

namespace wendloft
{
// Block measurements shared by the meters of playback and recording.

// The largest absolute sample of a block.
float largestMagnitude(const float* samples, int frames);

// The sum of the squared samples of a block, added up in double precision.
float sumOfSquares(const float* samples, int frames);

// Raises a peak meter to value unless a reader or another block already left it higher.
void raisePeak(std::atomic<float>& peak, float value);
} // namespace wendloft
