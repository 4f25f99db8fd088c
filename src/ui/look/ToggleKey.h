#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace wendloft::ui
{
// A small key lit in its own colour while on (arm, mute, solo, effect switches); each click
// flips it.
class ToggleKey : public juce::Button
{
public:
    ToggleKey(const juce::String& caption, juce::Colour litColour);

    juce::Colour getLitColour() const { return litColour; }
    void setLitColour(juce::Colour colour);

    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;

private:
    juce::Colour litColour;
};
} // namespace wendloft::ui
