/*
 * Builds the batch window around one panel, sizes it from the primary display, and closes it in
 * two steps: closeButtonPressed asks first while the converter is busy, then hideAndReport hides
 * the window and posts onClose to the message loop, where the owner deletes it.
 */
#include "ui/panels/BatchConvertWindow.h"

#include "ui/look/SkinList.h"

namespace wendloft::ui
{
BatchConvertWindow::BatchConvertWindow(Session& session, std::function<void()> closed)
    : juce::DocumentWindow("Batch Convert - Wendloft", skin().band,
                           juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, false),
      onClose(std::move(closed))
{
    setUsingNativeTitleBar(true);
    panel = new BatchConvertPanel(session);
    // The window owns and later deletes the panel; false keeps the window from following the
    // panel's size, since centreWithSize below sets it.
    setContentOwned(panel, false);
    setResizable(true, false);
    // The least size equals the 800 by 540 that firstSize falls back to on small displays.
    setResizeLimits(800, 540, 3000, 2400);
    std::optional<juce::Rectangle<int>> area;
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        area = display->userArea;
    const auto size = firstSize(area);
    centreWithSize(size.x, size.y);
    addToDesktop();
    setVisible(true);
    panel->grabKeyboardFocus();
}

BatchConvertWindow::~BatchConvertWindow()
{
    // The panel, and with it the converter's thread, goes before the window.
    clearContentComponent();
}

juce::Point<int> BatchConvertWindow::firstSize(std::optional<juce::Rectangle<int>> area)
{
    if (! area)
        return { 960, 760 };
    // A 1920 by 1080 area gives min(1920, 1000) - 40 = 960 wide and min(1080, 820) - 60 = 760
    // high; an area 840 wide or less gives 800.
    const int width = area->getWidth() > 840 ? std::min(area->getWidth(), 1000) - 40 : 800;
    const int height = area->getHeight() > 600 ? std::min(area->getHeight(), 820) - 60 : 540;
    return { width, height };
}

void BatchConvertWindow::hideAndReport()
{
    setVisible(false);
    // The lambda holds its own copy of onClose, so the report still runs if the window is deleted
    // before the message is handled.
    juce::MessageManager::callAsync([report = onClose] {
        if (report)
            report();
    });
}

void BatchConvertWindow::closeButtonPressed()
{
    if (! panel->getConverter().converting)
    {
        hideAndReport();
        return;
    }
    auto options = juce::MessageBoxOptions()
                       .withIconType(juce::MessageBoxIconType::QuestionIcon)
                       .withTitle("Batch Convert")
                       .withMessage("Stop converting and close? The files done so far are kept; the one being "
                                    "converted is left out.")
                       .withButton("Stop and close")
                       .withButton("Keep converting")
                       .withAssociatedComponent(this);
    juce::AlertWindow::showAsync(options, [safe = juce::Component::SafePointer<BatchConvertWindow>(this)](int result) {
        // Only result 1 stops and closes; a null SafePointer means the window was deleted while
        // the box was open, and then nothing is done.
        if (result != 1 || safe == nullptr)
            return;
        safe->panel->getConverter().cancel();
        safe->hideAndReport();
    });
}
} // namespace wendloft::ui
