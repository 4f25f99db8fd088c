#pragma once

#include "session/Session.h"
#include "ui/look/SmallKey.h"
#include "ui/look/TapeKnob.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <vector>

namespace wendloft::ui
{
// The pop-up panel that sets one track's pitch, playback speed and hall reverb: the slowed +
// reverb sound. Each knob drag is one undo step (a new drag on the same knob within 700 ms of
// the last one's end joins it); four built-in presets, the user's own presets and SAVE under
// a typed name. The track index is checked against the tape before every read or write.
class FxPanel : public juce::Component
{
public:
    // One built-in preset row: speed, reverb mix, hall size, decay (s), pre-delay (ms), damping.
    struct Preset
    {
        const char* name;
        float speed;
        float reverb;
        float size;
        float decay;
        float preDelay;
        float damping;
    };

    struct Spec
    {
        TapeKnob* knob;
        const char* caption;
    };

    static const std::array<Preset, 4> builtInPresets;

    // Opens a panel for that track in a call-out box pointing at the anchor; a click outside
    // closes it and does nothing else.
    static juce::CallOutBox& show(Session& session, int track, juce::Component& anchor);

    FxPanel(Session& session, int track);
    ~FxPanel() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    // The MY PRESETS menu as it stands, and what choosing its item `result` does.
    juce::PopupMenu myPresetsMenu() const;
    void myPresetChosen(int result);

private:

    void setUpKnob(TapeKnob& knob, std::function<double(double)> fromProportion,
                   std::function<double(double)> toProportion, double defaultValue,
                   std::function<juce::String(double)> valueText, std::function<void(TrackMix&, double)> apply);
    void setUpKeys();
    void setUpNameBox();
    void refresh();
    void gesture(void* knob, bool starting);
    void change(const std::function<void(TrackMix&)>& fn);
    void keepTimingClicked();
    void applyPreset(const Preset& preset);
    void showMyPresets();
    void saveMyPreset();
    juce::Rectangle<float> valueArea(const TapeKnob& knob) const;
    bool trackExists() const;
    TrackMix currentMix() const;
    juce::String title() const;

    Session& session;
    int track;
    juce::ToggleButton keepTiming { "Keep timing" };
    TapeKnob pitchKnob, speedKnob, reverbKnob, sizeKnob, decayKnob, preDelayKnob, dampingKnob, widthKnob;
    std::vector<Spec> specs;
    std::array<SmallKey, 4> presetKeys { SmallKey { "OFF" }, SmallKey { "SUBTLE" }, SmallKey { "CLASSIC" },
                                         SmallKey { "HEAVY" } };
    SmallKey myPresetsKey { "MY PRESETS" };
    SmallKey saveKey { "SAVE" };
    juce::TextEditor nameBox;
    const void* lastGestureKnob = nullptr;
    double lastGestureEnd = 0.0;
};
} // namespace wendloft::ui
