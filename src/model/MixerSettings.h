#pragma once

#include "model/Tape.h"

#include <algorithm>
#include <cmath>

// The track and clip settings as the mix renderer takes them. Values reach the renderer
// from knobs and from tape files; whatever they hold, the renderer must never divide by a
// speed of 0, run a NaN into a resampler or hand a pitch shifter a factor it was not made
// for. Values inside the ranges the deck offers pass unchanged.
namespace wendloft::mixer
{
inline constexpr float slowestSpeed = 0.25f;
inline constexpr float fastestSpeed = 4.0f;
inline constexpr float widestVarispeed = 24.0f; // semitones either way when pitch sets the timing
inline constexpr float widestKeptPitch = 12.0f; // semitones either way with the tempo kept
inline constexpr float smallestPitch = 1e-4f;   // below this, no pitch shift at all

inline float speedOf(float speed)
{
    return std::isfinite(speed) ? std::clamp(speed, slowestSpeed, fastestSpeed) : 1.0f;
}

inline float semitonesOf(float pitch, float widest)
{
    return std::isnan(pitch) ? 0.0f : std::clamp(pitch, -widest, widest);
}

inline float pitchRatioOf(float semitones)
{
    return std::pow(2.0f, semitones / 12.0f);
}

inline float panOf(const TrackMix& mix)
{
    return std::isnan(mix.pan) ? 0.0f : std::clamp(mix.pan, -1.0f, 1.0f);
}

// The track's speed, times its pitch ratio when the pitch changes the timing too.
inline float trackFactorOf(const TrackMix& mix)
{
    const float varispeed = mix.pitchKeepTempo ? 1.0f : pitchRatioOf(semitonesOf(mix.pitch, widestVarispeed));
    return speedOf(mix.speed) * varispeed;
}

// The same for a clip's playback.
inline float clipFactorOf(const ClipPlayback& playback)
{
    const float varispeed = playback.keepTempo ? 1.0f : pitchRatioOf(semitonesOf(playback.pitch, widestVarispeed));
    return speedOf(playback.speed) * varispeed;
}

// The pitch shift with kept tempo, in semitones; 0 when the pitch sets the timing instead.
inline float keptTrackPitchOf(const TrackMix& mix)
{
    return mix.pitchKeepTempo ? semitonesOf(mix.pitch, widestKeptPitch) : 0.0f;
}

inline float keptClipPitchOf(const ClipPlayback& playback)
{
    return playback.keepTempo ? semitonesOf(playback.pitch, widestKeptPitch) : 0.0f;
}
} // namespace wendloft::mixer
