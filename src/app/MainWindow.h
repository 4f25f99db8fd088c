#pragma once

#include "session/Session.h"
#include "ui/deck/Desk.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace wendloft
{
// The one top-level window of a normal run: holds the run's Session, shows the desk, sizes
// itself to the deck shown and carries the actions the application and automated runs start.
class MainWindow : public juce::DocumentWindow
{
public:
    // An empty settingsFile means the Session's default settings file.
    MainWindow(const juce::File& settingsFile, bool automated);
    ~MainWindow() override;

    void closeButtonPressed() override;
    int getDesktopWindowStyleFlags() const override;

    // Takes a new design size and resizes the window: centred at scale 1 when `centre`, else
    // keeping its scale and top-left corner; capped to the display either way.
    void fitTo(int width, int height, bool centre);

    // Automated and command-line actions on the shown deck.
    void openAbout(bool check);
    void openBatchConvert(const juce::File& file, bool convert);
    void playDemoQuietly();
    void showLoadMenu();

    Session& getSession() { return session; }
    juce::Point<int> getDesignSize() const { return { designWidth, designHeight }; }

    // What quitting does once the shown deck lets it go ahead: JUCE's quit unless the owner
    // sets more.
    std::function<void()> onQuit = [] { juce::JUCEApplicationBase::quit(); };

private:
    std::optional<juce::Rectangle<int>> usableAreaOfDisplay() const;

    Session session;
    ui::Desk* desk = nullptr; // owned as the content component
    bool automated = false;
    int designWidth = 1200;
    int designHeight = 780;
};
} // namespace wendloft
