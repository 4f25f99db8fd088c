/*
 * Builds the top-level window around a Session and a Desk, sizes it from the deck's design size,
 * and relays title, resize and quit requests between the desk and the application. fitTo remembers
 * the last design size, so a later design change keeps the scale the user has resized to. The
 * remaining methods forward automated actions to the deck, some of them after a delay.
 */
#include "app/MainWindow.h"

#include "app/WindowFit.h"
#include "ui/deck/Desk.h"
#include "ui/look/SkinList.h"
#include "ui/panels/AboutPanel.h"
#include "ui/panels/DemoTake.h"

namespace wendloft
{
namespace
{
const char* const windowTitle = "Wendloft by Pellinforth";
} // namespace

MainWindow::MainWindow(const juce::File& settingsFile, bool isAutomated)
    : juce::DocumentWindow(windowTitle, ui::skin().desk, juce::DocumentWindow::allButtons, false),
      session(true, settingsFile),
      automated(isAutomated)
{
    setUsingNativeTitleBar(true);
    desk = new ui::Desk(session, ! automated);
    // The window owns and deletes the desk. With false it does not follow the desk's own size;
    // fitTo sets the size from the design size instead.
    setContentOwned(desk, false);
    setResizable(true, false);
    setResizeLimits(840, 520, 6000, 4000);
    const auto size = desk->designSize();
    designWidth = size.x;
    designHeight = size.y;
    // The first fit centres at scale 1. Because designWidth and designHeight were stored just
    // before, the kept-scale ratio is defined for later fits.
    fitTo(designWidth, designHeight, true);
    desk->onTitle = [this](const juce::String& title) { setName(title); };
    desk->onDesignSize = [this](int width, int height) { fitTo(width, height, false); };
    // On the desktop only once it is set up: each of the calls above would otherwise make the
    // system window anew, and the first one would show at a default size.
    addToDesktop();
    setVisible(true);
    if (automated)
        ui::DeckBase::keyboardShortcuts = false;
    else
        desk->getDeck().grabKeyboardFocus();
}

// Members are destroyed before the DocumentWindow base destructor would delete the content. The
// desk is therefore cleared here, while session still exists.
MainWindow::~MainWindow()
{
    // The desk goes before the Session it shows.
    clearContentComponent();
}

// The lambda copies onQuit at the moment of the press. A later change to onQuit does not reach a
// request that is already waiting.
void MainWindow::closeButtonPressed()
{
    // The shown deck asks first when unsaved work would be lost.
    desk->getDeck().requestQuit([quit = onQuit] { quit(); });
}

int MainWindow::getDesktopWindowStyleFlags() const
{
    auto styleFlags = juce::DocumentWindow::getDesktopWindowStyleFlags();
    if (automated)
        styleFlags |= juce::ComponentPeer::windowIgnoresKeyPresses;
    return styleFlags;
}

std::optional<juce::Rectangle<int>> MainWindow::usableAreaOfDisplay() const
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect(getScreenBounds(), false);
    if (display == nullptr)
        return std::nullopt;
    return display->userArea;
}

void MainWindow::fitTo(int width, int height, bool centre)
{
    // The old design size is read before it is overwritten. For example, an 1800x1170 window on a
    // 1200x780 design is at scale 1.5, so a new 1000x700 design becomes 1500x1050 before the
    // display cap.
    const auto size = fitWindowSize({ getWidth(), getHeight() }, { designWidth, designHeight }, { width, height },
                                    centre, usableAreaOfDisplay());
    designWidth = width;
    designHeight = height;
    if (centre)
        centreWithSize(size.x, size.y);
    else
        setSize(size.x, size.y);
}

void MainWindow::openAbout(bool check)
{
    auto& deck = desk->getDeck();
    if (deck.onAboutRequested)
        deck.onAboutRequested(deck.localAreaToGlobal(deck.badgeArea()));
    if (check)
        juce::Timer::callAfterDelay(800, [] {
            if (auto* panel = ui::AboutPanel::lastShown.getComponent())
                panel->checkForUpdates();
        });
}

void MainWindow::openBatchConvert(const juce::File& file, bool convert)
{
    desk->showBatchConvert();
    if (auto* batch = desk->getBatchWindow(); batch != nullptr && file != juce::File())
        batch->getPanel().addItems({ file });
    if (! convert)
        return;
    // Conversion starts 2.5 seconds after the item is added. The SafePointer drops the call if the
    // desk has been deleted in the meantime.
    juce::Timer::callAfterDelay(2500, [safeDesk = juce::Component::SafePointer<ui::Desk>(desk)] {
        if (safeDesk == nullptr)
            return;
        if (auto* batch = safeDesk->getBatchWindow())
            batch->getPanel().convertAll();
    });
}

void MainWindow::playDemoQuietly()
{
    const auto take = ui::makeDemoTake();
    const juce::String name = "Playback check (at -60 dB)";
    TapeState tape;
    auto& track = tape.addTrack();
    track.take = take;
    track.takeName = name;
    track.edit = EditState::whole(take->getLength());
    tape.rate = take->sampleRate;
    // The -60 dB goes on the master in the advanced view and on the track's own gain otherwise.
    if (session.getView() == Session::View::advanced)
        tape.master.volume = -60.0f;
    else
        track.edit.gain = -60.0f;
    session.showDemoTape(tape, name, session.getView());
    session.play();
}

void MainWindow::showLoadMenu()
{
    desk->getDeck().showLoadMenu();
}
} // namespace wendloft
