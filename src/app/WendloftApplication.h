#pragma once

#include "app/CommandLine.h"
#include "app/MainWindow.h"
#include "app/QueuedXEvents.h"
#include "platform/StartRequestSocket.h"
#include "ui/look/TapeLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace wendloft
{
// The program on JUCE's message loop: reads the command line once, runs a headless mode or
// opens the main window, and takes the files of later starts.
class WendloftApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Wendloft"; }
    const juce::String getApplicationVersion() override { return WENDLOFT_VERSION; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise(const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted(const juce::String& commandLine) override;
    void systemRequestedQuit() override;

    // Opens each file in the window, in order: ".wendloft" files as tapes, others as takes.
    void openFiles(const juce::Array<juce::File>& files);
    MainWindow* getMainWindow() { return mainWindow.get(); }

    // Before JUCE starts: JUCE looks for a display before the application is made.
    static void keepHeadlessModesAwayFromDisplays(int argc, char* argv[]);

private:
    int runHeadlessMode(const CommandLine& commandLine);
    bool handedToOpenWindow(const CommandLine& commandLine);
    void startNormally(const CommandLine& commandLine);
    void scheduleAutomatedActions(const CommandLine& commandLine);
    void stopListeningAndQuit();
    static void takeLaterStart(std::shared_ptr<platform::StartRequest> request);

    ui::TapeLookAndFeel lookAndFeel;
    std::unique_ptr<QueuedXEvents> queuedXEvents;
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<platform::StartRequestListener> laterStarts;
};
} // namespace wendloft
