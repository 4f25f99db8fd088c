#pragma once

#include "model/EffectSettings.h"

#include <atomic>

namespace wendloft
{
// Stereo-linked soft-knee compressor (6 dB knee centred on the threshold) with automatic
// make-up gain. It reports the largest gain reduction of the last block for meters, which
// may read it from any thread.
class Compressor
{
public:
    Compressor() = default;
    Compressor(const Compressor& other);
    Compressor& operator=(const Compressor& other);

    // Stores the rate, makes the time constants, and clears the envelope and the meter.
    void prepare(double newSampleRate);
    // Takes new settings (limited to what the compressor can use); the envelope carries on.
    // Nothing happens when they are unchanged.
    void setSettings(const CompSettings& newSettings);
    // Clears the envelope and the meter, as after a jump of the playhead.
    void reset();
    // Compresses in place; a null right channel means mono (compressed by its own level).
    void process(float* left, float* right, int frames);

    // The static curve: the gain reduction in dB for a level in dB.
    static float gainReductionDb(const CompSettings& settings, float levelDb);

    // The largest gain reduction of the last processed block, in dB.
    float getGainReduction() const { return gainReduction.load(std::memory_order_relaxed); }
    const CompSettings& getSettings() const { return settings; }

private:
    void makeCoefficients();
    bool isOff() const;
    float follow(float* targets, int frames);

    double sampleRate = 48000.0;
    CompSettings settings;
    float attackCoef = 0.0f;
    float releaseCoef = 0.0f;
    float envelope = 0.0f;
    std::atomic<float> gainReduction { 0.0f };
};
} // namespace wendloft
