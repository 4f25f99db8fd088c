/*
 * Lists the sound server's output sinks and the programs playing into them, and reads a sink's
 * volume, all through a PulseConnection. Each query has two forms: one over a connection the
 * caller already holds, and one that opens a short-lived connection of its own and returns an
 * empty list or a default reading when connecting fails. Wendloft's own capture sinks are never
 * listed, and streams of this process are skipped by process id.
 */
#include "capture/OutputDevices.h"

#include "platform/PulseAudio.h"

#include <algorithm>
#include <cmath>
#include <unistd.h>

namespace wendloft
{
const char* const captureDevicePrefix = "org.pellinforth.wendloft.capture.";

namespace
{
juce::String text(const std::string& s)
{
    return juce::String::fromUTF8(s.c_str());
}

bool connectForListing(platform::PulseConnection& connection)
{
    return connection.connect("Wendloft") == 0;
}
} // namespace

float volumeToDb(float scalar)
{
    // The negated test also catches negative values and NaN, so all of them read as silence.
    if (!(scalar > 0.0f))
        return -100.0f;
    // 0.5 gives 20 × log10(0.5) ≈ -6.02 dB; 0.000001 would give -120 and is held at -100.
    return std::max(-100.0f, 20.0f * std::log10(scalar));
}

juce::String appIdFor(const platform::PulseSinkInput& stream, juce::String* name)
{
    // The identifier falls back from the application id to the binary, then to the display name.
    // The shown name prefers the display name over the binary.
    juce::String id = text(stream.applicationId);
    if (id.isEmpty())
        id = text(stream.binary);
    if (id.isEmpty())
        id = text(stream.applicationName);
    if (name != nullptr)
        *name = stream.applicationName.empty() ? text(stream.binary) : text(stream.applicationName);
    return id;
}

std::vector<OutputDevice> listOutputDevices(platform::PulseConnection& connection)
{
    const std::string defaultName = connection.defaultSinkName();
    std::vector<OutputDevice> devices;
    for (const auto& sink : connection.sinks())
    {
        // rfind at position 0 is a starts-with test on the capture prefix.
        if (sink.name.rfind(captureDevicePrefix, 0) == 0)
            continue;
        devices.push_back({ text(sink.name), text(sink.description), sink.name == defaultName });
    }
    // The comparator is true only for a default before a non-default, so the stable sort moves the
    // default first and keeps the server's order for the rest.
    std::stable_sort(devices.begin(), devices.end(),
                     [](const OutputDevice& a, const OutputDevice& b) { return a.isDefault && !b.isDefault; });
    return devices;
}

std::vector<AudioApp> listAudioApps(platform::PulseConnection& connection)
{
    const int ownProcess = static_cast<int>(getpid());
    std::vector<AudioApp> apps;
    for (const auto& stream : connection.sinkInputs())
    {
        if (stream.processId == ownProcess)
            continue;
        juce::String name;
        const juce::String id = appIdFor(stream, &name);
        if (id.isEmpty() || name.isEmpty())
            continue;
        // A program with several streams is listed once, under the name of its first stream.
        if (std::any_of(apps.begin(), apps.end(), [&](const AudioApp& app) { return app.bundleId == id; }))
            continue;
        apps.push_back({ id, name });
    }
    std::sort(apps.begin(), apps.end(),
              [](const AudioApp& a, const AudioApp& b) { return a.name.compareIgnoreCase(b.name) < 0; });
    return apps;
}

OutputVolume getOutputVolume(platform::PulseConnection& connection, const juce::String& uid)
{
    OutputVolume reading;
    const std::string wanted = uid.isEmpty() ? connection.defaultSinkName() : uid.toStdString();
    for (const auto& sink : connection.sinks())
    {
        if (sink.name != wanted)
            continue;
        reading.muted = sink.muted;
        reading.hasVolume = true;
        // Volumes above full scale read as 1.0.
        reading.scalar = static_cast<float>(std::clamp(sink.volume, 0.0, 1.0));
        reading.db = volumeToDb(reading.scalar);
        // A sink that reports its own decibel level overrides the computed one; a non-finite
        // level, such as minus infinity, becomes -100.
        if (sink.decibelVolume)
            reading.db = std::isfinite(sink.volumeDb) ? static_cast<float>(sink.volumeDb) : -100.0f;
        break;
    }
    return reading;
}

std::vector<OutputDevice> listOutputDevices()
{
    platform::PulseConnection connection;
    return connectForListing(connection) ? listOutputDevices(connection) : std::vector<OutputDevice> {};
}

std::vector<AudioApp> listAudioApps()
{
    platform::PulseConnection connection;
    return connectForListing(connection) ? listAudioApps(connection) : std::vector<AudioApp> {};
}

OutputVolume getOutputVolume(const juce::String& uid)
{
    platform::PulseConnection connection;
    return connectForListing(connection) ? getOutputVolume(connection, uid) : OutputVolume {};
}
} // namespace wendloft
