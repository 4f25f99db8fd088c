#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace wendloft::ui
{
// The SIMPLE / ADVANCED slide switch. A press asks for the half it lands on through onChange;
// the owner switches the view and then shows it with setAdvanced.
class ModeSwitch : public juce::Component, public juce::SettableTooltipClient
{
public:
    ModeSwitch();

    std::function<void(bool advanced)> onChange;

    // Shows ADVANCED (true) or SIMPLE; repaints only on a change and never calls onChange.
    void setAdvanced(bool shouldShowAdvanced);
    bool isAdvanced() const { return advanced; }

    void mouseDown(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;

private:
    bool advanced = false;
};
} // namespace wendloft::ui
