#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace wendloft::ui
{
// The channel fader in dB, -60 to +12 with 0 dB three quarters of the way up. User changes
// arrive between onGestureStart and onGestureEnd, rounded to 0.1 dB; a value set by the owner
// never calls back.
class TapeFader : public juce::Component, public juce::SettableTooltipClient
{
public:
    TapeFader();

    std::function<void()> onGestureStart;
    std::function<void(double)> onChange;  // the new value in dB
    std::function<void()> onGestureEnd;

    // The fader law: dB (clamped to -60..+12) to a position 0..1, and back.
    static double proportionFor(double dB);
    static double dbFor(double position);

    double getValue() const { return value; }
    // The slot the cap travels in.
    juce::Rectangle<float> slot() const;
    // Takes the owner's value as it is; repaints on a change; never calls back.
    void setValue(double dB);
    // A user change to that position: rounded to 0.1 dB, to onChange when it differs.
    void changeTo(double position);

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void paint(juce::Graphics& g) override;

private:
    void paintScale(juce::Graphics& g, juce::Rectangle<float> s) const;
    void paintCap(juce::Graphics& g, juce::Rectangle<float> s) const;

    double value = 0.0;
    double dragStartProportion = 0.0;
    bool dragging = false;
};
} // namespace wendloft::ui
