/*
 * Opens a panel in an asynchronously launched call-out box whose outside clicks are always
 * consumed, and closes the nearest enclosing box from inside a panel.
 */
#include "ui/panels/CallOut.h"

namespace wendloft::ui
{
juce::CallOutBox& launchCallOut(std::unique_ptr<juce::Component> panel, juce::Component& anchor)
{
    auto& box = juce::CallOutBox::launchAsynchronously(std::move(panel), anchor.getScreenBounds(), nullptr);
    box.setDismissalMouseClicksAreAlwaysConsumed(true);
    return box;
}

void dismissCallOut(juce::Component& inside)
{
    if (auto* box = inside.findParentComponentOfClass<juce::CallOutBox>())
        box->dismiss();
}
} // namespace wendloft::ui
