#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace wendloft::ui
{
// The deck's rotary knob: 270 degrees of travel over a position 0..1 that the owner's law
// maps to a value. User changes arrive between onGestureStart and onGestureEnd; a value set by
// the owner never calls back.
class TapeKnob : public juce::Component, public juce::SettableTooltipClient
{
public:
    TapeKnob();

    std::function<double(double)> fromProportion;   // knob position 0..1 to value
    std::function<double(double)> toProportion;     // value to knob position
    std::function<juce::String(double)> valueText;  // text of a value for captions and tooltips
    std::function<void()> onGestureStart;
    std::function<void(double)> onChange;
    std::function<void()> onGestureEnd;

    double defaultValue = 0.0;  // restored by a double-click
    double arcFrom = 0.0;       // knob position where the lit value arc starts

    double getValue() const { return value; }
    // toProportion of the value, clamped to 0..1.
    double proportion() const;
    // Takes the owner's value; repaints on a change; never calls back.
    void setValue(double newValue);
    // A user change to that knob position: the new value goes to onChange when it differs.
    void changeTo(double position);

    // The angle of a knob position in radians, clockwise from straight up.
    static float angleOf(double position);

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void paint(juce::Graphics& g) override;

private:
    void paintDial(juce::Graphics& g, juce::Point<float> centre, float tickRadius, double p) const;
    void paintBody(juce::Graphics& g, juce::Point<float> centre, float knobRadius, float p) const;

    double value = 0.0;
    double dragStartProportion = 0.0;
    bool dragging = false;
};
} // namespace wendloft::ui
