/*
 * Records system audio through PulseAudio, either the monitor of one output sink or the playing
 * streams of programs (all of them, or one application's). findOutput records the chosen sink's
 * name, index and monitor source. createTap reads the format from that sink or from the default
 * sink. createDevice builds the PulseCapture from that format, and createCallback and startDevice
 * both need that capture, returning noSuchDevice without it. Calls return 0 on success or an error
 * code. outputStillThere and followProcesses report, while capturing, whether the sink or the
 * connection was lost.
 */
#include "capture/PulseSystemAudio.h"

#include "platform/PulseAudio.h"
#include "platform/PulseCapture.h"

#include <unistd.h>

namespace wendloft
{
namespace
{
// Program-level errors that have no code of the server's own.
constexpr int noSuchDevice = 5; // PA_ERR_NOENTITY

// Streams of this process are never taken. A one-app source matches by the identifier appIdFor
// gives, and any other kind accepts every stream.
bool belongsTo(const platform::PulseSinkInput& stream, const RecordSource& source, int ownProcess)
{
    if (stream.processId == ownProcess)
        return false;
    if (source.kind == RecordSource::oneApp)
        return appIdFor(stream) == source.app;
    return true;
}
} // namespace

// The source is not looked at; each call gives a new tap that is not yet connected.
std::unique_ptr<SystemAudioTap> makeSystemAudioTap(const RecordSource&)
{
    return std::make_unique<PulseSystemAudio>();
}

PulseSystemAudio::PulseSystemAudio() : connection(std::make_unique<platform::PulseConnection>())
{
}

PulseSystemAudio::~PulseSystemAudio()
{
    // The capture is stopped before it is released.
    stopDevice();
    capture.reset();
}

int PulseSystemAudio::connect()
{
    return connection->connect("Wendloft");
}

bool PulseSystemAudio::hasProcessesFor(const RecordSource& wanted)
{
    // Wendloft's own streams are left out by process id, which needs no stream of its own:
    // "everything" always has something to exclude by.
    if (wanted.kind != RecordSource::oneApp)
        return true;
    // For one app it is enough that any stream of another process maps to that app's identifier.
    const int ownProcess = static_cast<int>(getpid());
    for (const auto& stream : connection->sinkInputs())
        if (belongsTo(stream, wanted, ownProcess))
            return true;
    return false;
}

juce::String PulseSystemAudio::findOutput(const juce::String& device, juce::String& name)
{
    // Kept as asked; empty means following the default output, which outputStillThere checks for a
    // change of default.
    outputName = device;
    const std::string wanted = device.isEmpty() ? connection->defaultSinkName() : device.toStdString();
    for (const auto& sink : connection->sinks())
    {
        if (sink.name != wanted)
            continue;
        sinkName = sink.name;
        // The index tells a sink apart from a later one that has the same name.
        sinkIndex = sink.index;
        monitorSource = sink.monitorSource;
        name = juce::String::fromUTF8(sink.description.c_str());
        return juce::String::fromUTF8(sink.name.c_str());
    }
    // With no match the name and the recorded sink stay as they were.
    return {};
}

int PulseSystemAudio::createTap(const RecordSource& wanted)
{
    // The source is kept even when the connection is down, in which case its last error is
    // returned.
    source = wanted;
    if (!connection->isConnected())
        return connection->lastError();
    // Programs are mixed to stereo at the default output's rate; a device is taken as it is.
    const std::string rateFrom = source.kind == RecordSource::oneOutput ? sinkName : connection->defaultSinkName();
    for (const auto& sink : connection->sinks())
    {
        if (sink.name != rateFrom)
            continue;
        format.readable = true;
        format.isFloat = true;
        format.bitsPerChannel = 32;
        format.rate = sink.rate;
        // A 6-channel sink at 44100 Hz is monitored as 6 channels at 44100 Hz; programs are always
        // taken as 2 channels at the default sink's rate.
        format.channels = source.kind == RecordSource::oneOutput ? sink.channels : 2;
        return 0;
    }
    // A wanted output that findOutput did not find leaves sinkName unmatched and ends here.
    if (source.kind == RecordSource::oneOutput)
        return noSuchDevice;
    // No output device at all: programs can still be followed once one appears.
    format = { true, true, 32, 2, 48000.0 };
    return 0;
}

TapFormat PulseSystemAudio::readFormat()
{
    return format;
}

int PulseSystemAudio::createDevice()
{
    const uint32_t mask = batch::Downmix::usualMask(format.channels);
    capture = std::make_unique<platform::PulseCapture>(*connection, static_cast<uint32_t>(format.rate),
                                                       format.channels, mask);
    return 0;
}

int PulseSystemAudio::createCallback(Receive receive, void* context)
{
    receiver = receive;
    receiverContext = context;
    if (capture == nullptr)
        return noSuchDevice;
    capture->setReceiver(receive, context);
    return 0;
}

int PulseSystemAudio::startDevice()
{
    if (capture == nullptr)
        return noSuchDevice;
    if (source.kind == RecordSource::oneOutput)
        return capture->startMonitor(monitorSource);
    // The filter keeps a copy of the source, so it does not depend on this object's later state.
    const RecordSource wanted = source;
    const int ownProcess = static_cast<int>(getpid());
    return capture->startFollowing(
        [wanted, ownProcess](const platform::PulseSinkInput& stream) { return belongsTo(stream, wanted, ownProcess); });
}

void PulseSystemAudio::stopDevice()
{
    if (capture != nullptr)
        capture->stop();
}

int64_t PulseSystemAudio::deliveryDelayNs()
{
    return capture != nullptr ? capture->delayNs() : 0;
}

int PulseSystemAudio::takeGaps()
{
    return capture != nullptr ? capture->takeGaps() : 0;
}

OutputVolume PulseSystemAudio::readVolume(const juce::String& device)
{
    return getOutputVolume(*connection, device);
}

// A connection lost without a code still reports an error; otherwise the capture's failure code is
// passed on, 0 while it is healthy.
int PulseSystemAudio::followProcesses(const RecordSource&)
{
    if (!connection->isConnected())
        return connection->lastError() != 0 ? connection->lastError() : noSuchDevice;
    return capture != nullptr ? capture->failure() : 0;
}

bool PulseSystemAudio::outputStillThere()
{
    if (!connection->isConnected() || (capture != nullptr && capture->failure() != 0))
        return false;
    // When following the default, a change of default to another sink counts as the output being
    // gone.
    if (outputName.isEmpty() && connection->defaultSinkName() != sinkName)
        return false;
    // A sink with this name but a different index is not the one recorded, so it counts as gone.
    for (const auto& sink : connection->sinks())
        if (sink.name == sinkName)
            return sink.index == sinkIndex;
    return false;
}
} // namespace wendloft
