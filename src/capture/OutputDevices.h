#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace wendloft
{
namespace platform
{
class PulseConnection;
struct PulseSinkInput;
} // namespace platform

// An output device that can be recorded.
struct OutputDevice
{
    juce::String uid;  // stored in RecordSource::device
    juce::String name;
    bool isDefault = false;
};

// An application that plays audio.
struct AudioApp
{
    juce::String bundleId; // stored in RecordSource::app
    juce::String name;     // stored in RecordSource::appName
};

// One reading of an output device's volume.
struct OutputVolume
{
    bool hasVolume = false;
    float scalar = 1.0f;
    float db = 0.0f; // -100 stands for silence
    bool muted = false;
};

// Identifier prefix of the capture devices Wendloft makes itself; they are never offered.
extern const char* const captureDevicePrefix;

// The output devices, the system's default first, the others in the system's order.
std::vector<OutputDevice> listOutputDevices();
// The applications now playing audio (never Wendloft itself), sorted by name.
std::vector<AudioApp> listAudioApps();
// The volume of an output device (empty = the default output); defaults when unreadable.
OutputVolume getOutputVolume(const juce::String& uid);

// The same over a connection the caller already has.
std::vector<OutputDevice> listOutputDevices(platform::PulseConnection& connection);
std::vector<AudioApp> listAudioApps(platform::PulseConnection& connection);
OutputVolume getOutputVolume(platform::PulseConnection& connection, const juce::String& uid);

// The application a playing stream belongs to: its identifier (empty when unknown), and its
// display name through `name` when given.
juce::String appIdFor(const platform::PulseSinkInput& stream, juce::String* name = nullptr);

// A volume as a level in dB: 20 log10 of it, at least -100; -100 for 0.
float volumeToDb(float scalar);
} // namespace wendloft
