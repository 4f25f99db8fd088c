/*
 * Tests input recording, both through the sound server and with InputCapture's buffer on its own.
 * The fixture points PULSE_SOURCE at the test sink's monitor and ALSA at a scratch configuration
 * that knows only the sound server, so a tone played into the sink with paplay is what the default
 * input records. TearDown puts both variables back and clears any forced microphone state.
 * Recordings go through a LoopbackRecorder started with an audioInput RecordSource, and the tests
 * check its take, label and error sentences. The last test calls InputCapture's device callbacks
 * directly and reads back what it holds.
 */
#include "SoundServerSupport.h"

#include "capture/InputRecorder.h"
#include "capture/LoopbackRecorderCommon.h"
#include "platform/MicrophoneAccess.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <thread>

using namespace wendloft;
using namespace wendloft::test;

namespace
{
// This is the frequency written into the tone and looked for in the take; the absence check below
// uses 1000 Hz, so the two must stay apart.
constexpr double inputTone = 660.0;

// Records from the default input, which the sound server's ALSA plugin serves from the test
// sink's monitor: what is played into the sink is what the "microphone" hears.
class InputRecordingOnSoundServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        WENDLOFT_REQUIRE_SOUND_SERVER();
        // Saves each current value before SetUp overwrites it; a variable that was unset stays
        // nullopt and is unset again in TearDown.
        for (auto& [name, value] : changedVariables)
            if (const char* before = std::getenv(name))
                value = before;
        const char* sink = std::getenv("WENDLOFT_TEST_PULSE_SINK");
        ASSERT_TRUE(sink != nullptr && *sink != 0) << "WENDLOFT_TEST_PULSE_SINK is not set: run through scripts/test";
        setenv("PULSE_SOURCE", (std::string(sink) + ".monitor").c_str(), 1);
        // ALSA as this test sees it knows only the sound server: the system's list also holds
        // plugins (JACK among them) that leak when opened, which the leak checker would report.
        const auto alsaConfig = takes.folder.getChildFile("alsa.conf");
        alsaConfig.replaceWithText("pcm.!default { type pulse }\nctl.!default { type pulse }\n"
                                   "pcm.pulse { type pulse }\nctl.pulse { type pulse }\n");
        setenv("ALSA_CONFIG_PATH", alsaConfig.getFullPathName().toRawUTF8(), 1);
        tone = takes.folder.getChildFile("input tone.wav");
        writeTone(tone, inputTone, 0.5f, 8.0);
    }

    // The variables go back as they were: a later test of the same program that opens ALSA
    // would otherwise read the configuration this test's scratch folder held, gone by then,
    // and find no device at all.
    void TearDown() override
    {
        // The second test forces denied and notDetermined, and this puts the real state back for
        // any later test.
        platform::overrideMicrophoneAccess(std::nullopt);
        for (const auto& [name, value] : changedVariables)
        {
            if (value)
                setenv(name, value->c_str(), 1);
            else
                unsetenv(name);
        }
    }

    // Builds an audioInput source: channel is the first device channel taken and channels is how
    // many are taken from it; an empty device is what the first test records the default input
    // with.
    static RecordSource input(int channel, int channels, const juce::String& device = {})
    {
        RecordSource source;
        source.kind = RecordSource::audioInput;
        source.device = device;
        source.channel = channel;
        source.channels = channels;
        return source;
    }

    ScratchFolder takes;
    juce::File tone;
    // Each pair is a variable's name and its value from before SetUp, covering exactly the two
    // variables SetUp changes.
    std::array<std::pair<const char*, std::optional<std::string>>, 2> changedVariables { {
        { "PULSE_SOURCE", std::nullopt }, { "ALSA_CONFIG_PATH", std::nullopt } } };
};
} // namespace

TEST_F(InputRecordingOnSoundServer, TheDefaultInputListsAndRecordsAToneInMonoAndStereo)
{
    const auto devices = listInputDevices();
    ASSERT_FALSE(devices.empty());
    const InputDevice* byDefault = nullptr;
    for (const auto& device : devices)
        if (device.isDefault)
            byDefault = &device;
    ASSERT_NE(byDefault, nullptr);
    ASSERT_GE(byDefault->channelNames.size(), 2);
    EXPECT_EQ(byDefault->id, byDefault->name);

    ChildProgram player({ "paplay", "--latency-msec=50", tone.getFullPathName().toStdString() });
    ASSERT_TRUE(player.started()) << "paplay could not be started";
    // Gives paplay time to start playing into the sink before recording begins.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    for (int channels : { 1, 2 })
    {
        SCOPED_TRACE(channels);
        LoopbackRecorder recorder;
        // start returns an empty string on success and an error sentence otherwise, as the next
        // test's table shows.
        ASSERT_EQ(recorder.start(input(0, channels), takes.folder.getChildFile("Take.wav"), false, {}, 0), "");
        std::this_thread::sleep_for(std::chrono::milliseconds(1800));
        recorder.stop();
        EXPECT_EQ(recorder.takeFailure(), "");
        ASSERT_NE(recorder.take, nullptr);
        const Take& take = *recorder.take;
        EXPECT_EQ(take.channels, channels);
        // The expected label is the device name, then " - " and the first channel's name, with " /
        // " and the second channel's name added for a pair.
        juce::String label = byDefault->name + " - " + byDefault->channelNames[0];
        if (channels == 2)
            label << " / " << byDefault->channelNames[1];
        EXPECT_EQ(recorder.label, label);
        // More samples than sampleRate means more than one second of audio was kept.
        ASSERT_GT(take.getLength(), static_cast<int64_t>(take.sampleRate));
        const auto left = channelOf(take, 0);
        // Windows are a tenth of a second: at 48000 Hz a window is 4800 samples, and the measured
        // one starts 14400 samples before the end of the take.
        const auto window = static_cast<size_t>(take.sampleRate / 10);
        EXPECT_GT(amplitudeAt(left, left.size() - 3 * window, window, inputTone, take.sampleRate), 0.2);
        // A low reading at 1000 Hz makes sure only energy at the tone passes, not a loud signal
        // spread across all frequencies.
        EXPECT_LT(amplitudeAt(left, left.size() - 3 * window, window, 1000.0, take.sampleRate), 0.05);
        EXPECT_TRUE(recorder.getTakeFile().existsAsFile());
        EXPECT_FALSE(recorder.hasVolume.load());
    }
}

TEST_F(InputRecordingOnSoundServer, ChannelChoicesAndStartFailuresGiveTheirSentences)
{
    const auto devices = listInputDevices();
    ASSERT_FALSE(devices.empty());
    // count is the first device's channel count, and the cases probe its edge: with 2 channels,
    // channel 1 alone fits, a pair from channel 1 would need a channel 2 that does not exist, and
    // a pair from channel 0 fits.
    const int count = devices.front().channelNames.size();
    const juce::String channels = "Those input channels are unavailable. Choose a channel or stereo pair in RECORD FROM.";
    struct Case
    {
        const char* name;
        RecordSource source;
        juce::String error;
    };
    const Case cases[] = {
        { "last channel alone", input(count - 1, 1, devices.front().id), "" },
        { "pair from the last channel", input(count - 1, 2, devices.front().id), channels },
        { "pair from the one before", input(count - 2, 2, devices.front().id), "" },
        { "negative channel", input(-1, 1), channels },
        { "three channels", input(0, 3), channels },
        { "unknown input", input(0, 1, "No such interface"),
          "The selected microphone or interface is unavailable. Reconnect it or choose an input in RECORD FROM." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        LoopbackRecorder recorder;
        const auto file = takes.folder.getChildFile("Take.wav");
        EXPECT_EQ(recorder.start(c.source, file, false, {}, 0), c.error);
        recorder.stop();
        // A failed start must leave no take file; the file is deleted in every case, so the next
        // case starts without one.
        if (c.error.isNotEmpty())
        {
            EXPECT_FALSE(recorder.getTakeFile().existsAsFile());
        }
        recorder.getTakeFile().deleteFile();
    }

    // A refused state and a not-yet-asked state both give the same settings sentence; TearDown
    // clears the override afterwards.
    for (auto access : { platform::MicrophoneAccess::denied, platform::MicrophoneAccess::notDetermined })
    {
        platform::overrideMicrophoneAccess(access);
        LoopbackRecorder recorder;
        EXPECT_EQ(recorder.start(input(0, 1), takes.folder.getChildFile("Take.wav"), false, {}, 0),
                  "Allow Wendloft in System Settings > Privacy & Security > Microphone, then press REC again.");
    }
}

TEST(InputCapture, CopiesTheChosenChannelsAndStopsAtTheFirstBreak)
{
    // Two device channels of four samples each, with b the negation of a, so which channel landed
    // on which side is visible in the output.
    float a[4] = { 0.1f, 0.2f, 0.3f, 0.4f };
    float b[4] = { -0.1f, -0.2f, -0.3f, -0.4f };
    const float* inputs[2] = { a, b };
    juce::AudioIODeviceCallbackContext context;
    float left[8] = {};
    float right[8] = {};

    // With 6 as the third argument, one four-sample block fits but a second does not: after the
    // read empties it, the first block fills 4 and the next needs 4 more.
    InputCapture mono(48000.0, 1, 6);
    mono.audioDeviceIOCallbackWithContext(inputs, 2, nullptr, 0, 4, context);
    // read asks for up to 8 frames and returns how many it gave, here the 4 that were written.
    ASSERT_EQ(mono.read(left, right, 8), 4);
    EXPECT_EQ(left[3], 0.4f);
    EXPECT_EQ(right[3], 0.4f); // one channel is heard on both sides
    mono.audioDeviceIOCallbackWithContext(inputs, 2, nullptr, 0, 4, context);
    mono.audioDeviceIOCallbackWithContext(inputs, 2, nullptr, 0, 4, context); // no room for a second block
    EXPECT_EQ(mono.status.load(), InputCapture::overflow);
    EXPECT_EQ(mono.read(left, right, 8), 4); // the block before the overflow stays
    mono.audioDeviceIOCallbackWithContext(inputs, 2, nullptr, 0, 4, context);
    EXPECT_EQ(mono.read(left, right, 8), 0); // and nothing after it is written

    // The stereo capture puts the first input on the left and the second on the right; only 2
    // frames are read here.
    InputCapture stereo(48000.0, 2, 16);
    stereo.audioDeviceIOCallbackWithContext(inputs, 2, nullptr, 0, 4, context);
    ASSERT_EQ(stereo.read(left, right, 2), 2);
    EXPECT_EQ(left[1], 0.2f);
    EXPECT_EQ(right[1], -0.2f);
    // A block with one input channel where two are needed sets channelsMissing.
    stereo.audioDeviceIOCallbackWithContext(inputs, 1, nullptr, 0, 4, context);
    EXPECT_EQ(stereo.status.load(), InputCapture::channelsMissing);

    InputCapture stopped(48000.0, 1, 16);
    // A stopped device is reported as deviceChanged.
    stopped.audioDeviceStopped();
    EXPECT_EQ(stopped.status.load(), InputCapture::deviceChanged);
}
