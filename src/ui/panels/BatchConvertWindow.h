#pragma once

#include "session/Session.h"
#include "ui/panels/BatchConvertPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace wendloft::ui
{
// The batch window: a desktop window of its own around one BatchConvertPanel. Closing it while
// files convert asks first; once closed it hides and tells its owner through onClose (posted
// to the message loop), who then deletes it, and with it the panel and the converter's thread.
class BatchConvertWindow : public juce::DocumentWindow
{
public:
    BatchConvertWindow(Session& session, std::function<void()> onClose);
    ~BatchConvertWindow() override;

    void closeButtonPressed() override;

    BatchConvertPanel& getPanel() { return *panel; }

    // The first size for a display's user area (none: no display).
    static juce::Point<int> firstSize(std::optional<juce::Rectangle<int>> userArea);

private:
    void hideAndReport();

    BatchConvertPanel* panel = nullptr; // owned as the window's content
    std::function<void()> onClose;
};
} // namespace wendloft::ui
