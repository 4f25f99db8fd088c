#pragma once

#include "session/Session.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace wendloft
{
// Stands where the desk goes until the desk is built: the skin's desk colour, the name and the
// Session's status line.
class DeskPlaceholder : public juce::Component, private juce::ChangeListener
{
public:
    explicit DeskPlaceholder(Session& session);
    ~DeskPlaceholder() override;

    void paint(juce::Graphics& g) override;

    // The design size of the deck it stands for (the simple deck's).
    static constexpr int designWidth = 1200;
    static constexpr int designHeight = 780;

private:
    void changeListenerCallback(juce::ChangeBroadcaster*) override;

    Session& session;
};
} // namespace wendloft
