#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace wendloft::ui
{
// The deck's glowing display: the position in large seven-segment digits, DUR and SEL, the
// REC, PLAY and PAUSE lamps, the SAVE / LOAD indicator and the status line. Designed at
// 660 x 110 and scaled to fit, centred. Repaints only when its state changes.
class CounterDisplay : public juce::Component
{
public:
    struct State
    {
        double position = 0.0;   // seconds
        double duration = 0.0;   // seconds (DUR)
        double selection = 0.0;  // seconds (SEL)
        bool recording = false;  // a recording runs or is paused
        bool playing = false;
        bool paused = false;     // paused playback or recording, or waiting for sound
        bool saving = false;     // a background job runs
        bool loading = false;
        double progress = 0.0;   // job progress 0..1
        bool blinkOn = false;    // blink phase of the REC and PAUSE lamps
        juce::String status;
        bool statusIsError = false;

        bool operator==(const State&) const = default;
    };

    CounterDisplay();

    // Takes the state and repaints the whole display when any field differs.
    void setState(const State& newState);
    const State& getState() const { return state; }

    // Design units to component pixels.
    juce::AffineTransform faceTransform() const;

    // The colour an error status is drawn in.
    static constexpr juce::uint32 errorColour = 0xffffa08a;

    void paint(juce::Graphics& g) override;

private:
    void paintReadouts(juce::Graphics& g, float x0) const;
    void paintLamps(juce::Graphics& g) const;
    void paintStatus(juce::Graphics& g) const;

    State state;
};
} // namespace wendloft::ui
