#pragma once

#include <juce_core/juce_core.h>
#include <juce_dsp/juce_dsp.h>

#include <functional>
#include <optional>
#include <vector>

namespace wendloft
{
class Take;
}

// The hiss stage of clean-up: learn the spectrum of the steady background noise from a
// selected stretch or from the quietest parts of a take, then subtract it frame by frame in
// the frequency domain with a floor set by the chosen reduction.
namespace wendloft::hiss
{
constexpr int fftOrder = 11;
constexpr int frameSize = 1 << fftOrder;  // 2048
constexpr int bins = frameSize / 2 + 1;   // 1025
constexpr int hop = frameSize / 4;        // 512

// A 2048-point real transform pair with its periodic square-root Hann window and the
// measured gain of a forward and inverse transform.
class Spectral
{
public:
    Spectral();

    // Windows 2048 samples (zero outside [0, frames)) starting at `from` into the scratch and
    // transforms them; bin k is then scratch[2k] (real) and scratch[2k + 1] (imaginary).
    void forward(const float* samples, int64_t frames, int64_t from);
    void inverse() { fft.performRealOnlyInverseTransform(scratch.data()); }

    std::vector<float> scratch;
    std::vector<float> window;
    float inverseScale = 1.0f;

private:
    juce::dsp::FFT fft;
};

// What learning found: the mean magnitude of the noise per channel (bins 0 .. 1024), empty
// when nothing is to be reduced, and what to tell the user.
struct Learned
{
    std::vector<std::vector<float>> profile;
    bool learned = false;
    bool fromSelection = false;
    float levelDb = -200.0f;
    juce::String message; // empty: nothing to say
};

struct LearnRequest
{
    int64_t learnStart = 0;
    int64_t learnEnd = 0;
    double humHz = 0.0;   // hum notches applied to what is learned when above 0
    int harmonics = 0;
};

// Learns the hiss of a take. Reads fewer than 800 frames of 2048 (each with half a second of
// notch run-in before it) on every path, whatever the length of the take or selection.
// keepGoing is asked between pieces of work; nullopt means it said stop.
std::optional<Learned> learn(const Take& take, const LearnRequest& request, const std::function<bool()>& keepGoing);

// Reduces the learned hiss in one channel buffer in place by hissDb (a floor of
// 10^(-hissDb / 20) on every bin's gain).
void reduce(float* samples, int frames, const std::vector<float>& profile, float hissDb, Spectral& spectral);
} // namespace wendloft::hiss
