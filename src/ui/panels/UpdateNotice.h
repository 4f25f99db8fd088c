#pragma once

#include "ui/panels/Updates.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace wendloft::ui
{
// The notice that a newer version is out: its texts and the pages its two buttons open (an
// empty page means the button only closes the notice).
struct UpdateNotice
{
    juce::String title;
    juce::String message;
    juce::String firstButton;
    juce::String secondButton;
    juce::String firstPage;
    juce::String secondPage;

    static UpdateNotice about(const updates::Latest& latest);

    // Shows the notice as an alert box attached to `owner`, without waiting.
    void show(juce::Component* owner) const;
    // What pressing a button does: 1 the first, 2 the second (0: closed).
    void pressed(int button) const;
};
} // namespace wendloft::ui
