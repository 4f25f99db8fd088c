#pragma once

#include "session/Session.h"
#include "ui/panels/UpdateCheck.h"
#include "ui/panels/UpdateNotice.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace wendloft::ui
{
// The call-out opened from the deck's badge: who made Wendloft and which version it is, where
// the recordings go, the libraries it is built with, and three keys: the takes folder, the
// licence terms that ship beside the program, and the update check.
class AboutPanel : public juce::Component
{
public:
    // `termsFile` is the licence text LICENCE TERMS opens; the key is disabled without one.
    explicit AboutPanel(Session& session, const juce::File& termsFile = shippedTermsFile());
    ~AboutPanel() override;

    // Opens a panel in a call-out box pointing at an area of the screen.
    static void show(Session& session, juce::Rectangle<int> screenArea);
    // The panel shown last, null once it has gone.
    static juce::Component::SafePointer<AboutPanel> lastShown;

    // Starts one update check; its answer lands in the status line (and a notice when a newer
    // version is out). Does nothing while a check is running.
    void checkForUpdates();

    const juce::String& getStatus() const { return status; }
    // The text under the description: the takes folder, then the credits.
    juce::String infoText() const;

    // Shows the notice of a newer version; the desktop's alert box unless replaced.
    std::function<void(const UpdateNotice&)> onNotice;

    // "EULA.txt" among the files the program ships (the Resources folder beside the executable,
    // or share/wendloft of the prefix it was installed into).
    static juce::File shippedTermsFile();

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    void openTakesFolder();
    void answered(const updates::Latest& latest, const juce::String& error);
    void setStatus(const juce::String& text);

    Session& session;
    juce::TextButton openTakes { "OPEN THE TAKES FOLDER" };
    juce::TextButton terms { "LICENCE TERMS" };
    juce::TextButton check { "CHECK FOR UPDATES" };
    juce::String status;
    juce::File termsText;
    std::unique_ptr<UpdateCheck> running;
    // The panel opens in a window of its own, where the deck's tooltip window does not reach.
    juce::TooltipWindow tooltipWindow { this, 600 };
};
} // namespace wendloft::ui
