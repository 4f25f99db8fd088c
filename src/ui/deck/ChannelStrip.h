#pragma once

#include "session/Session.h"
#include "ui/deck/KnobLaws.h"
#include "ui/look/LampSwitch.h"
#include "ui/look/MeterBar.h"
#include "ui/look/SmallKey.h"
#include "ui/look/TapeFader.h"
#include "ui/look/TapeKnob.h"
#include "ui/look/ToggleKey.h"

#include <functional>
#include <optional>
#include <vector>

namespace wendloft::ui
{
// One mixer strip of the advanced deck: EQ, compressor with its gain-reduction meter, and a
// fader with a level meter. A track strip follows the selected track and adds pan, speed, mute,
// solo and the pitch and reverb panel's key; the master strip works on the master bus and adds
// the tape character, a stereo meter and the grip the whole mix is dragged out from.
//
// It changes the mix only through the Session, each user gesture one undo step; a new gesture
// on the same control within 700 ms of the last one's end joins that step, unless that gesture
// made no step or the tape changed in between (an undo, another command). `refresh`, called
// from the deck's tick, follows the model and repaints only what changed.
class ChannelStrip : public juce::Component
{
public:
    enum class Kind
    {
        trackStrip = 0,
        masterStrip = 1
    };

    // One knob of the strip with its caption, in caption order.
    struct KnobSpec
    {
        TapeKnob* knob = nullptr;
        juce::String label;
        StripKnob which = StripKnob::high;
    };

    static constexpr double mergeGestureMs = 700.0;

    ChannelStrip(Session& session, Kind kind);
    ~ChannelStrip() override;

    Kind getKind() const { return kind; }

    // Follows the model: knob values, switches, fader, meters, gain reduction and title.
    void refresh(double seconds);

    // The undo rule: a gesture on a control opens an edit gesture unless it is the control
    // whose gesture ended last, less than 700 ms ago, and that gesture made an undo step and
    // the tape is still as it left it.
    void gesture(const void* control, bool starting);

    // Copy, change and hand back the settings of the strip's track (nothing without one) or of
    // the master.
    void changeTrack(const std::function<void(TrackMix&)>& change);
    void changeMaster(const std::function<void(MasterMix&)>& change);

    // The strip's EQ and compressor; the defaults for a track strip without a track.
    EqSettings eq() const;
    CompSettings comp() const;

    // The strip's track: the selected track while it is one of the tape's, else -1.
    int track() const;

    // The DRAG THE MIX grip of the master strip.
    juce::Rectangle<int> gripArea() const;
    // The 12 px strip under a knob where its value is written.
    juce::Rectangle<float> valueArea(const TapeKnob& knob) const;

    const std::vector<KnobSpec>& getKnobs() const { return knobs; }
    const juce::String& getShownTitle() const { return shownTitle; }
    float getShownReduction() const { return shownReduction; }

    // Opens the pitch and reverb panel of a track beside the anchor (a test looks instead).
    std::function<void(Session&, int track, juce::Component& anchor)> showEffects;

    // The milliseconds the undo rule measures with (a test sets its own clock).
    std::function<double()> clock = [] { return juce::Time::getMillisecondCounterHiRes(); };

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

protected:
    Session& session;
    const Kind kind;

    TapeKnob highKnob, midKnob, midFreqKnob, lowKnob;
    TapeKnob thresholdKnob, ratioKnob, attackKnob, releaseKnob;
    TapeKnob panKnob, speedKnob;
    TapeKnob tapeKnob;
    std::vector<KnobSpec> knobs;

    LampSwitch lowCutSwitch { "LOW CUT" };
    TapeFader fader;
    MeterBar meter;
    MeterBar meterRight;
    ToggleKey muteKey { "M", juce::Colour(0xfff2b04a) };
    ToggleKey soloKey { "S", juce::Colour(0xff6fe08a) };
    SmallKey fxKey { "PITCH + REVERB" };

    const void* activeControl = nullptr;
    const void* lastControl = nullptr;
    double lastEndMs = 0.0;
    float shownReduction = -1.0f;
    juce::String shownTitle;
    bool dragStarted = false;
    std::optional<TapeState> tapeAtGestureStart;    // while a gesture that opened a step runs
    std::optional<TapeState> tapeAfterLastGesture;  // after a gesture that made a step, for 700 ms

private:
    bool isMaster() const { return kind == Kind::masterStrip; }
    TapeKnob& knobFor(StripKnob which);
    void setUpKnob(StripKnob which);
    void setUpKeys();
    void setUpLowCut();
    void setUpFader();
    bool joinsLastGesture(const void* control, double now) const;
    void rememberStep();
    void changeKnob(StripKnob which, double value);
    void changeEq(const std::function<void(EqSettings&)>& change);
    void clickToggle(juce::Button& key, const std::function<void(bool)>& change);
    void followKnob(TapeKnob& knob, double modelValue);
    void refreshKnobs();
    void refreshMaster(double seconds);
    void refreshTrack(double seconds);
    void refreshBands(const juce::String& title, float reduction);
    void paintHeading(juce::Graphics& g, const juce::String& heading, float y) const;
    void paintKnobTexts(juce::Graphics& g) const;
    void paintReduction(juce::Graphics& g) const;
    void paintGrip(juce::Graphics& g) const;
    void dragMixOut();
};
} // namespace wendloft::ui
