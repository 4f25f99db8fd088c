#pragma once

#include "model/Tape.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace wendloft::ui
{
// The Clip Properties dialog of a stereo clip: which take channel feeds the clip's left and
// right outputs. The waveform view opens it and carries out its answer.
struct ClipPropertiesDialog
{
    static constexpr int applied = 1;

    // The dialog showing the clip's present routing; "Apply" answers 1, "Cancel" 0.
    static std::unique_ptr<juce::AlertWindow> create(const juce::String& takeName, ClipChannels channels,
                                                     juce::Component* associated);
    // The routing the dialog's two boxes show.
    static ClipChannels chosen(juce::AlertWindow& dialog);
};
} // namespace wendloft::ui
