#pragma once

#include "session/Session.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace wendloft
{
// Stands where the desk goes until the desk is built: the skin's desk colour, the name and the
// Session's status line, and the window title the deck gives (the take's name once there is one).
class DeskPlaceholder : public juce::Component, private juce::ChangeListener
{
public:
    explicit DeskPlaceholder(Session& session);
    ~DeskPlaceholder() override;

    void paint(juce::Graphics& g) override;

    // Called with the window title whenever it changes.
    std::function<void(const juce::String&)> onTitle;

    // The design size of the deck it stands for (the simple deck's).
    static constexpr int designWidth = 1200;
    static constexpr int designHeight = 780;

private:
    void changeListenerCallback(juce::ChangeBroadcaster*) override;

    juce::String titleNow() const;

    Session& session;
    juce::String title;
};
} // namespace wendloft
