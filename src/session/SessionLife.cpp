// Making and unmaking the Session, the settings read at start, the takes folder, the demo
// tape and the remembered save choices.
//
// Every value read from the settings file is checked before use: a hand-edited or damaged
// file gives the defaults for whatever it holds wrongly, and never a number out of range.
#include "session/Session.h"

#include "model/AppDataFolder.h"
#include "platform/UserFolders.h"
#include "session/TakesFolder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace wendloft
{
namespace
{
constexpr double longestSilenceStop = 86400.0; // a take's whole capacity
constexpr int lowestKbps = 32;
constexpr int highestKbps = 320;
constexpr int lastDeckFormat = (int) SaveFormat::aac;
// The LOAD menu lists as many earlier takes as pruning keeps beside a new one.
constexpr int earlierTakesListed = takesFolder::earlierTakesKept + 1;

juce::File defaultSettingsFile()
{
    return platform::userConfigFolder().getChildFile("Pellinforth").getChildFile("Wendloft.settings");
}

// A stored number, when the text is exactly one finite number.
std::optional<double> storedNumber(const juce::PropertySet& settings, const juce::String& key)
{
    if (! settings.containsKey(key))
        return std::nullopt;
    const auto text = settings.getValue(key).trim();
    if (text.isEmpty())
        return std::nullopt;
    const auto utf8 = text.toStdString();
    char* end = nullptr;
    const double value = std::strtod(utf8.c_str(), &end);
    if (end != utf8.c_str() + utf8.size() || ! std::isfinite(value))
        return std::nullopt;
    return value;
}

double storedSeconds(const juce::PropertySet& settings, const juce::String& key, double fallback, double highest)
{
    return std::clamp(storedNumber(settings, key).value_or(fallback), 0.0, highest);
}

int storedInt(const juce::PropertySet& settings, const juce::String& key, int fallback, int lowest, int highest)
{
    const auto value = storedNumber(settings, key);
    if (! value.has_value())
        return fallback;
    return (int) std::clamp(std::trunc(*value), (double) lowest, (double) highest);
}

// A stored folder, when it names an existing one by its full path.
std::optional<juce::File> storedFolder(const juce::PropertySet& settings, const juce::String& key)
{
    const auto path = settings.getValue(key);
    if (path.isEmpty() || ! juce::File::isAbsolutePath(path))
        return std::nullopt;
    const juce::File folder(path);
    if (! folder.isDirectory())
        return std::nullopt;
    return folder;
}
} // namespace

Session::Session(bool isLive, const juce::File& settingsFile)
    : Session(isLive ? SessionEnvironment::system() : SessionEnvironment::offline(), settingsFile)
{
}

Session::Session(SessionEnvironment environment, const juce::File& settingsFile)
    : live(environment.live),
      env(std::move(environment.fillGaps())),
      settings(std::make_unique<SettingsFile>(settingsFile == juce::File() ? defaultSettingsFile() : settingsFile))
{
    if (env.makeTap)
        recorder->makeTap = env.makeTap;
    if (env.hostNanos)
        recorder->hostNanos = env.hostNanos;
    nowPlaying = env.nowPlaying;
    // Once a session: the settings in use stay as they are, and each later save tries again.
    settings->onWriteProblem = [this](const juce::String& problem) { setStatus(problem, true); };

    readSourceSettings();
    readSettings();
    tape = std::make_shared<TapeState>(withEnoughTracks(TapeState {}));

    if (env.openOutputDevice)
        openOutput();
    if (live && nameSongs && getSource().kind != RecordSource::audioInput)
        nowPlaying->startWatching();

    publish();
    if (status.isEmpty() && settings->getReadProblem().isNotEmpty())
        setStatus(settings->getReadProblem(), true);
    if (status.isEmpty())
        setStatus("Choose a source in RECORD FROM, then press REC.", false);
    if (env.startTimer)
        startTimerHz(30);
}

void Session::readSettings()
{
    recorder->restoreFullLevel = settings->getBoolValue("restoreFullLevel", true);
    autoRecord.on = false;
    autoRecord.stopAfterSilence = storedSeconds(*settings, "stopAfterSilence", 0.0, longestSilenceStop);
    splitAtSilence = settings->getBoolValue("splitAtSilence", false);
    // Bounded here, before the recorder sizes a ring from it.
    alreadyRolling[0] = storedSeconds(*settings, "alreadyRolling", 30.0, LoopbackRecorder::maxPreRollSeconds);
    nameSongs = settings->getBoolValue("nameSongs", true);
    view = settings->getValue("view") == "advanced" ? View::advanced : View::simple;
}

void Session::readSourceSettings()
{
    simpleSource = readSource(false);
    advancedSource = readSource(true);
}

RecordSource Session::readSource(bool advanced) const
{
    RecordSource source;
    const auto kind = settings->getValue(advanced ? "advancedSourceKind" : "sourceKind",
                                         advanced && LoopbackRecorder::processLoopbackAvailable() ? "all" : "output");
    if (kind == "input")
        source.kind = RecordSource::audioInput;
    else if (advanced && kind == "app")
        source.kind = RecordSource::oneApp;
    else if (advanced && kind == "all")
        source.kind = RecordSource::everything;
    else
        source.kind = RecordSource::oneOutput;

    if (source.kind == RecordSource::audioInput)
    {
        source.device = settings->getValue(advanced ? "advancedInputDevice" : "sourceInputDevice");
        source.channel = storedInt(*settings, advanced ? "advancedInputChannel" : "sourceInputChannel", 0, 0, 255);
        source.channels = storedInt(*settings, advanced ? "advancedInputChannels" : "sourceInputChannels", 1, 1, 2);
    }
    else
    {
        source.device = settings->getValue(advanced ? "advancedSourceDevice" : "source");
    }

    if (advanced)
    {
        source.app = settings->getValue("advancedSourceApp");
        source.appName = settings->getValue("advancedSourceAppName", source.app);
    }
    return source;
}

void Session::openOutput()
{
    const auto error = deviceManager.initialiseWithDefaultDevices(0, 2);
    sourcePlayer.setSource(&player);
    deviceManager.addAudioCallback(&sourcePlayer);
    playerAttached = true;
    if (error.isNotEmpty())
        setStatus("Wendloft can't play through your output: " + error, true);
}

Session::~Session()
{
    masterReference.clear();
    stopTimer();
    nowPlaying->stopWatching();
    if (keptAwake)
    {
        env.keepAwake(false, {});
        keptAwake = false;
    }

    // A job sees the cancel flag at its next progress report and returns early. A tape file
    // being read is told to stop too, and is not waited for longer than a moment.
    jobCancel = true;
    if (worker.joinable())
        worker.join();
    tapeOpening.reset();

    recorder->stop();
    loader->cancel();
    if (playerAttached)
    {
        deviceManager.removeAudioCallback(&sourcePlayer);
        sourcePlayer.setSource(nullptr);
    }
    // The window has gone: nobody reads the status line now.
    settings->onWriteProblem = nullptr;
    settings->saveIfNeeded();
}

juce::String Session::makeTakeName() const
{
    return "Take " + env.now().formatted("%Y-%m-%d %H.%M.%S");
}

juce::File Session::getTakesFolder() const
{
    return appDataFolder().getChildFile("Takes");
}

juce::Array<juce::File> Session::getEarlierTakes() const
{
    return takesFolder::latest(getTakesFolder(), earlierTakesListed);
}

void Session::pruneTakes()
{
    takesFolder::prune(getTakesFolder(), takesFolder::earlierTakesKept);
}

void Session::showDemoTape(const TapeState& state, const juce::String& name, View shownView)
{
    armedTrack = selectedTrack = selectedClip = 0;
    returnPoint = cursor = 0;
    resetSelection();
    clipSelected = false;
    gesture.reset();

    view = shownView;
    tape = std::make_shared<TapeState>(withEnoughTracks(state));
    tapeName = name;
    takeUnsaved = tapeUnsaved = true;
    undoList.clear();
    redoList.clear();

    mode = hasTake() ? Mode::stopped : Mode::noTake;
    publish();
    sendChangeMessage();
}

SaveOptions Session::getLastSaveOptions() const
{
    SaveOptions options;
    options.format = (SaveFormat) storedInt(*settings, "saveFormat", (int) SaveFormat::wav24, 0, lastDeckFormat);
    // The encoders take 32..320 kbps; a stored rate outside that is brought inside it.
    options.kbps = storedInt(*settings, "mp3Kbps", 320, lowestKbps, highestKbps);
    return options;
}

bool Session::getLastStems() const
{
    return settings->getBoolValue("stems", false);
}

juce::File Session::getSaveFolder() const
{
    return storedFolder(*settings, "saveFolder").value_or(platform::userMusicFolder().getChildFile("Wendloft"));
}

juce::File Session::getAlbumFolder() const
{
    return storedFolder(*settings, "albumFolder").value_or(getSaveFolder());
}
} // namespace wendloft
