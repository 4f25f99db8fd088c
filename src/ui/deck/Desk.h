#pragma once

#include "capture/GlobalHotkeys.h"
#include "session/Session.h"
#include "ui/deck/AdvancedDeck.h"
#include "ui/deck/SimpleDeck.h"
#include "ui/panels/BatchConvertWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace wendloft::ui
{
// The main window's content: both decks for the whole run, one shown at a time and scaled to
// fit, centred on a shaded background. It loads and re-applies the skins, follows the
// Session's view, asks the Session's questions, owns the system-wide REC / PAUSE / MARK keys
// and imports sound files dropped on the window.
class Desk : public juce::Component, private juce::ChangeListener, public juce::FileDragAndDropTarget
{
public:
    // A desk that is not interactive (automated runs, pictures) never takes system-wide keys.
    Desk(Session& session, bool interactive);
    ~Desk() override;

    DeckBase& getDeck();
    void showMode();
    void applySkinEverywhere();
    void applyHotkeys();
    // Opens the batch window, or brings it to the front.
    void showBatchConvert();
    // The batch window while it exists, else null.
    BatchConvertWindow* getBatchWindow() { return batchWindow.get(); }

    void paint(juce::Graphics& g) override;
    void resized() override;

    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void fileDragEnter(const juce::StringArray& files, int x, int y) override;
    void fileDragMove(const juce::StringArray& files, int x, int y) override;
    void fileDragExit(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;

    // One refresh of the shown deck, as its 60 Hz timer does.
    void refreshShownDeck();
    // The design size of the shown deck.
    juce::Point<int> designSize() const;

    // What a system-wide key press does.
    void hotkeyPressed(GlobalHotkeys::Key key);

    std::function<void(const juce::String&)> onTitle;
    std::function<void(int, int)> onDesignSize;

private:
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;
    void wireDeck(DeckBase& deck);
    void installConfirm();
    void selectSavedSkin();
    void fitDeck(DeckBase& deck, int designWidth, int designHeight);
    void paintShadow(juce::Graphics& g);
    bool hotkeysWanted();
    // Says in the status line which keys other programs hold (`missing`, as
    // GlobalHotkeys::enable gives it) and when the keys work only over X11 windows.
    void reportKeysOverX11(const juce::String& missing);
    // A desk point in the advanced deck's track lanes, and whether a drop there lands on them.
    juce::Point<int> pointOnLanes(int x, int y);
    bool onLanes(juce::Point<int> lanesPoint) const;

    Session& session;
    SimpleDeck simpleDeck;
    AdvancedDeck advancedDeck;
    bool showingAdvanced = false;
    bool interactive = false;
    bool hotkeysAskedFor = false; // the system-wide keys setting as last applied
    GlobalHotkeys hotkeys;
    std::unique_ptr<BatchConvertWindow> batchWindow;

    JUCE_DECLARE_WEAK_REFERENCEABLE(Desk)
};
} // namespace wendloft::ui
