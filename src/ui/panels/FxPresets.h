#pragma once

#include "model/Tape.h"
#include "session/SettingsFile.h"

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

namespace wendloft
{
// A named pitch and slowed + reverb sound the user keeps for any track of any take: the speed,
// pitch, keep-timing flag and hall. The list lives in the settings file under "fxPresets" as one
// JSON array and is read afresh on every call.
struct FxPreset
{
    juce::String name; // trimmed; the key of the list, compared ignoring case
    float speed = 1.0f;
    float pitch = 0.0f;
    bool pitchKeepTempo = true;
    ReverbSettings reverb; // the cut filters are carried but never stored, applied or compared

    // The trimmed name with the mix's speed, pitch, keep-timing flag and hall.
    static FxPreset of(const juce::String& name, const TrackMix& mix);

    // The mix with pitch, keep timing, speed and the hall (but not its cut filters) replaced.
    TrackMix appliedTo(TrackMix mix) const;

    // Whether the mix holds this sound, each value within 0.05 % of the preset's (at least 0.0005).
    bool matches(const TrackMix& mix) const;
};

// Whether the settings hold a preset list that cannot be read: text under the key that is not
// a JSON array. Such a list reads as empty and is replaced by the next save.
bool fxPresetsDamaged(const juce::PropertySet& settings);

// The stored list, in stored order; unreadable text gives none, mistyped or missing values their
// defaults and values outside their ranges are clamped.
std::vector<FxPreset> loadFxPresets(const juce::PropertySet& settings);

// Stores the preset in place of one of the same name (any letter case), else at the end, and
// writes the file at once. False when its trimmed name is empty (nothing is written). The
// list changed is the one the file holds as it is written, so presets another window stored
// meanwhile stay.
bool saveFxPreset(SettingsFile& settings, FxPreset preset);

// Removes every preset of that name (any letter case) and writes the file at once, from the
// list the file holds as it is written.
void deleteFxPreset(SettingsFile& settings, const juce::String& name);
} // namespace wendloft
