#pragma once

#include "model/Biquad.h"
#include "model/EffectSettings.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace wendloft
{
// The hall reverb of a track: a pre-delay, four allpass diffusers per channel and an
// eight-line feedback delay network with slowly modulated, damped lines, then a low cut and
// a high cut on the wet signal and an equal-power dry/wet mix with a width control.
class Reverb
{
public:
    struct Allpass
    {
        std::vector<float> buffer;
        int index = 0;
        int length = 2;

        float process(float x) noexcept
        {
            float& d = buffer[static_cast<std::size_t>(index)];
            const float y = d - gain * x;
            d = x + gain * y;
            if (++index >= length)
                index = 0;
            return y;
        }

        static constexpr float gain = 0.62f;
    };

    // One line of the delay network. Its samples live in the reverb's line memory, from
    // `offset` on, `size` of them, used as a ring that is written at `writeIndex`.
    struct Line
    {
        int offset = 0;
        int size = 0;
        int writeIndex = 0;
        int length = 0;
        float damped = 0.0f;
        float feedback = 0.0f;
        double phase = 0.0;
    };

    // Sizes and clears every buffer for the rate (no allocation when the rate is unchanged),
    // then configures from the stored settings. The modulation phases start again.
    void prepare(double newSampleRate);
    // Derives the delays, gains, filters and mix from the settings in force.
    void configure();
    // Clears the sound (lines, diffusers, pre-delay, wet filters); the modulation runs on.
    void reset();
    // Takes new settings (limited to what the reverb can use) without clearing the tail.
    // Nothing happens when they are unchanged.
    void setSettings(const ReverbSettings& newSettings);
    // Adds the reverb in place; a null right channel means mono.
    void process(float* left, float* right, int frames);

    // How many frames the reverb rings on after its input stops; 0 while it is off.
    int64_t tailFrames() const;

    const ReverbSettings& getSettings() const { return settings; }
    int getPreDelayFrames() const { return preDelayFrames; }
    const Allpass& diffuser(int index) const { return diffusers[static_cast<std::size_t>(index)]; }
    const Line& line(int index) const { return lines[static_cast<std::size_t>(index)]; }

    // Most frames the reverb works on in one pass; see `passFrames`.
    static constexpr int maxPassFrames = 64;
    // Most frames whose modulation is worked out at once.
    static constexpr int modulationRunFrames = 512;

private:
    // Per pass: the diffused input, the wet sums, each line's read delay and output.
    struct Scratch
    {
        std::array<float, maxPassFrames> diffusedLeft, diffusedRight, wetLeft, wetRight;
        std::array<std::array<float, 8>, maxPassFrames> delays, outputs; // [frame][line]
    };

    float sizeFactor() const;
    const float* modulationFor(int frames);
    void processPass(float* left, float* right, int frames, const float* sines);
    void diffuse(const float* left, const float* right, int frames);
    void readLines(int frames, const float* sines);
    void feedLines(int frames);
    bool isPrepared() const { return ! preDelayLeft.empty(); }

    double sampleRate = 48000.0;
    ReverbSettings settings;
    bool configured = false;
    std::vector<float> preDelayLeft, preDelayRight;
    int preDelayWrite = 0;
    int preDelayFrames = 1;
    std::array<Allpass, 8> diffusers;
    std::array<Line, 8> lines;
    std::vector<float> lineMemory; // the eight lines one after the other, each with a copy of its first sample after its last
    std::array<double, 8> phaseSteps {}; // modulation phase advance of each line per frame
    float dampingCoef = 0.0f;
    float modulationDepth = 0.0f;
    Biquad highPassLeft, highPassRight, lowPassLeft, lowPassRight;
    float dryGain = 1.0f, wetGain = 0.0f;
    // How many frames one pass may hold: fewer than any line's shortest delay, so no read
    // within a pass meets a sample written in it, and fewer than the room behind the
    // longest one, so no write overtakes a read.
    int passFrames = 1;
    Scratch scratch {};
};
} // namespace wendloft
