#pragma once

#include "capture/SystemAudioCapture.h"

#include <atomic>
#include <thread>

namespace wendloft::test
{
// A system-audio device that delivers 10 ms buffers of a steady level in real time from a
// thread of its own, for as long as the capture runs.
class SteadyTap final : public SystemAudioTap
{
public:
    explicit SteadyTap(float levelToSend = 0.25f) : level(levelToSend) {}
    ~SteadyTap() override;

    int connect() override { return 0; }
    bool hasProcessesFor(const RecordSource&) override { return true; }
    juce::String findOutput(const juce::String&, juce::String& name) override;
    int createTap(const RecordSource&) override { return 0; }
    TapFormat readFormat() override { return { true, true, 32, 2, 48000.0 }; }
    int createDevice() override { return 0; }
    int createCallback(Receive r, void* c) override;
    int startDevice() override;
    void stopDevice() override;
    OutputVolume readVolume(const juce::String&) override { return {}; }
    int followProcesses(const RecordSource&) override { return 0; }
    bool outputStillThere() override { return true; }

private:
    const float level;
    Receive receiver = nullptr;
    void* context = nullptr;
    std::atomic<bool> running { false };
    std::thread feeder;
};
} // namespace wendloft::test
