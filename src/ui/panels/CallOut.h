#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace wendloft::ui
{
// How the deck's pop-up panels come and go: a panel opens in a call-out box of its own that
// points at a key and takes every click outside it (so a click that closes the panel does not
// also press a key below), and a panel's action key closes the box around it.

// Opens `panel` (at its own size) in a call-out box pointing at the anchor's screen bounds.
juce::CallOutBox& launchCallOut(std::unique_ptr<juce::Component> panel, juce::Component& anchor);

// Closes the first call-out box among the component's parents; nothing when there is none.
void dismissCallOut(juce::Component& inside);
} // namespace wendloft::ui
