#pragma once

#include <string>

namespace wendloft::test
{
// Points DISPLAY, and JUCE's own display connection, at the test display. JUCE connects once,
// when the desktop is first asked for (setting a default look and feel is enough), to DISPLAY
// as it is then and to ":0" when it is unset: a fixture that points DISPLAY at the test display
// after that made its windows on whatever ":0" was (another run's display, or none at all,
// and then JUCE knew no main display). A connection made elsewhere is made again on the test
// display, as long as no window is open on it. The destructor unsets DISPLAY.
class JuceOnTestDisplay
{
public:
    explicit JuceOnTestDisplay(const std::string& testDisplay);
    ~JuceOnTestDisplay();
    JuceOnTestDisplay(const JuceOnTestDisplay&) = delete;
    JuceOnTestDisplay& operator=(const JuceOnTestDisplay&) = delete;

    // Whether JUCE draws its windows on the test display from now on.
    bool connected() const;

private:
    std::string display;
};
} // namespace wendloft::test
