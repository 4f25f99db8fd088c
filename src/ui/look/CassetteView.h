#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace wendloft::ui
{
// The animated cassette in the simple deck's window: tape packs that follow the position, hubs
// that turn with the tape speed and a paper label with the take's name. Fed by the deck's
// refresh; owns no timer. drawCassette paints a cassette anywhere (batch window, icon).
class CassetteView : public juce::Component
{
public:
    CassetteView();

    // Moves the packs to the position (0 all tape left .. 1 all right) and turns the hubs by
    // the tape that ran at that speed over the seconds; repaints only the reel window, and
    // nothing when a stopped tape drifted by less than 1e-4.
    void advance(double newPosition, float speed, double seconds);
    // Repaints everything when the label text or either flag changed.
    void setLabel(const juce::String& newLabel, bool newHasTake, bool newRecording);

    double getPosition() const { return position; }
    float getLeftAngle() const { return leftAngle; }
    float getRightAngle() const { return rightAngle; }

    // Radius of a tape pack holding that fraction of the tape, in units of the body width:
    // 0.056 on the empty hub, 0.17 full.
    static double packRadius(double fraction);
    // The cassette body drawCassette lays out in an area (width : height = 1.58 : 1, centred).
    static juce::Rectangle<float> bodyIn(juce::Rectangle<float> area);
    // The reel window of a body.
    static juce::Rectangle<float> reelWindowOf(juce::Rectangle<float> body);
    // The area of this view the cassette is drawn in.
    juce::Rectangle<float> cassetteArea() const;
    // The whole pixels a reel change repaints.
    juce::Rectangle<int> reelRepaintArea() const;

    static void drawCassette(juce::Graphics& g, juce::Rectangle<float> area, double position, float leftAngle,
                             float rightAngle, const juce::String& label, bool hasTake, bool recording,
                             bool showLabel);

    void paint(juce::Graphics& g) override;

private:
    double position = 0.0;
    float leftAngle = 0.0f;
    float rightAngle = 0.4f;
    juce::String label;
    bool hasTake = false;
    bool recording = false;
};
} // namespace wendloft::ui
