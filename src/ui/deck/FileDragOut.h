#pragma once

#include "session/Session.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace wendloft::ui
{
// Carries a file the Session rendered for a drag out of the program, starting from `source`.
// When the render failed (an empty file), or the system would not start the drag, the reason
// goes to the status line as an error and nothing is dragged.
void dragRenderedFileOut(Session& session, const juce::File& file, const juce::String& renderError,
                         juce::Component& source);
} // namespace wendloft::ui
