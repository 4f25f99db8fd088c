/*
 * Hosts the simple and advanced decks together, shows the one that matches the Session's view, and
 * scales it into the window over a shaded background with a drop shadow. The constructor's order
 * matters: skins are loaded and applied before the decks are wired, and the Session's confirm hook
 * and change listener are installed before the first showMode. Every Session change returns
 * through changeListenerCallback, which switches decks and retries the system-wide REC / PAUSE /
 * MARK keys only when their setting changes. Dropped sound files go to the Session's import, and
 * their track and time depend on the view and on where the drop lands.
 */
#include "ui/deck/Desk.h"

#include "io/TakeLoader.h"
#include "ui/look/ColourFiles.h"
#include "ui/look/SkinList.h"
#include "ui/look/TapeLookAndFeel.h"
#include "ui/panels/AboutPanel.h"

#include <algorithm>
#include <cmath>

namespace wendloft::ui
{
namespace
{
// Relative paths are skipped, and so is any file TakeLoader does not take as audio. An empty
// result makes the desk refuse the whole drag.
std::vector<juce::File> acceptedSoundFiles(const juce::StringArray& files)
{
    std::vector<juce::File> accepted;
    for (const auto& path : files)
        if (juce::File::isAbsolutePath(path) && TakeLoader::isAudioFile(juce::File(path)))
            accepted.emplace_back(path);
    return accepted;
}

void applyLookAndFeelSkin()
{
    // Re-skins only when the default look is a TapeLookAndFeel; any other look is left as it is.
    if (auto* look = dynamic_cast<TapeLookAndFeel*>(&juce::LookAndFeel::getDefaultLookAndFeel()))
        look->applySkin();
}
} // namespace

Desk::Desk(Session& s, bool isInteractive) : session(s), simpleDeck(s), advancedDeck(s), interactive(isInteractive)
{
    addChildComponent(simpleDeck);
    addChildComponent(advancedDeck);

    loadSkinFiles(skinFolders());
    selectSavedSkin();
    applySkinEverywhere();

    wireDeck(simpleDeck);
    wireDeck(advancedDeck);
    installConfirm();
    session.addChangeListener(this);
    showMode();
    // Run when the desktop answers the key request. An empty `missing` means nothing was refused,
    // and then the status line is left alone.
    hotkeys.onDesktopAnswer = [this](const juce::String& missing) {
        if (missing.isNotEmpty())
            session.setStatus("The desktop did not give Wendloft the keys for " + missing
                                  + " from any program (Wendloft's own keys still work in its window).",
                              false);
    };
    hotkeys.onKeysOverX11 = [this](const juce::String& missing) { reportKeysOverX11(missing); };
    applyHotkeys();
}

Desk::~Desk()
{
    // The listener is removed and the confirm hook cleared first, so the Session can no longer
    // call into a desk that is being destroyed.
    session.removeChangeListener(this);
    session.confirm = nullptr;
    batchWindow.reset();
    hotkeys.disable();
}

DeckBase& Desk::getDeck()
{
    if (showingAdvanced)
        return advancedDeck;
    return simpleDeck;
}

void Desk::selectSavedSkin()
{
    auto& settings = session.getSettings();
    // A saved skin name wins. If it is unset or names no loaded skin, the saved index is used, and
    // 0 when no index was saved either.
    if (! setSkinByName(settings.getValue("skinName")))
        setSkin(settings.getIntValue("skin", 0));
}

void Desk::wireDeck(DeckBase& deck)
{
    deck.onTitle = [this](const juce::String& text) {
        if (onTitle)
            onTitle(text);
    };
    deck.onSkinChanged = [this] { applySkinEverywhere(); };
    deck.onBatchConvert = [this] { showBatchConvert(); };
    deck.onAboutRequested = [this](juce::Rectangle<int> screenArea) { AboutPanel::show(session, screenArea); };
}

void Desk::installConfirm()
{
    // The SafePointer turns null once the desk is gone, so a question asked later still shows a
    // box, just not tied to a component.
    session.confirm = [safeDesk = juce::Component::SafePointer<Desk>(this)](const juce::String& question,
                                                                           std::function<void()> onYes) {
        auto options = juce::MessageBoxOptions()
                           .withIconType(juce::MessageBoxIconType::QuestionIcon)
                           .withTitle("Wendloft")
                           .withMessage(question)
                           .withButton("Yes")
                           .withButton("Cancel")
                           .withAssociatedComponent(safeDesk.getComponent());
        juce::AlertWindow::showAsync(options, [onYes = std::move(onYes)](int result) {
            // Only result 1 runs onYes; Cancel or any other result leaves the action undone.
            if (result == 1 && onYes)
                onYes();
        });
    };
}

void Desk::applySkinEverywhere()
{
    applyLookAndFeelSkin();
    simpleDeck.skinChanged();
    advancedDeck.skinChanged();
    repaint();
}

void Desk::showMode()
{
    showingAdvanced = session.getView() == Session::View::advanced;
    simpleDeck.setVisible(! showingAdvanced);
    advancedDeck.setVisible(showingAdvanced);
    // The visible deck changed, so its transform is fitted again right away.
    resized();
    repaint();
    // Focus is taken only while the desk is on screen, so the shown deck gets the keys.
    if (isShowing())
        getDeck().grabKeyboardFocus();
    if (onDesignSize)
        onDesignSize(designSize().x, designSize().y);
}

void Desk::changeListenerCallback(juce::ChangeBroadcaster*)
{
    // Keys that could not be taken are tried again only when the setting changes: each try
    // reports in the status line, and every status change comes back here.
    if (interactive && hotkeysWanted() != hotkeysAskedFor)
        applyHotkeys();
    // Compares the view with the deck actually shown, so a change that leaves the view alone does
    // not relayout.
    if ((session.getView() == Session::View::advanced) != showingAdvanced)
    {
        showMode();
        // The deck just shown is brought up to date at once, its track rows among it: its own
        // timer's first tick can come late on a busy machine, and until then it would show, and
        // take clicks on, a deck without them.
        refreshShownDeck();
    }
}

bool Desk::hotkeysWanted()
{
    return session.getSettings().getBoolValue("globalHotkeys", true);
}

void Desk::applyHotkeys()
{
    // Stored before enable, because enable's reports set the status. The status change that
    // follows calls back here, finds the setting unchanged and so does not retry.
    hotkeysAskedFor = interactive && hotkeysWanted();
    if (! hotkeysAskedFor)
    {
        hotkeys.disable();
        return;
    }
    // Already holding the keys: enabling again would only repeat the same report.
    if (hotkeys.isEnabled())
        return;
    reportKeysOverX11(hotkeys.enable([this](GlobalHotkeys::Key key) { hotkeyPressed(key); }));
}

void Desk::reportKeysOverX11(const juce::String& missing)
{
    juce::StringArray said;
    if (missing.isNotEmpty())
        said.add("Other programs hold the keys for " + missing
                 + " from any program, so Wendloft could not take them (Wendloft's own keys still work in its "
                   "window).");
    // Both notes can apply at once, and they are joined into one status line.
    if (hotkeys.worksOnlyOverX11Windows())
        said.add("REC, PAUSE and MARK from any program work only while an X11 window is in front: this Wayland "
                 "desktop does not let programs take keys for the whole desktop.");
    if (! said.isEmpty())
        session.setStatus(said.joinIntoString(" "), false);
}

void Desk::hotkeyPressed(GlobalHotkeys::Key key)
{
    const auto mode = session.getMode();
    if (key == GlobalHotkeys::Key::rec)
    {
        // REC toggles: it stops a recording in progress and otherwise starts one.
        if (Session::isRecordingMode(mode))
            session.stop();
        else
            session.recordNow();
    }
    else if (key == GlobalHotkeys::Key::pause)
        session.pause();
    else
        session.markSongNow();
}

void Desk::showBatchConvert()
{
    // Made only once, and reused while it lives. Its close callback drops the pointer through a
    // SafePointer, so a window that outlives the desk touches nothing.
    if (batchWindow == nullptr)
        batchWindow = std::make_unique<BatchConvertWindow>(session, [safeDesk = juce::Component::SafePointer<Desk>(this)] {
            if (safeDesk != nullptr)
                safeDesk->batchWindow.reset();
        });
    // An existing window may be minimised, so it is restored before it is brought to the front.
    batchWindow->setMinimised(false);
    batchWindow->toFront(true);
}

void Desk::refreshShownDeck()
{
    if (showingAdvanced)
        advancedDeck.refreshTick();
    else
        simpleDeck.refreshTick();
}

juce::Point<int> Desk::designSize() const
{
    if (showingAdvanced)
        return { AdvancedDeck::width, AdvancedDeck::height };
    return { SimpleDeck::width, SimpleDeck::height };
}

void Desk::resized()
{
    fitDeck(simpleDeck, SimpleDeck::width, SimpleDeck::height);
    fitDeck(advancedDeck, AdvancedDeck::width, AdvancedDeck::height);
}

void Desk::fitDeck(DeckBase& deck, int designWidth, int designHeight)
{
    // Each deck keeps its design size as bounds and is only scaled by its transform, so both keep
    // their layout coordinates.
    deck.setBounds(0, 0, designWidth, designHeight);
    const float w = (float) getWidth(), h = (float) getHeight();
    // Uniform scale that fits both ways: a 600x500 desk and a 1200x800 design give min(0.5, 0.625)
    // = 0.5, so the deck is 600x400 with 50 px left over vertically.
    const float s = std::min(w / (float) designWidth, h / (float) designHeight);
    // Also catches a zero-size desk and a NaN scale.
    if (! (s > 0.0f))
        return;
    const float p = std::max(1.0f, juce::Component::getApproximateScaleFactorForComponent(this));
    // Offsets are rounded to whole physical pixels: with scale factor 1.5, an offset of 50.5
    // becomes round(75.75) / 1.5 = 50.667.
    const float x = std::round((w - (float) designWidth * s) / 2.0f * p) / p;
    const float y = std::round((h - (float) designHeight * s) / 2.0f * p) / p;
    deck.setTransform(juce::AffineTransform::scale(s).translated(x, y));
}

void Desk::paint(juce::Graphics& g)
{
    const auto desk = skin().desk;
    const auto centre = getLocalBounds().toFloat().getCentre();
    g.setGradientFill(juce::ColourGradient(desk.brighter(0.35f), centre, desk, { 0.0f, 0.0f }, true));
    g.fillAll();
    paintShadow(g);
}

void Desk::paintShadow(juce::Graphics& g)
{
    auto& deck = getDeck();
    const auto box = deck.getLocalBounds().toFloat().transformedBy(deck.getTransform());
    const float designWidth = (float) deck.getWidth();
    if (designWidth <= 0.0f)
        return;
    // k follows the deck's shown scale but never drops below 0.3, so the shadow stays visible on a
    // tiny window.
    const float k = std::max(0.3f, box.getWidth() / designWidth);
    // Ten layers, drawn from the widest (n 10, alpha 0.015) to the tightest (n 1, alpha 0.087).
    // They stack darker towards the deck and are pushed down 1.6 * n * k so the shadow falls below
    // it.
    for (int n = 10; n >= 1; --n)
    {
        g.setColour(juce::Colours::black.withAlpha(0.015f + 0.08f * (1.0f - (float) n / 10.0f)));
        const float e = 1.4f * (float) n * k;
        const juce::Rectangle<float> area(box.getX() - e, box.getY() - e + 1.6f * (float) n * k,
                                          std::max(0.0f, box.getWidth() + 2.0f * e),
                                          std::max(0.0f, box.getHeight() + 2.0f * e));
        g.fillRoundedRectangle(area, 18.0f * k + (float) n);
    }
}

bool Desk::isInterestedInFileDrag(const juce::StringArray& files)
{
    return ! acceptedSoundFiles(files).empty();
}

void Desk::fileDragEnter(const juce::StringArray& files, int x, int y)
{
    // Entering is handled as a first move, so the drop preview shows at once.
    fileDragMove(files, x, y);
}

juce::Point<int> Desk::pointOnLanes(int x, int y)
{
    // Converted through the advanced deck's lanes even in the simple view. onLanes then rejects
    // the point there.
    return advancedDeck.lanes.getLocalPoint(this, juce::Point<int>(x, y));
}

bool Desk::onLanes(juce::Point<int> lanesPoint) const
{
    return showingAdvanced && advancedDeck.lanes.getLocalBounds().contains(lanesPoint);
}

void Desk::fileDragMove(const juce::StringArray&, int x, int y)
{
    const auto point = pointOnLanes(x, y);
    // Off the lanes, or in the simple view, the preview is hidden rather than moved.
    advancedDeck.lanes.showFileDropPreview(point, onLanes(point));
}

void Desk::fileDragExit(const juce::StringArray&)
{
    advancedDeck.lanes.showFileDropPreview({}, false);
}

void Desk::filesDropped(const juce::StringArray& files, int x, int y)
{
    // The preview is cleared before anything else, even when none of the files are taken.
    fileDragExit(files);
    const auto accepted = acceptedSoundFiles(files);
    if (accepted.empty())
        return;
    if (! showingAdvanced)
    {
        // The simple view always imports onto track 0 at 0 seconds.
        session.importFiles(accepted, 0, 0.0);
        return;
    }
    const auto point = pointOnLanes(x, y);
    if (onLanes(point))
    {
        const auto [track, seconds] = advancedDeck.lanes.fileDropTarget(point);
        session.importFiles(accepted, track, seconds);
        return;
    }
    const double rate = session.getSampleRate();
    // Dropped off the lanes in the advanced view, the files go to the selected track at the
    // playhead: position 96000 at 48000 Hz gives 2.0 s. An unknown rate gives 0.
    session.importFiles(accepted, session.getSelectedTrack(),
                        rate > 0.0 ? (double) session.getPosition() / rate : 0.0);
}
} // namespace wendloft::ui
