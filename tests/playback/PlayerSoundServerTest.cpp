#include "model/Player.h"

#include "support/ChildProgram.h"
#include "support/TapeFixtures.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

namespace wendloft
{
namespace
{
constexpr double rate = 48000.0;

// Records the test sink's monitor as raw stereo float frames into a file until ended.
class MonitorRecording
{
public:
    MonitorRecording(const std::string& sink, const juce::File& target)
        : file(target),
          parec({ "parec", "--device=" + sink + ".monitor", "--raw", "--format=float32le", "--rate=48000",
                  "--channels=2", "--latency-msec=20", target.getFullPathName().toStdString() })
    {
    }

    ~MonitorRecording() { finish(); }

    bool started() const { return parec.started(); }

    // Ends the recording and returns its left channel.
    std::vector<float> finish()
    {
        parec.end(SIGINT);
        juce::MemoryBlock bytes;
        file.loadFileAsData(bytes);
        std::vector<float> left(bytes.getSize() / (2 * sizeof(float)));
        const auto* frames = static_cast<const float*>(bytes.getData());
        for (size_t i = 0; i < left.size(); ++i)
            left[i] = frames[2 * i];
        return left;
    }

private:
    juce::File file;
    test::ChildProgram parec;
};

// Deterministic noise: every stretch of it looks different, so it can be found again.
std::shared_ptr<Take> noiseTake(int64_t frames)
{
    return test::makeTake(rate, 2, frames, [](int, int64_t i) {
        uint32_t x = static_cast<uint32_t>(i) * 2654435761u;
        x ^= x >> 15;
        x *= 2246822519u;
        x ^= x >> 13;
        return 0.3f * (static_cast<float>(x & 0xffff) / 32768.0f - 1.0f);
    });
}

// Where a stretch of the tape (frames from .. from + length) lies in the recording, sample
// for sample within `tolerance`, searching from frame `after` on; -1 when it is not there.
int64_t findExactly(const std::vector<float>& recorded, const std::vector<float>& expected, int64_t from, int length,
                    int64_t after, float tolerance)
{
    const auto matchesAt = [&](int64_t at) {
        for (int i = 0; i < length; ++i)
            if (std::abs(recorded[static_cast<size_t>(at + i)] - expected[static_cast<size_t>(from + i)]) > tolerance)
                return false;
        return true;
    };
    for (int64_t at = after; at + length <= static_cast<int64_t>(recorded.size()); ++at)
        if (matchesAt(at))
            return at;
    return -1;
}

TEST(PlayerSoundServer, WhatReachesTheSinkIsTheRenderedTape)
{
    const char* server = std::getenv("PULSE_SERVER");
    const char* sink = std::getenv("WENDLOFT_TEST_PULSE_SINK");
    ASSERT_TRUE(server != nullptr && *server != 0 && sink != nullptr)
        << "The test sound server is not running (PULSE_SERVER is not set): scripts/test starts a PulseAudio "
           "daemon for this test; run it through scripts/test.";

    const juce::ScopedJuceInitialiser_GUI juce;
    const int64_t frames = static_cast<int64_t>(rate);
    const auto take = noiseTake(frames);
    const auto tape = test::publish(test::tapeWith({ test::clipOf(take) }));

    // What the tape renders to, offline.
    std::vector<float> expected(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
    {
        MixRenderer renderer;
        renderer.prepare(rate, Player::chunkFrames);
        for (int64_t at = 0; at < frames; at += Player::chunkFrames)
        {
            const int n = static_cast<int>(std::min<int64_t>(Player::chunkFrames, frames - at));
            renderer.render(*tape, MixRenderer::Scope::take, 0, at, n, expected.data() + at, right.data() + at);
        }
    }

    juce::AudioDeviceManager devices;
    devices.getAvailableDeviceTypes(); // makes the types
    devices.setCurrentAudioDeviceType("ALSA", true);
    auto* type = devices.getCurrentDeviceTypeObject();
    ASSERT_NE(type, nullptr);
    type->scanForDevices();
    const auto names = type->getDeviceNames(false);
    // ALSA's pulse plugin (libasound2-plugins), listed under its description.
    const juce::String pulse = "PulseAudio Sound Server";
    ASSERT_TRUE(names.contains(pulse)) << "ALSA has no pulse device: " << names.joinIntoString(", ");
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.outputDeviceName = pulse;
    setup.sampleRate = rate;
    setup.bufferSize = 1024;
    const auto error = devices.initialise(0, 2, nullptr, false, pulse, &setup);
    ASSERT_TRUE(error.isEmpty()) << error;
    ASSERT_NE(devices.getCurrentAudioDevice(), nullptr);
    ASSERT_EQ(devices.getCurrentAudioDevice()->getCurrentSampleRate(), rate);

    Player player;
    juce::AudioSourcePlayer sourcePlayer;
    sourcePlayer.setSource(&player);
    devices.addAudioCallback(&sourcePlayer);
    player.setTape(tape, MixRenderer::Scope::take);

    const auto file = juce::File::createTempFile(".raw");
    MonitorRecording recording(sink, file);
    ASSERT_TRUE(recording.started()) << "parec could not be started";
    juce::Thread::sleep(400); // the recording stream settles

    player.play(0, frames);
    for (int i = 0; i < 400 && !player.reachedEnd.load(); ++i)
        juce::Thread::sleep(10);
    EXPECT_TRUE(player.reachedEnd.exchange(false));
    juce::Thread::sleep(400);
    const auto recorded = recording.finish();
    devices.removeAudioCallback(&sourcePlayer);
    sourcePlayer.setSource(nullptr);
    devices.closeAudioDevice();
    file.deleteFile();

    ASSERT_GT(recorded.size(), static_cast<size_t>(frames));
    // The tape after its 4 ms fade-in, in tenths of a second: each must be in the recording
    // sample for sample (a float path at one rate), in order. A dropout of the device on a
    // busy machine may break one or two of them, never their content.
    constexpr int pieces = 10;
    const int length = static_cast<int>(frames / pieces) - 192;
    int found = 0;
    int64_t after = 0;
    for (int piece = 0; piece < pieces; ++piece)
    {
        const int64_t from = piece * (frames / pieces) + 192;
        const int64_t at = findExactly(recorded, expected, from, length, after, 1e-4f);
        if (at < 0)
            continue;
        ++found;
        after = at + length;
    }
    EXPECT_GE(found, pieces - 2) << "of " << pieces << " stretches of the tape, found in the sink's monitor";
}
} // namespace
} // namespace wendloft
