#pragma once

// A Session whose recorder captures frames the test writes, stamped on a clock the test moves:
// every capture the Session starts (a recording or a standby capture) opens the scripted
// device, and the test delivers audio to whichever one is running.

#include "model/AppDataFolder.h"
#include "support/MessageLoop.h"
#include "support/SessionHarness.h"
#include "support/TapeFixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>
#include <thread>

namespace wendloft::test
{
// The device side the test holds on to, shared with the device the recorder owns.
struct ScriptedDevice
{
    std::mutex lock;
    SystemAudioTap::Receive receiver = nullptr;
    void* context = nullptr;
    double rate = 48000.0;
    int failStatus = 0; // non-zero: connecting to the sound system fails with this code
    std::atomic<int64_t> clockNs { 1'000'000'000 };
    std::atomic<int> opened { 0 };
    int64_t deviceFrames = 0; // frames delivered to the running device
    // Frames the recorder has taken from this capture so far.
    std::function<int64_t()> consumed;

    // The capture FIFO holds 4 s and the recorder writes its take file as it goes: delivery
    // keeps at most half a second ahead of what the recorder has taken, as a device would.
    void waitForRecorder()
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (consumed && deviceFrames - consumed() > (int64_t) (rate / 2.0) && std::chrono::steady_clock::now() < until)
        {
            {
                std::lock_guard<std::mutex> guard(lock);
                if (receiver == nullptr)
                    return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Delivers frames (interleaved stereo, generated per frame) in 10 ms buffers, moving the
    // clock with them; does nothing while no capture runs. Returns the frames delivered.
    int64_t deliver(int64_t frames, const std::function<float(int64_t frame)>& sample)
    {
        const auto chunk = (int64_t) (rate / 100.0);
        std::vector<float> data;
        int64_t done = 0;
        while (done < frames)
        {
            const int n = (int) std::min(chunk, frames - done);
            data.resize((size_t) n * 2);
            {
                std::lock_guard<std::mutex> guard(lock);
                if (receiver == nullptr)
                    return done;
                for (int i = 0; i < n; ++i)
                    data[(size_t) i * 2] = data[(size_t) i * 2 + 1] = sample(deviceFrames + i);
                receiver(context, data.data(), 2, n, clockNs.load());
                deviceFrames += n;
            }
            clockNs += (int64_t) std::llround((double) n * 1e9 / rate);
            done += n;
            waitForRecorder();
        }
        return done;
    }
    int64_t deliverLevel(double seconds, float level)
    {
        return deliver((int64_t) std::llround(seconds * rate), [level](int64_t) { return level; });
    }
};

class ScriptedTap final : public SystemAudioTap
{
public:
    explicit ScriptedTap(std::shared_ptr<ScriptedDevice> d) : device(std::move(d)) {}
    ~ScriptedTap() override { stopDevice(); }

    int connect() override { return device->failStatus; }
    bool hasProcessesFor(const RecordSource&) override { return true; }
    juce::String findOutput(const juce::String&, juce::String& name) override
    {
        name = "Scripted Speakers";
        return "scripted.speakers";
    }
    int createTap(const RecordSource&) override { return 0; }
    TapFormat readFormat() override { return { true, true, 32, 2, device->rate }; }
    int createDevice() override { return 0; }
    int createCallback(Receive r, void* c) override
    {
        receive = r;
        context = c;
        return 0;
    }
    int startDevice() override
    {
        std::lock_guard<std::mutex> guard(device->lock);
        device->receiver = receive;
        device->context = context;
        device->deviceFrames = 0;
        ++device->opened;
        return 0;
    }
    void stopDevice() override
    {
        std::lock_guard<std::mutex> guard(device->lock);
        if (device->context == context)
        {
            device->receiver = nullptr;
            device->context = nullptr;
        }
    }
    OutputVolume readVolume(const juce::String&) override { return {}; }
    int followProcesses(const RecordSource&) override { return 0; }
    bool outputStillThere() override { return true; }

private:
    std::shared_ptr<ScriptedDevice> device;
    Receive receive = nullptr;
    void* context = nullptr;
};

// Waits (up to a few seconds) until `done` holds.
inline bool eventually(const std::function<bool()>& done, int timeoutMs = 5000)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (! done())
    {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A Session on the rig whose captures are scripted, with an empty takes folder.
class ScriptedSession : public ::testing::Test
{
protected:
    ScriptedSession()
    {
        takesFolder().deleteRecursively();
        auto env = rig.environment();
        env.makeTap = [d = device](const RecordSource&) -> std::unique_ptr<SystemAudioTap> {
            return std::make_unique<ScriptedTap>(d);
        };
        env.hostNanos = [d = device] { return d->clockNs.load(); };
        becomeMessageThread();
        session = std::make_unique<Session>(env, settingsFile);
        device->consumed = [this] { return (int64_t) SessionProbe::recorder(*session).meterFrames.load(); };
    }
    ~ScriptedSession() override
    {
        session.reset();
        settingsFile.getParentDirectory().deleteRecursively();
        takesFolder().deleteRecursively();
    }

    juce::File takesFolder() const { return appDataFolder().getChildFile("Takes"); }

    // The take being recorded (the recorder's).
    std::shared_ptr<Take> recordingTake() { return SessionProbe::recorder(*session).take; }

    // Delivers audio and waits until the take holds everything delivered so far.
    void record(double seconds, const std::function<float(int64_t)>& sample)
    {
        const auto before = recordingTake() != nullptr ? recordingTake()->getLength() : 0;
        const auto n = device->deliver((int64_t) std::llround(seconds * device->rate), sample);
        ASSERT_TRUE(eventually([&] { return recordingTake()->getLength() >= before + n; }))
            << "the recorder took " << recordingTake()->getLength() - before << " of " << n << " frames";
    }
    void recordLevel(double seconds, float level)
    {
        record(seconds, [level](int64_t) { return level; });
    }

    void stop() { SessionProbe::finishRecording(*session); }

    SessionRig rig;
    std::shared_ptr<ScriptedDevice> device = std::make_shared<ScriptedDevice>();
    juce::File settingsFile = freshSettingsFile();
    std::unique_ptr<Session> session;
};

// A sine of a frequency at a level, by frame.
inline std::function<float(int64_t)> sine(double frequency, float level, double rate)
{
    return [=](int64_t frame) {
        return level * (float) std::sin(2.0 * juce::MathConstants<double>::pi * frequency * (double) frame / rate);
    };
}
} // namespace wendloft::test
