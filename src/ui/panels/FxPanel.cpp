#include "ui/panels/FxPanel.h"

namespace wendloft::ui
{
const std::array<FxPanel::Preset, 4> FxPanel::builtInPresets { {
    { "OFF", 1.0f, 0.0f, 0.7f, 3.5f, 30.0f, 0.5f },
    { "SUBTLE", 0.92f, 0.2f, 0.65f, 2.6f, 25.0f, 0.55f },
    { "CLASSIC", 0.85f, 0.3f, 0.8f, 3.8f, 35.0f, 0.5f },
    { "HEAVY", 0.78f, 0.42f, 0.95f, 5.5f, 45.0f, 0.4f },
} };

juce::CallOutBox& FxPanel::show(Session& session, int track, juce::Component& anchor)
{
    auto panel = std::make_unique<FxPanel>(session, track);
    panel->setSize(420, 372);
    auto& box = juce::CallOutBox::launchAsynchronously(std::move(panel), anchor.getScreenBounds(), nullptr);
    box.setDismissalMouseClicksAreAlwaysConsumed(true);
    return box;
}

FxPanel::FxPanel(Session& s, int trackIndex) : session(s), track(trackIndex)
{
    setSize(420, 372);
}

FxPanel::~FxPanel() = default;

void FxPanel::paint(juce::Graphics&) {}

void FxPanel::resized() {}

juce::PopupMenu FxPanel::myPresetsMenu() const
{
    return {};
}

void FxPanel::myPresetChosen(int) {}
} // namespace wendloft::ui
