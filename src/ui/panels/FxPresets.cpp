/*
 * Keeps the user's pitch, speed and reverb presets as one JSON array under the settings key
 * fxPresets. Every read parses the whole text with a nesting limit and rebuilds each element field
 * by field, with fallbacks and clamps. Every save or delete loads that list, edits it in memory
 * and writes the whole array back. Names are trimmed, elements without a name are dropped, and
 * names are compared ignoring case.
 */
#include "ui/panels/FxPresets.h"

#include "model/JsonFromOutside.h"

#include <cmath>

namespace wendloft
{
namespace
{
const juce::String settingsKey = "fxPresets";

// The list is an array of flat objects; anyone can edit the settings file, so deeper text is
// refused before it is parsed.
constexpr int maxListNesting = 16;

// One number key: a number (integer or floating point) clamped to lo..hi; anything else, a
// missing key or a value that is not finite, gives the fallback.
float number(const juce::var& object, const char* key, float fallback, float lo, float hi)
{
    // Booleans and strings give the fallback rather than being converted. For speed, "0.9" as a
    // string gives 1.0, and a stored 5 is clamped to 2.0.
    const juce::var value = object.getProperty(juce::Identifier(key), juce::var());
    if (! (value.isInt() || value.isInt64() || value.isDouble()))
        return fallback;
    const double read = (double) value;
    if (! std::isfinite(read))
        return fallback;
    return (float) juce::jlimit((double) lo, (double) hi, read);
}

FxPreset presetFrom(const juce::var& element)
{
    FxPreset preset;
    // A non-object element gives a default preset with an empty name, which loadFxPresets then
    // drops.
    if (! element.isObject())
        return preset;
    const juce::var name = element.getProperty("name", juce::var());
    preset.name = name.isVoid() ? juce::String() : name.toString().trim();
    preset.speed = number(element, "speed", 1.0f, 0.5f, 2.0f);
    preset.pitch = number(element, "pitch", 0.0f, -12.0f, 12.0f);
    const juce::var keep = element.getProperty("pitchKeepTempo", juce::var());
    // Only an absent key defaults to true; any value that is present is converted to bool.
    preset.pitchKeepTempo = keep.isVoid() || (bool) keep;
    const ReverbSettings hall;
    // Missing reverb fields take the defaults of a fresh ReverbSettings.
    preset.reverb.mix = number(element, "mix", hall.mix, 0.0f, 1.0f);
    preset.reverb.size = number(element, "size", hall.size, 0.0f, 1.0f);
    preset.reverb.decay = number(element, "decay", hall.decay, 0.1f, 30.0f);
    preset.reverb.preDelay = number(element, "preDelay", hall.preDelay, 0.0f, 500.0f);
    preset.reverb.damping = number(element, "damping", hall.damping, 0.0f, 1.0f);
    preset.reverb.width = number(element, "width", hall.width, 0.0f, 1.0f);
    // What the reverb itself accepts: a stored pre-delay beyond its reach is played at its end.
    preset.reverb = preset.reverb.clamped();
    return preset;
}

// Writes the whole list every time as compact one-line JSON with up to 15 decimal places, then
// saves the file at once. Each DynamicObject is owned by the var that wraps it.
void store(juce::PropertiesFile& settings, const std::vector<FxPreset>& presets)
{
    juce::Array<juce::var> list;
    for (const auto& preset : presets)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty("name", preset.name);
        object->setProperty("speed", (double) preset.speed);
        object->setProperty("pitch", (double) preset.pitch);
        object->setProperty("pitchKeepTempo", preset.pitchKeepTempo);
        object->setProperty("mix", (double) preset.reverb.mix);
        object->setProperty("size", (double) preset.reverb.size);
        object->setProperty("decay", (double) preset.reverb.decay);
        object->setProperty("preDelay", (double) preset.reverb.preDelay);
        object->setProperty("damping", (double) preset.reverb.damping);
        object->setProperty("width", (double) preset.reverb.width);
        list.add(juce::var(object));
    }
    settings.setValue(settingsKey, juce::JSON::toString(juce::var(list), true, 15));
    settings.saveIfNeeded();
}

// The parsed list; void for text that is no JSON or nests too deeply to parse.
juce::var storedList(juce::PropertiesFile& settings)
{
    // Text that fails to parse becomes void, which has no array, so callers see no presets.
    return parseJsonFromOutside(settings.getValue(settingsKey), maxListNesting).value_or(juce::var());
}
} // namespace

FxPreset FxPreset::of(const juce::String& name, const TrackMix& mix)
{
    FxPreset preset;
    preset.name = name.trim();
    preset.speed = mix.speed;
    preset.pitch = mix.pitch;
    preset.pitchKeepTempo = mix.pitchKeepTempo;
    preset.reverb = mix.reverb;
    return preset;
}

TrackMix FxPreset::appliedTo(TrackMix mix) const
{
    mix.pitch = pitch;
    mix.pitchKeepTempo = pitchKeepTempo;
    mix.speed = speed;
    mix.reverb.mix = reverb.mix;
    mix.reverb.size = reverb.size;
    mix.reverb.decay = reverb.decay;
    mix.reverb.preDelay = reverb.preDelay;
    mix.reverb.damping = reverb.damping;
    mix.reverb.width = reverb.width;
    return mix;
}

bool FxPreset::matches(const TrackMix& mix) const
{
    const auto near = [](float value, float wanted) {
        // The tolerance is relative above 1 and absolute below it: wanted 3.5 allows 0.00175, and
        // wanted 0.3 allows 0.0005.
        return std::abs(value - wanted) < std::max(std::abs(wanted), 1.0f) * 0.0005f;
    };
    return mix.pitchKeepTempo == pitchKeepTempo && near(mix.pitch, pitch) && near(mix.speed, speed)
           && near(mix.reverb.mix, reverb.mix) && near(mix.reverb.size, reverb.size)
           && near(mix.reverb.decay, reverb.decay) && near(mix.reverb.preDelay, reverb.preDelay)
           && near(mix.reverb.damping, reverb.damping) && near(mix.reverb.width, reverb.width);
}

bool fxPresetsDamaged(juce::PropertiesFile& settings)
{
    // An absent or blank value counts as an empty list; only non-blank text that does not parse to
    // an array is damaged.
    return settings.getValue(settingsKey).trim().isNotEmpty() && ! storedList(settings).isArray();
}

std::vector<FxPreset> loadFxPresets(juce::PropertiesFile& settings)
{
    std::vector<FxPreset> presets;
    const juce::var parsed = storedList(settings);
    if (const auto* elements = parsed.getArray())
        for (const auto& element : *elements)
            if (auto preset = presetFrom(element); preset.name.isNotEmpty())
                presets.push_back(std::move(preset));
    return presets;
}

// Replaces the first preset whose name matches ignoring case, in its place in the list, with the
// new spelling of the name; otherwise it appends. A damaged list loads as empty, so saving starts
// a new list. Returns false, writing nothing, only for a blank name.
bool saveFxPreset(juce::PropertiesFile& settings, FxPreset preset)
{
    preset.name = preset.name.trim();
    if (preset.name.isEmpty())
        return false;
    auto presets = loadFxPresets(settings);
    const auto same = std::find_if(presets.begin(), presets.end(),
                                   [&](const FxPreset& p) { return p.name.equalsIgnoreCase(preset.name); });
    if (same != presets.end())
        *same = std::move(preset);
    else
        presets.push_back(std::move(preset));
    store(settings, presets);
    return true;
}

void deleteFxPreset(juce::PropertiesFile& settings, const juce::String& name)
{
    // Removes every preset whose name matches ignoring case, and rewrites the list even when
    // nothing matched.
    const juce::String key = name.trim();
    auto presets = loadFxPresets(settings);
    std::erase_if(presets, [&](const FxPreset& p) { return p.name.equalsIgnoreCase(key); });
    store(settings, presets);
}
} // namespace wendloft
