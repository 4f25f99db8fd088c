// RECORD FROM and REC SETUP: each view's record source and how it is stored, the recording
// options, the microphone permission every input recording passes, and the standby capture
// that keeps the last seconds of the source so a take can begin before REC.
#include "session/Session.h"
#include "session/SessionModes.h"

#include "model/PlatformText.h"

#include <algorithm>

namespace wendloft
{
namespace
{
// After a failed standby start, refreshStandby waits this long before trying again by setting
// standbyRetryMs to now plus 15000 ms.
constexpr double standbyRetryWaitMs = 15000.0;
// Standby is wanted only while the last user input was less than 1800 seconds ago, so an idle
// machine does not keep a ring running.
constexpr double idleStandbySeconds = 1800.0;
// Upper bound for the input pre-roll, so asking for 90 seconds stores 60.
constexpr double longestInputPreRoll = 60.0;

// Settings key for a source kind; any kind other than the three named, such as oneOutput, is
// stored as "output".
juce::String kindKey(int kind)
{
    switch (kind)
    {
        case RecordSource::everything: return "all";
        case RecordSource::oneApp: return "app";
        case RecordSource::audioInput: return "input";
        default: return "output";
    }
}

// The entry a device identifier names, or the default entry for an empty one.
const OutputDevice* findDevice(const std::vector<OutputDevice>& devices, const juce::String& id)
{
    // An empty id matches the first entry flagged as default, any other id matches only an exact
    // uid, and the first match wins.
    for (const auto& device : devices)
        if (id.isEmpty() ? device.isDefault : device.uid == id)
            return &device;
    return nullptr;
}
} // namespace

void Session::setSource(const RecordSource& source)
{
    // The source cannot change while a take is open; the call is silently ignored.
    if (isRecordingMode(mode))
        return;
    // A running standby ring holds audio of the old source, so it is stopped before the switch.
    if (standbyCapturing())
        recorder->stop();
    // Input pre-roll drops back to zero on every source change, which is why the input status
    // message says standby is off; bumping permissionRequest makes any pending permission answer
    // stale, because the callback compares that number.
    alreadyRolling[1] = 0.0;
    ++permissionRequest;
    askingPermission = false;

    (view == View::advanced ? advancedSource : simpleSource) = source;
    writeSourceSettings();

    // Song naming watches playback only when live, enabled and not recording an input.
    if (live && nameSongs && source.kind != RecordSource::audioInput)
        nowPlaying->startWatching();
    else
        nowPlaying->stopWatching();

    if (source.kind == RecordSource::audioInput)
        setStatus("Microphone/interface selected. Press REC to start; input standby is off until you choose a length "
                  "in REC SETUP.",
                  false);
    else
        sendChangeMessage();
}

void Session::writeSourceSettings() const
{
    // The simple view stores only an input or output kind, so its device, channel and channel
    // count keys are written only for an input and the output device goes under "source".
    const bool simpleInput = simpleSource.kind == RecordSource::audioInput;
    settings->setValue("sourceKind", simpleInput ? "input" : "output");
    if (simpleInput)
    {
        settings->setValue("sourceInputDevice", simpleSource.device);
        settings->setValue("sourceInputChannel", simpleSource.channel);
        settings->setValue("sourceInputChannels", simpleSource.channels);
    }
    else
    {
        settings->setValue("source", simpleSource.device);
    }

    // The advanced view stores the full kind and keeps the app fields for every kind, so switching
    // back to an app source can find them again.
    settings->setValue("advancedSourceKind", kindKey(advancedSource.kind));
    if (advancedSource.kind == RecordSource::audioInput)
    {
        settings->setValue("advancedInputDevice", advancedSource.device);
        settings->setValue("advancedInputChannel", advancedSource.channel);
        settings->setValue("advancedInputChannels", advancedSource.channels);
    }
    else
    {
        settings->setValue("advancedSourceDevice", advancedSource.device);
    }
    settings->setValue("advancedSourceApp", advancedSource.app);
    settings->setValue("advancedSourceAppName", advancedSource.appName);
}

juce::String Session::getSourceName() const
{
    // During a take, the name comes from the recorder, not from the chosen source.
    if (isRecordingMode(mode))
        return recorder->label;
    const auto& source = getSource();
    switch (source.kind)
    {
        case RecordSource::everything: return platformText("Everything the PC plays");
        case RecordSource::oneApp: return source.appName;
        case RecordSource::audioInput:
        {
            // An input device is looked up only when live; otherwise an empty id reads "Default
            // input" and a named one gets " (unavailable)" appended.
            if (live)
                if (const auto* device = findDevice(env.inputDevices(), source.device))
                    return device->name;
            return source.device.isEmpty() ? juce::String("Default input") : source.device + " (unavailable)";
        }
        default:
        {
            const auto* device = findDevice(getOutputs(), source.device);
            // An output device that is no longer listed gives an empty name.
            return device != nullptr ? device->name : juce::String();
        }
    }
}

OutputVolume Session::getSourceVolume() const
{
    if (isRecordingMode(mode))
        return recorder->getVolume();
    const auto& source = getSource();
    // Inputs report a default-constructed volume; only a oneOutput source passes its device, the
    // other kinds pass an empty id.
    if (source.kind == RecordSource::audioInput)
        return {};
    return env.outputVolume(source.kind == RecordSource::oneOutput ? source.device : juce::String());
}

// -- Options ------------------------------------------------------------------------------------------

void Session::setRestoreFullLevel(bool on)
{
    recorder->restoreFullLevel = on;
    settings->setValue("restoreFullLevel", on);
}

void Session::setAutoRecord(bool on)
{
    // Auto-record is not written to settings here; it is kept per view, index 1 for advanced and 0
    // for simple.
    autoRecord.on = on;
    autoPerView[view == View::advanced ? 1 : 0] = on;
    sendChangeMessage();
}

void Session::setNameSongs(bool on)
{
    nameSongs = on;
    settings->setValue("nameSongs", on);
    if (on && live && getSource().kind != RecordSource::audioInput)
        nowPlaying->startWatching();
    else
        nowPlaying->stopWatching();
    sendChangeMessage();
}

void Session::setStopAfterSilence(double seconds)
{
    // NaN and negative lengths mean "never".
    autoRecord.stopAfterSilence = seconds > 0.0 ? std::min(seconds, 86400.0) : 0.0;
    settings->setValue("stopAfterSilence", autoRecord.stopAfterSilence);
    sendChangeMessage();
}

void Session::setSplitAtSilence(bool on)
{
    splitAtSilence = on;
    settings->setValue("splitAtSilence", on);
    sendChangeMessage();
}

void Session::setAlreadyRolling(double seconds)
{
    if (isRecordingMode(mode))
        return;
    // Only NaN compares unequal to itself.
    if (! (seconds == seconds))
        seconds = 0.0; // NaN
    const bool input = getSource().kind == RecordSource::audioInput;
    // A positive input length needs microphone access; until it is granted nothing is stored, and
    // the retry calls this method again with the same length.
    if (seconds > 0.0 && input && ! ensureInputPermission([this, seconds] { setAlreadyRolling(seconds); }))
        return;
    // A positive output length turns on the capture flag that refreshStandby requires before it
    // starts any output standby.
    if (seconds > 0.0 && ! input)
        settings->setValue("macAudioCaptureEnabled", true);

    if (input)
    {
        // Input pre-roll is not persisted; a negative length becomes 0 and 90 becomes 60.
        alreadyRolling[1] = seconds < 0.0 ? 0.0 : std::min(seconds, longestInputPreRoll);
    }
    else
    {
        // The ring is never larger than the recorder's longest pre-roll, whatever is asked.
        alreadyRolling[0] = std::clamp(seconds, 0.0, LoopbackRecorder::maxPreRollSeconds);
        settings->setValue("alreadyRolling", alreadyRolling[0]);
    }
    // Clearing both timers lets the next refreshStandby start a new ring at once, and stopping the
    // running standby makes it restart with the new length.
    lastStandbyCheckMs = 0.0;
    standbyRetryMs = 0.0;
    if (standbyCapturing())
        recorder->stop();
    sendChangeMessage();
}

// -- Microphone permission ----------------------------------------------------------------------------

bool Session::ensureInputPermission(std::function<void()> retry)
{
    // Returns true only when no permission is involved or access is already allowed; refused
    // access, a pending request or a new request all return false.
    if (! live || getSource().kind != RecordSource::audioInput)
        return true;
    switch (env.inputAccess())
    {
        case InputAccess::allowed: return true;
        case InputAccess::refused:
            setStatus("Allow Wendloft in System Settings > Privacy & Security > Microphone, then try again.", true);
            return false;
        case InputAccess::notAsked: break;
    }
    // Only one request is in flight; a second caller just gets false and its retry is dropped.
    if (askingPermission)
        return false;

    askingPermission = true;
    // The request number ties the callback to this request; setSource or a later request
    // increments it so an old answer is ignored.
    const int request = ++permissionRequest;
    setStatus("Allow microphone access to record the selected input. STOP cancels this request.", false);
    // The weak reference makes the callback do nothing if the Session is gone, and the captured
    // source drops a grant that arrives after the source changed.
    env.requestInputAccess([weak = juce::WeakReference<Session>(this), request, source = getSource(),
                            retry = std::move(retry)](bool granted) {
        auto* session = weak.get();
        if (session == nullptr || session->permissionRequest != request)
            return;
        // The pending flag is cleared even when the source has changed since the request.
        session->askingPermission = false;
        if (! (session->getSource() == source))
            return;
        if (granted)
            retry();
        else
            session->setStatus("Microphone access was not allowed. You can enable Wendloft in System Settings > "
                               "Privacy & Security > Microphone.",
                               true);
    });
    return false;
}

// -- Standby --------------------------------------------------------------------------------------------

void Session::refreshStandby()
{
    if (! live)
        return;
    const auto& source = getSource();
    const bool input = source.kind == RecordSource::audioInput;
    // Output standby needs the capture flag that setAlreadyRolling turns on.
    if (! input && ! settings->getBoolValue("macAudioCaptureEnabled", false))
        return;

    const double now = env.millisecondCounter();
    const double preRoll = alreadyRolling[input ? 1 : 0];
    // Standby is wanted only outside busy modes, with a positive pre-roll for the current source
    // kind, while the user is active.
    const bool wanted = ! isBusyMode(mode) && preRoll > 0.0 && env.secondsSinceLastInput() < idleStandbySeconds;

    // Only a standby capture is ever stopped here: a paused recording is also "standby" to the
    // recorder, but it has a take open and is no standby capture.
    if (standbyCapturing() && recorder->isThreadRunning() && ! (wanted && standbySource == source))
        recorder->stop();

    // Nothing starts while the recorder thread still runs, whether for a take or a standby, or
    // before the retry time after a failure.
    if (! wanted || recorder->isThreadRunning() || now < standbyRetryMs)
        return;
    const auto error = recorder->start(source, juce::File(), true, autoRecord, preRoll);
    if (error.isNotEmpty())
    {
        // Input start errors are shown and output ones are not; both delay the next attempt by
        // standbyRetryWaitMs.
        if (input)
            setStatus(error, true);
        standbyRetryMs = now + standbyRetryWaitMs;
        return;
    }
    // Remembering the source lets a later call stop the ring once the source differs.
    standbySource = source;
}
} // namespace wendloft
