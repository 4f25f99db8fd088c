// JUCE's display connection, with the X headers JUCE keeps to itself.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "support/JuceOnTestDisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <optional>

namespace wendloft::test
{
namespace
{
// The display JUCE is connected to: "" when it has no connection, nullopt when it has not
// tried yet.
std::optional<std::string> juceDisplay()
{
    const auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    if (windowSystem == nullptr)
        return std::nullopt;
    auto* connection = windowSystem->getDisplay();
    return connection != nullptr ? std::string(XDisplayString(connection)) : std::string();
}
} // namespace

JuceOnTestDisplay::JuceOnTestDisplay(const std::string& testDisplay) : display(testDisplay)
{
    setenv("DISPLAY", display.c_str(), 1);
    const auto now = juceDisplay();
    if (! now || *now == display || juce::ComponentPeer::getNumPeers() > 0)
        return;
    juce::XWindowSystem::deleteInstance();
    juce::XWindowSystem::getInstance();
    // The desktop hands its display list out read-only; the list is its own, and refreshing
    // it reads the new connection's screens.
    const_cast<juce::Displays&>(juce::Desktop::getInstance().getDisplays()).refresh();
}

JuceOnTestDisplay::~JuceOnTestDisplay()
{
    unsetenv("DISPLAY");
}

bool JuceOnTestDisplay::connected() const
{
    const auto now = juceDisplay();
    return ! now || *now == display;
}
} // namespace wendloft::test
