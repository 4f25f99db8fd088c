#include "app/WendloftApplication.h"

#include "app/HeadlessModes.h"

#include <cstdlib>

namespace wendloft
{
namespace
{
// Runs `action` on the main window after a delay, when there still is one.
void afterDelay(int milliseconds, std::function<void(MainWindow&)> action)
{
    juce::Timer::callAfterDelay(milliseconds, [action = std::move(action)] {
        auto* app = dynamic_cast<WendloftApplication*>(juce::JUCEApplication::getInstance());
        if (app == nullptr)
            return;
        if (auto* window = app->getMainWindow())
            action(*window);
    });
}

bool isTapeFile(const juce::File& file)
{
    return file.hasFileExtension(".wendloft");
}

bool isHeadless(const CommandLine& commandLine)
{
    return commandLine.has("--snapshot") || commandLine.has("--write-skin") || commandLine.has("--icon");
}
} // namespace

// Without a DISPLAY, JUCE connects to display :0 when a server runs there, and the program
// then ends with that server. The headless modes need no display: a name no server can have
// (it has no colon) keeps JUCE from reaching for one.
void WendloftApplication::keepHeadlessModesAwayFromDisplays(int argc, char* argv[])
{
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add(juce::String::fromUTF8(argv[i]));
    const char* display = std::getenv("DISPLAY");
    if (isHeadless(CommandLine(arguments)) && (display == nullptr || *display == '\0'))
        setenv("DISPLAY", "none", 1);
}

void WendloftApplication::initialise(const juce::String&)
{
    const CommandLine commandLine(getCommandLineParameterArray());
    juce::LookAndFeel::setDefaultLookAndFeel(&lookAndFeel);

    if (isHeadless(commandLine))
    {
        setApplicationReturnValue(runHeadlessMode(commandLine));
        quit();
        return;
    }
    if (handedToOpenWindow(commandLine))
    {
        setApplicationReturnValue(0);
        quit();
        return;
    }
    startNormally(commandLine);
}

int WendloftApplication::runHeadlessMode(const CommandLine& commandLine)
{
    juce::String error;
    if (commandLine.has("--snapshot"))
    {
        const auto scale = commandLine.snapshotScale(error);
        if (! scale)
            return failHeadless(error);
        return runSnapshotMode(commandLine.fileValue("--snapshot"), *scale, commandLine.snapshotState(),
                               commandLine.skinIndex());
    }
    if (commandLine.has("--write-skin"))
        return runWriteSkinMode(commandLine.fileValue("--write-skin"), commandLine.skinIndex());

    const auto size = commandLine.iconSize(error);
    if (! size)
        return failHeadless(error);
    return runIconMode(commandLine.fileValue("--icon"), *size);
}

// A plain start that names files hands them to a Wendloft window this user already has open.
// Of starts that come at once, the one that takes the name of this user's window first opens
// the window and listens; the others hand their files to it.
bool WendloftApplication::handedToOpenWindow(const CommandLine& commandLine)
{
    const auto files = commandLine.filesToOpen();
    if (files.isEmpty() || commandLine.isAutomated())
        return false;
    juce::StringArray paths;
    for (const auto& file : files)
        paths.add(file.getFullPathName());
    laterStarts = std::make_unique<platform::StartRequestListener>(takeLaterStart, paths);
    return laterStarts->handedOver();
}

void WendloftApplication::startNormally(const CommandLine& commandLine)
{
    // Listening starts first, so the socket is there by the time the window shows; a request
    // is handled on the message loop, once the window exists. A start that named files has
    // tried for the name already (and opens its window without it when the window holding it
    // did not answer in time).
    if (laterStarts == nullptr)
        laterStarts = std::make_unique<platform::StartRequestListener>(takeLaterStart);
    queuedXEvents = std::make_unique<QueuedXEvents>();
    mainWindow = std::make_unique<MainWindow>(commandLine.fileValue("--settings"), commandLine.isAutomated());
    mainWindow->onQuit = [this] { stopListeningAndQuit(); };
    if (const auto failure = laterStarts->failure(); failure.isNotEmpty())
        mainWindow->getSession().setStatus(failure, true);

    if (const auto file = commandLine.fileToOpen())
        openFiles({ *file });
    else if (commandLine.has("--qa-play"))
        mainWindow->playDemoQuietly();
    scheduleAutomatedActions(commandLine);
}

void WendloftApplication::scheduleAutomatedActions(const CommandLine& commandLine)
{
    if (commandLine.has("--qa-load-menu"))
        afterDelay(1500, [](MainWindow& window) { window.showLoadMenu(); });
    if (commandLine.has("--qa-about"))
    {
        const bool check = commandLine.has("--qa-about-check");
        afterDelay(1500, [check](MainWindow& window) { window.openAbout(check); });
    }
    if (commandLine.has("--qa-batch"))
        mainWindow->openBatchConvert(commandLine.fileValue("--qa-batch"), commandLine.has("--qa-batch-convert"));
}

// Runs on the listener's thread. The request is answered on the message loop, by the message
// that opens its files, and only while the window is there and listening: a message that runs
// once the quit has begun is declined, and one that never runs (the loop has ended) leaves the
// request unanswered; either way its start opens its files itself.
void WendloftApplication::takeLaterStart(std::shared_ptr<platform::StartRequest> request)
{
    juce::MessageManager::callAsync([request] {
        auto* app = dynamic_cast<WendloftApplication*>(juce::JUCEApplication::getInstance());
        if (app == nullptr || app->mainWindow == nullptr || ! request->accept())
            return;
        juce::Array<juce::File> files;
        for (const auto& path : request->getFiles())
            if (juce::File::isAbsolutePath(path) && juce::File(path).existsAsFile())
                files.add(juce::File(path));
        app->openFiles(files);
    });
}

// The window stops listening before it quits: a start that comes later finds no window and
// opens its own at once, and the requests taken before whose turn comes now are declined (the
// window would close with their files), so their starts open them.
void WendloftApplication::stopListeningAndQuit()
{
    laterStarts.reset();
    quit();
}

void WendloftApplication::openFiles(const juce::Array<juce::File>& files)
{
    if (mainWindow == nullptr)
        return;
    auto& session = mainWindow->getSession();
    for (const auto& file : files)
    {
        if (isTapeFile(file))
            session.openTape(file);
        else
            session.loadFile(file);
    }
}

void WendloftApplication::shutdown()
{
    laterStarts.reset();
    mainWindow.reset();
    queuedXEvents.reset();
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
}

void WendloftApplication::anotherInstanceStarted(const juce::String& commandLine)
{
    if (mainWindow == nullptr)
        return;
    juce::StringArray tokens;
    tokens.addTokens(commandLine, true);
    juce::Array<juce::File> files;
    for (const auto& token : tokens)
        if (const auto file = existingFileNamed(token, juce::File::getCurrentWorkingDirectory()))
            files.add(*file);
    openFiles(files);
}

void WendloftApplication::systemRequestedQuit()
{
    if (mainWindow != nullptr)
        mainWindow->closeButtonPressed();
    else
        stopListeningAndQuit();
}
} // namespace wendloft
