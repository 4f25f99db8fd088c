#pragma once

#include "ui/deck/DeckBase.h"
#include "ui/look/GestureSteps.h"
#include "ui/look/TapeKnob.h"
#include "ui/look/WaveformView.h"

#include <array>
#include <functional>

namespace wendloft::ui
{
// The stereo cassette deck of the simple view: one take with its waveform, the shared deck
// furniture and three knobs for the take's fade-in, volume and fade-out.
class SimpleDeck : public DeckBase
{
public:
    static constexpr int width = 1200;
    static constexpr int height = 780;

    explicit SimpleDeck(Session& session);
    ~SimpleDeck() override;

    // Where a knob's value text is drawn, in design units.
    static juce::Rectangle<int> knobValueArea(int index);
    // The take's edited length in seconds, kept within 0.01 .. 30: the fade knobs' full turn.
    double maxFadeSeconds() const;
    // One undo step per knob gesture; a gesture on the same knob within 700 ms of the last one's
    // end joins its step, unless that one made no step or the tape changed in between.
    void knobGesture(TapeKnob* knob, bool starting);
    using DeckBase::refreshTick;

    // " s" texts of a fade length, "OFF" for none.
    static juce::String fadeText(double seconds);
    static juce::String volumeText(double db);

    void resized() override;
    void refreshParts(double dt) override;
    void zoomBy(double factor) override;
    void zoomToFit() override;
    void paintStatic(juce::Graphics& g) override;
    void paintDynamic(juce::Graphics& g) override;

    WaveformView waveform;
    TapeKnob fadeInKnob, volumeKnob, fadeOutKnob;
    std::array<TapeKnob*, 3> knobs { &fadeInKnob, &volumeKnob, &fadeOutKnob };

    // The milliseconds the undo rule measures with (a test sets its own clock).
    std::function<double()> clock = [] { return juce::Time::getMillisecondCounterHiRes(); };

private:
    void setUpKnobs();
    void setUpFadeKnob(TapeKnob& knob, bool fadeIn);
    void changeFade(double seconds, bool fadeIn);

    GestureSteps steps { session };
};
} // namespace wendloft::ui
