#pragma once

#include "capture/SystemAudioCapture.h"

#include <memory>

namespace wendloft
{
namespace platform
{
class PulseConnection;
class PulseCapture;
} // namespace platform

// System audio through the sound server: "everything but Wendloft" and "one application"
// listen to each accepted program's playing streams through monitor streams of their own,
// mixed; "one output device" listens to that device's monitor. Wendloft's own streams are
// recognised by process id and never taken.
class PulseSystemAudio final : public SystemAudioTap
{
public:
    PulseSystemAudio();
    ~PulseSystemAudio() override;

    int connect() override;
    bool hasProcessesFor(const RecordSource& source) override;
    juce::String findOutput(const juce::String& device, juce::String& name) override;
    int createTap(const RecordSource& source) override;
    TapFormat readFormat() override;
    int createDevice() override;
    int createCallback(Receive receive, void* context) override;
    int startDevice() override;
    void stopDevice() override;
    OutputVolume readVolume(const juce::String& device) override;
    int followProcesses(const RecordSource& source) override;
    bool outputStillThere() override;
    int64_t deliveryDelayNs() override;
    int takeGaps() override;

private:
    std::unique_ptr<platform::PulseConnection> connection;
    std::unique_ptr<platform::PulseCapture> capture;
    RecordSource source;
    juce::String outputName;        // the device as asked for (empty = the default)
    std::string sinkName;           // the device found at set-up
    uint32_t sinkIndex = 0;
    std::string monitorSource;
    TapFormat format;
    Receive receiver = nullptr;
    void* receiverContext = nullptr;
};
} // namespace wendloft
