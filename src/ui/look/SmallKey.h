#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace wendloft::ui
{
// The small engraved key used for most commands. Its toggle state, set by the owner, shows a
// lit bar (a row of small keys used as choices).
class SmallKey : public juce::Button
{
public:
    explicit SmallKey(const juce::String& caption);

    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;

    // The caption's font height for a key of that height: 0.46 of the key face, 11 to 13.
    static float captionHeight(int keyHeight);
};
} // namespace wendloft::ui
