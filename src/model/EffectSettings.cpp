/*
 * Keeps the effect settings records within their ranges through one helper, which turns NaN or
 * infinite values into the record's default and clamps every other value. The compressor's
 * automatic make-up and the reverb's on state and tail length are worked out from these values.
 */
#include "model/EffectSettings.h"

#include <algorithm>
#include <cmath>

namespace wendloft
{
namespace
{
// A finite value limited to [low, high]; anything else becomes the fallback.
float within(float value, float low, float high, float fallback)
{
    // The finite test must come first: std::clamp compares, and a NaN fails every comparison, so
    // it would come back as NaN.
    if (! std::isfinite(value))
        return fallback;
    return std::clamp(value, low, high);
}
} // namespace

EqSettings EqSettings::clamped() const
{
    const EqSettings defaults;
    // Starts from a copy so that lowCut, a bool with no range, passes through unchanged; the other
    // records set every field and so start from defaults.
    EqSettings s = *this;
    s.low = within(low, -48.0f, 48.0f, defaults.low);
    s.mid = within(mid, -48.0f, 48.0f, defaults.mid);
    s.high = within(high, -48.0f, 48.0f, defaults.high);
    s.midHz = within(midHz, 10.0f, 100000.0f, defaults.midHz);
    return s;
}

float CompSettings::autoMakeupDb() const
{
    if (threshold > -0.05f)
        return 0.0f;
    // Reads the raw threshold and ratio, with a ratio below 1 counting as 1 (0 dB). Example:
    // threshold -20 dB, ratio 4 gives -(1 - 0.25) x -20 x 0.5 = 7.5 dB.
    return -(1.0f - 1.0f / std::max(ratio, 1.0f)) * threshold * 0.5f;
}

CompSettings CompSettings::clamped() const
{
    const CompSettings defaults;
    CompSettings s;
    s.threshold = within(threshold, -100.0f, 0.0f, defaults.threshold);
    s.ratio = within(ratio, 1.0f, 100.0f, defaults.ratio);
    s.attack = within(attack, 0.1f, 1000.0f, defaults.attack);
    s.release = within(release, 1.0f, 5000.0f, defaults.release);
    s.makeup = within(makeup, -48.0f, 48.0f, defaults.makeup);
    return s;
}

ReverbSettings ReverbSettings::clamped() const
{
    const ReverbSettings defaults;
    ReverbSettings s;
    s.mix = within(mix, 0.0f, 1.0f, defaults.mix);
    s.size = within(size, 0.0f, 1.0f, defaults.size);
    s.decay = within(decay, 0.1f, 30.0f, defaults.decay);
    s.preDelay = within(preDelay, 0.0f, 200.0f, defaults.preDelay);
    s.damping = within(damping, 0.0f, 1.0f, defaults.damping);
    s.lowCut = within(lowCut, 20.0f, 1000.0f, defaults.lowCut);
    s.highCut = within(highCut, 1000.0f, 20000.0f, defaults.highCut);
    s.width = within(width, 0.0f, 1.0f, defaults.width);
    return s;
}

bool ReverbSettings::isOn() const
{
    // Because mix is clamped first, a NaN mix takes the default 0 and the reverb counts as off.
    return clamped().mix > 0.0005f;
}

int64_t ReverbSettings::tailFrames(double rate) const
{
    if (! isOn() || ! std::isfinite(rate) || rate <= 0.0)
        return 0;
    const ReverbSettings s = clamped();
    // Example with the defaults at 48000 Hz: 3.5 x 1.1 + 30 x 0.001 = 3.88 s, which is 186240
    // frames.
    const double seconds = static_cast<double>(s.decay) * 1.1 + static_cast<double>(s.preDelay) * 0.001;
    return static_cast<int64_t>(seconds * rate);
}
} // namespace wendloft
