#pragma once

#include "session/Session.h"
#include "ui/look/SmallKey.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace wendloft::ui
{
// What to take out of the current take - mains hum, clicks and crackle, hiss - and the key
// that starts the Session's clean-up. Each row's choice is written to the settings as soon as
// it is made, so the next opening starts from it whether or not it was used.
class CleanUpPanel : public juce::Component
{
public:
    static constexpr int width = 440;
    static constexpr int height = 300;

    explicit CleanUpPanel(Session& session);
    ~CleanUpPanel() override;

    // Opens a panel in a call-out box pointing at the anchor.
    static juce::CallOutBox& show(Session& session, juce::Component& anchor);

    // Row 0 hum, 1 clicks, 2 hiss; choice 0..3 as the row's keys from the left.
    void choose(int row, int choice);
    CleanUpSettings settingsChosen() const;

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    static constexpr int rows = 3;
    using Row = std::array<SmallKey, 4>;

    Row& rowKeys(int row);
    void light(int row);
    void cleanTheTake();

    Session& session;
    Row humKeys { SmallKey("OFF"), SmallKey("FIND IT"), SmallKey("50 HZ"), SmallKey("60 HZ") };
    Row clickKeys { SmallKey("OFF"), SmallKey("LIGHT"), SmallKey("MEDIUM"), SmallKey("HEAVY") };
    Row hissKeys { SmallKey("OFF"), SmallKey("-6 DB"), SmallKey("-12 DB"), SmallKey("-18 DB") };
    SmallKey cleanKey { "CLEAN UP THE TAKE" };
    std::array<int, rows> choices {};
    // The panel opens in a window of its own, where the deck's tooltip window does not reach.
    juce::TooltipWindow tooltipWindow { this, 600 };

    JUCE_DECLARE_NON_COPYABLE(CleanUpPanel)
};
} // namespace wendloft::ui
