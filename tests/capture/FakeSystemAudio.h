#pragma once

#include "capture/SystemAudioCapture.h"

#include <utility>
#include <vector>

namespace wendloft::test
{
// A system-audio device driven by the test: it fails at a chosen set-up step, reports a
// chosen format, and delivers exactly the buffers and stamps the test scripts.
class FakeSystemAudio final : public SystemAudioTap
{
public:
    enum class Step
    {
        none,
        connect,
        processes,
        output,
        tap,
        format,
        device,
        callback,
        start
    };

    Step failAt = Step::none;
    TapFormat format { true, true, 32, 2, 48000.0 };
    int followStatus = 0;
    bool outputThere = true;
    OutputVolume volume { true, 0.5f, -6.0f, false };
    int stops = 0;
    int64_t delayNs = 0; // how far behind the clock it may still deliver
    int gaps = 0;        // stretches it could not deliver, handed to the next pass

    int connect() override { return failAt == Step::connect ? 3 : 0; }
    bool hasProcessesFor(const RecordSource&) override { return failAt != Step::processes; }
    juce::String findOutput(const juce::String&, juce::String& name) override
    {
        name = "Fake Speakers";
        return failAt == Step::output ? juce::String() : juce::String("fake.speakers");
    }
    int createTap(const RecordSource&) override { return failAt == Step::tap ? 1 : 0; }
    TapFormat readFormat() override { return failAt == Step::format ? TapFormat {} : format; }
    int createDevice() override { return failAt == Step::device ? 7 : 0; }
    int createCallback(Receive r, void* c) override
    {
        receiver = r;
        context = c;
        return failAt == Step::callback ? 8 : 0;
    }
    int startDevice() override { return failAt == Step::start ? 9 : 0; }
    void stopDevice() override { ++stops; }
    OutputVolume readVolume(const juce::String&) override { return volume; }
    int followProcesses(const RecordSource&) override { return followStatus; }
    bool outputStillThere() override { return outputThere; }
    int64_t deliveryDelayNs() override { return delayNs; }
    int takeGaps() override { return std::exchange(gaps, 0); }

    // One buffer of `frames` frames whose every channel sample is `value`, stamped hostNs.
    void deliver(int frames, int64_t hostNs, float value, int channels = -1)
    {
        const int count = channels < 0 ? format.channels : channels;
        std::vector<float> data(static_cast<size_t>(frames * count), value);
        deliverInterleaved(data.data(), count, frames, hostNs);
    }

    void deliverInterleaved(const float* data, int channels, int frames, int64_t hostNs)
    {
        receiver(context, data, channels, frames, hostNs);
    }

private:
    Receive receiver = nullptr;
    void* context = nullptr;
};
} // namespace wendloft::test
