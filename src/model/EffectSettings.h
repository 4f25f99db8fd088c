#pragma once

#include <cstdint>

namespace wendloft
{
// The settings records of the track strips and the master bus. Their field names are also
// the attribute names in the tape file. Values arrive from knobs and from files, so every
// effect takes them through `clamped()`, which is the one place that decides what an
// out-of-range, NaN or infinite value means.

// Three-band equaliser with an optional 80 Hz low cut.
struct EqSettings
{
    float low = 0.0f;      // dB, low shelf at 100 Hz
    float mid = 0.0f;      // dB, bell at midHz
    float midHz = 1000.0f; // Hz; processing keeps it within 10 Hz .. 0.45 x the rate
    float high = 0.0f;     // dB, high shelf at 8000 Hz
    bool lowCut = false;

    bool operator==(const EqSettings&) const = default;

    // Gains within +-48 dB (the shelves and bell stay stable and finite), a finite centre;
    // NaN or infinite values take the defaults.
    EqSettings clamped() const;
};

// Stereo-linked soft-knee compressor.
struct CompSettings
{
    float threshold = 0.0f; // dB; above -0.05 dB the compressor is off
    float ratio = 3.0f;     // x : 1; below 1 acts as 1
    float attack = 10.0f;   // ms; at least 0.1 in processing
    float release = 150.0f; // ms; at least 1 in processing
    float makeup = 0.0f;    // dB, added to the automatic make-up

    bool operator==(const CompSettings&) const = default;

    // Half the reduction a 0 dBFS signal gets above the knee; 0 while the compressor is off.
    float autoMakeupDb() const;

    // Threshold within -100..0 dB, ratio 1..100, attack 0.1..1000 ms, release 1..5000 ms,
    // make-up within +-48 dB; NaN or infinite values take the defaults.
    CompSettings clamped() const;
};

// The hall reverb of a track.
struct ReverbSettings
{
    float mix = 0.0f;         // 0..1; at 0.0005 or below the reverb is off
    float size = 0.7f;        // 0..1
    float decay = 3.5f;       // s, 0.1 .. 30
    float preDelay = 30.0f;   // ms, 0 .. 200
    float damping = 0.5f;     // 0..1
    float lowCut = 150.0f;    // Hz, 20 .. 1000
    float highCut = 9000.0f;  // Hz, 1000 .. 20000
    float width = 1.0f;       // 0..1

    bool operator==(const ReverbSettings&) const = default;

    // Every value within its range; NaN or infinite values take the defaults.
    ReverbSettings clamped() const;

    // Whether the reverb is heard at all (mix above 0.0005 once clamped).
    bool isOn() const;

    // How many frames the reverb rings on after its input stops, at a rate: 0 when it is
    // off, else (decay x 1.1 + preDelay x 0.001) x rate, truncated, from the clamped values.
    int64_t tailFrames(double rate) const;
};
} // namespace wendloft
