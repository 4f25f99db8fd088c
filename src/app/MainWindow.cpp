#include "app/MainWindow.h"

#include "app/DeskPlaceholder.h"
#include "app/WindowFit.h"
#include "ui/look/SkinList.h"

namespace wendloft
{
namespace
{
const char* const windowTitle = "Wendloft by Pellinforth";

void notBuiltYet(const char* action)
{
    std::fprintf(stderr, "Wendloft: %s is not built yet.\n", action);
}
} // namespace

MainWindow::MainWindow(const juce::File& settingsFile, bool isAutomated)
    : juce::DocumentWindow(windowTitle, ui::skin().desk, juce::DocumentWindow::allButtons, true),
      session(true, settingsFile),
      automated(isAutomated)
{
    setUsingNativeTitleBar(true);
    // The desk goes here when it is built; until then a placeholder of the simple deck's size.
    auto* desk = new DeskPlaceholder(session);
    desk->onTitle = [this](const juce::String& title) { setName(title); };
    setContentOwned(desk, false);
    setResizable(true, false);
    setResizeLimits(840, 520, 6000, 4000);
    designWidth = DeskPlaceholder::designWidth;
    designHeight = DeskPlaceholder::designHeight;
    fitTo(designWidth, designHeight, true);
    setVisible(true);
}

MainWindow::~MainWindow()
{
    // The desk goes before the Session it shows.
    clearContentComponent();
}

void MainWindow::closeButtonPressed()
{
    // The shown deck will ask before unsaved work is lost; until it exists, quit at once.
    juce::JUCEApplicationBase::quit();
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
    const auto size = fitWindowSize({ getWidth(), getHeight() }, { designWidth, designHeight }, { width, height },
                                    centre, usableAreaOfDisplay());
    designWidth = width;
    designHeight = height;
    if (centre)
        centreWithSize(size.x, size.y);
    else
        setSize(size.x, size.y);
}

void MainWindow::openAbout(bool)
{
    notBuiltYet("the about panel");
}

void MainWindow::openBatchConvert(const juce::File&, bool)
{
    notBuiltYet("the batch convert window");
}

void MainWindow::playDemoQuietly()
{
    notBuiltYet("the demo take");
}

void MainWindow::showLoadMenu()
{
    notBuiltYet("the LOAD menu");
}
} // namespace wendloft
