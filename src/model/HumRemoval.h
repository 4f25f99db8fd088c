#pragma once

#include <functional>
#include <optional>
#include <vector>

namespace wendloft
{
class Take;

// Whether a take carries mains hum: 50, 60, or 0 when none stands out.
int findHum(const Take& take);

// The hum stage of clean-up: the analysis of up to 30 two-second windows spread over a take,
// the refinement of the mains frequency in 0.02 Hz steps, and the notch pass that removes the
// hum and its harmonics.
namespace hum
{
// Mono analysis windows of lround(2 x rate) frames (the left channel of a one-channel take,
// the mean of both channels of a two-channel one), each already multiplied by the Hann window.
using Windows = std::vector<std::vector<float>>;

// Asked between pieces of work; false stops the analysis.
using KeepGoing = std::function<bool()>;

Windows analysisWindows(const Take& take);

// How strongly the windows carry hum at mainsHz and its first two harmonics, in dB above the
// neighbouring frequencies: the median over the windows, 0 for a window with too little hum.
std::optional<double> score(const Windows& windows, double sampleRate, double mainsHz, const KeepGoing& keepGoing);

// 50, 60 or 0 from the windows' scores; nullopt when stopped.
std::optional<int> pickMains(const Windows& windows, double sampleRate, const KeepGoing& keepGoing);

// The frequency within 0.4 Hz of base (steps of 0.02 Hz) whose fundamental and first two
// harmonics carry the most power over all windows; nullopt when stopped.
std::optional<double> refine(const Windows& windows, double sampleRate, double base, const KeepGoing& keepGoing);

// Removes hum at f and its harmonics up to `harmonics` (counting the fundamental, stopping
// below 0.45 x rate) from one channel in place. The notches start from rest on every call.
void removeHum(float* samples, int frames, double f, int harmonics, double sampleRate);
} // namespace hum
} // namespace wendloft
