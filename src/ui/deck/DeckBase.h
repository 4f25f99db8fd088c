#pragma once

#include "capture/InputRecorder.h"
#include "capture/OutputDevices.h"
#include "session/Session.h"
#include "ui/deck/DeckDialogs.h"
#include "ui/deck/DeckFace.h"
#include "ui/look/CassetteView.h"
#include "ui/look/CounterDisplay.h"
#include "ui/look/LampSwitch.h"
#include "ui/look/ModeSwitch.h"
#include "ui/look/PianoKey.h"
#include "ui/look/SmallKey.h"
#include "ui/look/VuMeter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace wendloft::ui
{
// The face both decks share and the road from a key to the Session: the cassette, the VU
// meters and the counter, the transport row and the small keys, RECORD FROM, the lamp
// switches, the view switch, COLORS, BATCH CONVERT and DRAG SECTION. It wires each of them to
// a Session call or a menu, paints the deck face into a cached layer, follows the Session
// sixty times a second while it is shown, and turns key presses into commands.
//
// Its work is spread over files by concern: DeckBase.cpp (construction, layout, painting),
// DeckBaseRefresh.cpp, DeckBaseKeys.cpp, DeckBaseFileMenus.cpp, DeckBaseColors.cpp,
// DeckBaseSources.cpp, DeckBaseSetupMenus.cpp and DeckBaseGrip.cpp.
class DeckBase : public juce::Component,
                 private juce::Timer,
                 private juce::ChangeListener,
                 public juce::DragAndDropContainer
{
public:
    // The DRAG SECTION key: a drag that leaves it carries the highlighted section out as a
    // WAV file; a click only explains that.
    class SectionGrip : public SmallKey
    {
    public:
        SectionGrip();
        void mouseDown(const juce::MouseEvent& e) override;
        void mouseDrag(const juce::MouseEvent& e) override;

        std::function<void()> onDragOut;
        bool dragStarted = false;
    };

    // The RECORD FROM box: rebuilt from the system each time before it opens.
    class SourceBox : public juce::ComboBox
    {
    public:
        void showPopup() override;
        std::function<void()> onBeforePopup;
    };

    DeckBase(Session& session, int designWidth, int designHeight);
    ~DeckBase() override;

    // Off for automated runs: every key is then used up and does nothing.
    static bool keyboardShortcuts;

    virtual void refreshParts(double dt) = 0;
    virtual void zoomBy(double factor) = 0;
    virtual void zoomToFit() = 0;
    virtual void paintStatic(juce::Graphics& g) = 0;
    virtual void paintDynamic(juce::Graphics& g);

    void placeKeys(int x, int y, int keyWidth, int gap, int keyHeight);
    void paintBody(juce::Graphics& g);
    void paintKeyLabels(juce::Graphics& g);
    juce::Rectangle<int> badgeArea() const;
    void skinChanged();

    void showLevels(float level, float peak);
    void updateFullLevelTip();
    void refreshSources();

    void requestQuit(std::function<void()> quit);
    void showSaveMenu();
    void showLoadMenu();
    void showEjectMenu();
    void showAlbumMenu();
    void showPlayModeMenu();
    void showSkinMenu();
    void showNormalizeMenu();
    void showRecSetupMenu();
    void showCleanUp();
    void showTimer();
    void chooseSaveFile(const SaveOptions& options, bool stems);
    void chooseTapeToSave();
    void chooseTapeToOpen();
    void chooseFileToLoad(bool asTrack);
    void chooseAlbumFolder(const SaveOptions& options);

    // Replaces how the deck asks the user (file choosers, questions, menus, the file manager).
    void setDialogs(std::unique_ptr<DeckDialogs> replacement) { dialogs = std::move(replacement); }

    // Where RECORD FROM learns the programs that play and the inputs there are: the system's
    // own lists unless a test gives others. `inputLister` is what every new deck starts with,
    // for tests whose decks list their sources while they are being built (a desk's).
    static std::function<std::vector<InputDevice>()> inputLister;
    std::function<std::vector<AudioApp>()> listApps = [] { return listAudioApps(); };
    std::function<std::vector<InputDevice>()> listInputs = [] { return inputLister(); };

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void visibilityChanged() override;
    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;

    std::function<void(const juce::String&)> onTitle;
    std::function<void()> onSkinChanged;
    std::function<void(juce::Rectangle<int>)> onAboutRequested;
    std::function<void()> onBatchConvert;

protected:
    SectionGrip grip;
    std::vector<juce::Rectangle<int>> keyLabelAreas;
    Session& session;
    const int designWidth, designHeight;
    CassetteView cassette;
    VuMeter leftMeter { "L" }, rightMeter { "R" };
    CounterDisplay counter;
    PianoKey recKey { "REC", KeySymbol::record, true };
    PianoKey playKey { "PLAY", KeySymbol::play, false };
    PianoKey pauseKey { "PAUSE", KeySymbol::pause, false };
    PianoKey stopKey { "STOP", KeySymbol::stop, false };
    PianoKey startKey { "START", KeySymbol::toStart, false };
    PianoKey endKey { "END", KeySymbol::toEnd, false };
    PianoKey ejectKey { "EJECT", KeySymbol::eject, false };
    PianoKey loadKey { "LOAD", KeySymbol::load, false };
    PianoKey saveKey { "SAVE", KeySymbol::save, false };
    std::array<PianoKey*, 9> transportKeys { &recKey, &playKey, &pauseKey, &stopKey, &startKey,
                                             &endKey, &ejectKey, &loadKey, &saveKey };
    SmallKey cutKey { "CUT" }, keepKey { "KEEP" }, normalizeKey { "NORMALIZE" }, louderKey { "LOUDER" },
        quieterKey { "QUIETER" }, reverseKey { "REVERSE" }, undoKey { "UNDO" }, redoKey { "REDO" },
        zoomOutKey { "ZOOM -" }, zoomInKey { "ZOOM +" }, fitKey { "FIT" }, pitchKey { "PITCH / FX" },
        albumKey { "ALBUM" }, cleanUpKey { "CLEAN UP" }, timerKey { "TIMER" }, recSetupKey { "REC SETUP" };
    SourceBox sourceBox;
    std::vector<OutputDevice> outputs;
    std::vector<AudioApp> apps;
    std::map<int, RecordSource> sourceIds;
    LampSwitch fullLevelSwitch { "FULL LEVEL" }, autoRecSwitch { "AUTO REC" }, loopSwitch { "LOOP" };
    ModeSwitch modeSwitch;
    SmallKey colorsKey { "COLORS" }, batchKey { "BATCH CONVERT" };
    std::unique_ptr<DeckDialogs> dialogs;
    juce::TooltipWindow tooltipWindow { this, 600 };
    juce::Image brushedImage, woodImage, hammeredImage, faceCache;
    float faceCacheScale = 0.0f;
    double lastTickMs = 0.0, meterTime = 0.0;
    bool meterTick = false;
    int tipTicks = 0;
    juce::String title;

    // One refresh tick (also called by tests and the benchmark).
    void refreshTick();

private:
    void timerCallback() override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;

    void addChildren();
    void paintFinish(juce::Graphics& g, juce::Rectangle<float> face);
    void paintBadge(juce::Graphics& g, float cheek);
    void wireTransport();
    void wireEditKeys();
    void wireSwitches();
    void applyFace(const DeckFace& face);
    void feedMeters(const DeckFace& face);
    void runShortcut(const juce::KeyPress& key);
    void escape();
    void dragSectionOut();

    void saveMenuChosen(int id);
    void loadMenuChosen(int id, const juce::Array<juce::File>& takes);
    void albumMenuChosen(int id);
    void skinMenuChosen(int id);
    void normalizeChosen(int id);
    void recSetupChosen(int id);
    void saveColours();
    void sourceChosen();
    // Saves to `file`, first asking to replace a different existing file it turned into.
    void saveChecked(const juce::File& chosen, const juce::File& file, std::function<void()> save);
    void takeFocusBack();

    JUCE_DECLARE_WEAK_REFERENCEABLE(DeckBase)
};

// The Left and Right arrows move the playhead by 5 s (30 s with Shift) unless a control that
// uses the arrows itself has the focus.
bool handleTimelineSeekKey(Session& session, const juce::KeyPress& key, juce::Component* focused);
} // namespace wendloft::ui
