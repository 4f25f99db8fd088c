#pragma once

#include "model/Biquad.h"

#include <cstdint>
#include <vector>

namespace wendloft
{
// The cassette sound of the master bus, set by one amount from 0 to 1: wow, flutter and a
// random drift on a delay line, a saturation that rounds the peaks, a head bump in the lows,
// a softer top and the removal of infrasound. The delay line always delays by `centreDelay`
// frames (5 ms), also at amount 0, so exports and measurements can take it off again.
class TapeCharacter
{
public:
    // Sizes and clears the delay lines and the tone sections. The wow and flutter phases,
    // the drift and its random generator carry on.
    void prepare(double newSampleRate);
    // Clears the delay lines and the tone sections, as after a jump of the playhead.
    void reset();
    // The amount, limited to 0 .. 1 (NaN or infinity counts as 0: no tape).
    void setAmount(float newAmount);
    // Processes in place each channel that is not null; does nothing before `prepare`.
    void process(float* left, float* right, int frames);

    float getAmount() const { return amount; }
    int getCentreDelay() const { return centreDelay; }
    // Product of the tone sections' magnitudes at f Hz as last designed (left channel).
    double toneMagnitudeAt(double f) const;

    // The saturation before the tone sections, for a sample and an amount above 0.
    static float saturate(float y, float amount);

private:
    struct Channel
    {
        std::vector<float> line;
        Biquad highPass, shelf, lowPass;
    };

    void designSections();
    double nextModulation();
    float readLine(const std::vector<float>& line, int whole, float fraction, bool modulated) const;
    void shape(float* leftSamples, float* rightSamples, int frames);

    double sampleRate = 48000.0;
    float amount = 0.0f;
    int centreDelay = 240;
    Channel left, right;
    int writeIndex = 0;
    double wowPhase = 0.0, flutterPhase = 0.0;
    float drift = 0.0f;
    float driftTarget = 0.0f;
    int driftCountdown = 0;
    uint32_t noiseState = 12345;
    float lastAmount = -1.0f;
};
} // namespace wendloft
