#pragma once

#include "session/Session.h"
#include "ui/look/GestureSteps.h"
#include "ui/look/SmallKey.h"
#include "ui/look/TapeKnob.h"
#include "ui/panels/FxPresets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <vector>

namespace wendloft::ui
{
// The pop-up panel that sets one track's pitch, playback speed and hall reverb: the slowed +
// reverb sound. Each knob gesture is one undo step (a new one on the same knob within 700 ms of
// the last one's end joins its step, unless that one made no step or the tape changed since);
// four built-in presets, the user's own presets and SAVE under a typed name. The track index is
// checked against the tape before every read or write.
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
    static constexpr int designWidth = 420;
    static constexpr int designHeight = 372;
    // The MY PRESETS menu's ids: preset i is applied by i + 1 and deleted by count + 1 + i, so
    // the two ranges never meet whatever the count; the lone note of an empty list is 1000.
    static constexpr int noPresetsId = 1000;
    static int applyId(int index) { return index + 1; }
    static int deleteId(int index, int count) { return count + 1 + index; }

    // Opens a panel for that track in a call-out box pointing at the anchor; a click outside
    // closes it and does nothing else.
    static juce::CallOutBox& show(Session& session, int track, juce::Component& anchor);

    // The track the openers hand over: the selected one in the advanced view, else track 0.
    static int trackFor(const Session& session);

    FxPanel(Session& session, int track);
    ~FxPanel() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    // The MY PRESETS menu for the presets as listed, ticking those the mix holds; and what
    // choosing its item `result` does, with the list as it was when the menu was made.
    static juce::PopupMenu presetsMenu(const std::vector<FxPreset>& presets, const TrackMix& mix);
    void presetChosen(int result, const std::vector<FxPreset>& shown);
    // The stored presets for the menu; a damaged list gives none and says so in the status line.
    std::vector<FxPreset> presetsToShow();
    // "PITCH / SLOWED + REVERB", with the track's name in the advanced view.
    juce::String title() const;

    // The milliseconds the undo rule measures with (a test sets its own clock).
    std::function<double()> clock = [] { return juce::Time::getMillisecondCounterHiRes(); };

private:

    void setUpKnob(TapeKnob& knob, std::function<double(double)> fromProportion,
                   std::function<double(double)> toProportion, double defaultValue,
                   std::function<juce::String(double)> valueText, std::function<void(TrackMix&, double)> apply);
    void setUpKeys();
    void setUpNameBox();
    void setUpTooltips();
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
    GestureSteps steps { session };
    // The panel opens in a window of its own, where the deck's tooltip window does not reach.
    juce::TooltipWindow tooltipWindow { this, 600 };
};
} // namespace wendloft::ui
