#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace wendloft::ui
{
// A switch with a round lamp and a caption beside it; each click flips it.
class LampSwitch : public juce::Button
{
public:
    explicit LampSwitch(const juce::String& caption);

    // A plain caption on a band instead of one engraved on the face; the owner repaints after
    // changing it.
    bool plainCaption = false;

    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;

    // Where the lamp sits in a switch of that height.
    static juce::Rectangle<float> lampBounds(int height);
};
} // namespace wendloft::ui
