#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace wendloft::ui
{
// The deck's keys and switches show the pointing hand and never take the keyboard focus, so
// the shown deck keeps it.
inline void makeDeckControl(juce::Component& control)
{
    control.setMouseCursor(juce::MouseCursor::PointingHandCursor);
    control.setWantsKeyboardFocus(false);
    control.setMouseClickGrabsKeyboardFocus(false);
}
} // namespace wendloft::ui
