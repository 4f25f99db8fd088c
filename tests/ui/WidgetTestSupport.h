#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace wendloft::test
{
// A mouse event on a component, as JUCE hands it to the component's own handlers: `at` is where
// the pointer is now and `downAt` where the button went down, both in the component.
juce::MouseEvent mouseEvent(juce::Component& component, juce::Point<float> at, juce::Point<float> downAt,
                            juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier, int clicks = 1);

// Wheel details with only a vertical (and optionally a sideways) movement.
juce::MouseWheelDetails wheel(float deltaY, float deltaX = 0.0f);

// The tip a pointer resting on `control` brings up, empty when none shows. JUCE shows a tip only
// through a tooltip window in the same window as the control, placed within that tooltip
// window's parent: so a window of its own (a call-out box) needs one of its own that covers it.
juce::String tipShownOnHover(juce::Component& control);

// Records every area a component asks to repaint. Install it with `RepaintRecorder::attach`;
// the component owns it from then on (and the component must be visible to repaint at all).
class RepaintRecorder final : public juce::CachedComponentImage
{
public:
    static RepaintRecorder& attach(juce::Component& component);

    std::vector<juce::Rectangle<int>> areas;  // in the component; its whole bounds for a full repaint
    int count() const { return (int) areas.size(); }
    void clear() { areas.clear(); }

    void paint(juce::Graphics&) override {}
    bool invalidateAll() override;
    bool invalidate(const juce::Rectangle<int>& area) override;
    void releaseResources() override {}

private:
    explicit RepaintRecorder(juce::Component& owner) : component(owner) {}
    juce::Component& component;
};
} // namespace wendloft::test
