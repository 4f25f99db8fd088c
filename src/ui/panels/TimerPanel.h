#pragma once

#include "session/Session.h"
#include "ui/look/SmallKey.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace wendloft::ui
{
// Sets the record timer: start now or at a clock time, stop by hand, after a length or at a
// clock time. What is typed is read as it is typed, and a line below shows what will happen
// or why the text is refused. SET THE TIMER hands the timer to the Session (which runs it)
// and remembers the choices and texts; TURN IT OFF clears it.
class TimerPanel : public juce::Component
{
public:
    static constexpr int width = 420;
    static constexpr int height = 236;

    explicit TimerPanel(Session& session);
    ~TimerPanel() override;

    // Opens a panel in a call-out box pointing at the anchor.
    static juce::CallOutBox& show(Session& session, juce::Component& anchor);

    // Row 0 start (0 NOW, 1 AT); row 1 stop (0 UNTIL STOP, 1 FOR, 2 UNTIL).
    void choose(int row, int choice);

    // The timer the panel's keys and texts describe, or the sentence saying what to type.
    bool work(Session::RecordTimer& timer, juce::String& error) const;

    // The line under the keys: what will happen, or (error true) why the input is refused.
    struct Preview
    {
        juce::String text;
        bool error = false;
    };
    Preview preview() const;

    // The line at the foot of the panel: keep Wendloft open, and whether the computer is kept
    // awake meanwhile or has to be kept from sleeping by hand.
    juce::String footnote() const;

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    void style(juce::TextEditor& box);
    void setTheTimer();
    void turnItOff();

    Session& session;
    SmallKey nowKey { "NOW" }, atKey { "AT" };
    std::array<SmallKey, 3> stopKeys { SmallKey("UNTIL STOP"), SmallKey("FOR"), SmallKey("UNTIL") };
    juce::TextEditor startBox, stopBox;
    SmallKey setKey { "SET THE TIMER" }, offKey { "TURN IT OFF" };
    int startChoice = 1;
    int stopChoice = 1;
    juce::String message;
    juce::String forText, untilText;

    JUCE_DECLARE_NON_COPYABLE(TimerPanel)
};
} // namespace wendloft::ui
