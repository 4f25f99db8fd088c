// System-audio capture against the PulseAudio daemon scripts/test starts (a null sink as the
// default output): a tone played by another program is recorded, Wendloft's own tone is not.
#include "SoundServerSupport.h"

#include "capture/OutputDevices.h"

#include <thread>
#include <unistd.h>

namespace wendloft::test
{
namespace
{
constexpr double otherTone = 440.0;
constexpr double ownToneHz = 1000.0;
constexpr float toneLevel = 0.5f;

class SoundServerCapture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        WENDLOFT_REQUIRE_SOUND_SERVER();
        tone = takes.folder.getChildFile("tone.wav");
        writeTone(tone, otherTone, toneLevel, 8.0);
    }

    // Starts paplay and waits until the server lists its stream.
    std::unique_ptr<ChildProgram> playOtherTone()
    {
        auto child = std::make_unique<ChildProgram>(std::vector<std::string> { "paplay", "--latency-msec=50", tone.getFullPathName().toStdString() });
        EXPECT_TRUE(child->started()) << "paplay could not be started";
        for (int i = 0; i < 100 && findApp("paplay").bundleId.isEmpty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return child;
    }

    static AudioApp findApp(const juce::String& name)
    {
        for (const auto& app : listAudioApps())
            if (app.name == name)
                return app;
        return {};
    }

    std::shared_ptr<Take> record(const RecordSource& source, double seconds = 2.5)
    {
        LoopbackRecorder recorder;
        const juce::String error = recorder.start(source, takes.folder.getChildFile("Take.wav"), false, {}, 0);
        EXPECT_EQ(error, "");
        if (error.isNotEmpty())
            return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(seconds * 1000)));
        recorder.stop();
        EXPECT_EQ(recorder.takeFailure(), "");
        label = recorder.label;
        file = recorder.getTakeFile();
        return recorder.take;
    }

    static double levelAt(const Take& take, double frequency) { return levelNearEnd(take, frequency); }

    ScratchFolder takes;
    juce::File tone;
    juce::String label;
    juce::File file;
};
} // namespace

TEST_F(SoundServerCapture, ListsTheTestOutputFirstWithItsVolumeAndMute)
{
    const auto devices = listOutputDevices();
    ASSERT_FALSE(devices.empty());
    EXPECT_EQ(devices.front().uid, "wendloft_test");
    EXPECT_TRUE(devices.front().isDefault);

    OutputVolume volume = getOutputVolume({});
    EXPECT_TRUE(volume.hasVolume);
    EXPECT_FLOAT_EQ(volume.scalar, 1.0f);
    EXPECT_NEAR(volume.db, 0.0f, 0.01f);
    EXPECT_FALSE(volume.muted);

    ASSERT_EQ(ChildProgram({ "pactl", "set-sink-volume", "wendloft_test", "50%" }).wait(), 0);
    ASSERT_EQ(ChildProgram({ "pactl", "set-sink-mute", "wendloft_test", "1" }).wait(), 0);
    volume = getOutputVolume("wendloft_test");
    EXPECT_TRUE(volume.muted);
    EXPECT_FLOAT_EQ(volume.scalar, 0.5f);
    EXPECT_LT(volume.db, -6.0f); // the server's volume curve is steeper than 20 log10
    ASSERT_EQ(ChildProgram({ "pactl", "set-sink-mute", "wendloft_test", "0" }).wait(), 0);
    ASSERT_EQ(ChildProgram({ "pactl", "set-sink-volume", "wendloft_test", "100%" }).wait(), 0);

    const OutputVolume none = getOutputVolume("no such output");
    EXPECT_FALSE(none.hasVolume);
    EXPECT_EQ(none.scalar, 1.0f);
}

TEST_F(SoundServerCapture, WendloftsOwnOutputIsKnownAsItsOwnAndNotListed)
{
    OwnTone own(ownToneHz);
    ASSERT_TRUE(own.playing()) << "Wendloft's own tone could not play: " << own.error;
    ASSERT_TRUE(own.settle()) << "Wendloft's own tone never started";
    platform::PulseConnection connection;
    ASSERT_EQ(connection.connect("Wendloft check"), 0);
    const auto streams = connection.sinkInputs();
    EXPECT_TRUE(std::any_of(streams.begin(), streams.end(), [](const platform::PulseSinkInput& stream) {
        return stream.processId == static_cast<int>(getpid()) && ! stream.binary.empty();
    })) << "no playing stream is known to be Wendloft's";
    for (const auto& app : listAudioApps())
        EXPECT_FALSE(app.bundleId.contains("wendloft_capture_tests") || app.name.contains("wendloft_capture_tests"))
            << "Wendloft listed itself as " << app.name;
}

TEST_F(SoundServerCapture, EverythingButWendloftHearsOtherProgramsAndNotItsOwnTone)
{
    OwnTone own(ownToneHz);
    ASSERT_TRUE(own.playing()) << "Wendloft's own tone could not play: " << own.error;
    ASSERT_TRUE(own.settle()) << "Wendloft's own tone never started";
    auto player = playOtherTone();
    const AudioApp other = findApp("paplay");
    ASSERT_FALSE(other.bundleId.isEmpty()) << "the other program never appeared in the application list";
    for (const auto& app : listAudioApps())
        EXPECT_FALSE(app.bundleId.contains("wendloft_capture_tests")) << "Wendloft listed itself as " << app.name;

    RecordSource source;
    source.kind = RecordSource::everything;
    const auto take = record(source);
    ASSERT_NE(take, nullptr);
    EXPECT_EQ(label, "Everything but Wendloft");
    EXPECT_GT(own.samplesPlayed.load(), 48000);
    EXPECT_NEAR(levelAt(*take, otherTone), toneLevel, toneLevel * 0.12);
    EXPECT_LT(levelAt(*take, ownToneHz), 0.005);
    EXPECT_EQ(readWav(file).frames, take->getLength());
}

TEST_F(SoundServerCapture, WendloftIsKnownByItsConnectionWhenItsStreamDoesNotSayWhoPlays)
{
    UnnamedStreamTone own(ownToneHz);
    ASSERT_TRUE(own.settle()) << "the unnamed tone never started";
    platform::PulseConnection connection;
    ASSERT_EQ(connection.connect("Wendloft check"), 0);
    int ownStreams = 0;
    for (const auto& stream : connection.sinkInputs())
        if (stream.applicationName == "ALSA plug-in [wendloft_capture_tests]")
        {
            ++ownStreams;
            EXPECT_EQ(stream.processId, static_cast<int>(getpid()));
            EXPECT_FALSE(stream.binary.empty());
        }
    EXPECT_EQ(ownStreams, 1);
    auto player = playOtherTone();
    ASSERT_FALSE(findApp("paplay").bundleId.isEmpty()) << "the other program never appeared in the application list";
    for (const auto& app : listAudioApps())
        EXPECT_FALSE(app.name.contains("wendloft_capture_tests")) << "Wendloft listed itself as " << app.name;

    RecordSource source;
    source.kind = RecordSource::everything;
    const auto take = record(source);
    ASSERT_NE(take, nullptr);
    EXPECT_NEAR(levelAt(*take, otherTone), toneLevel, toneLevel * 0.12);
    EXPECT_LT(levelAt(*take, ownToneHz), 0.005);
}

TEST_F(SoundServerCapture, OneApplicationHearsOnlyThatApplication)
{
    OwnTone own(ownToneHz);
    ASSERT_TRUE(own.playing()) << own.error;
    ASSERT_TRUE(own.settle()) << "Wendloft's own tone never started: " << own.error;
    auto player = playOtherTone();
    const AudioApp other = findApp("paplay");
    ASSERT_FALSE(other.bundleId.isEmpty());

    RecordSource source;
    source.kind = RecordSource::oneApp;
    source.app = other.bundleId;
    source.appName = other.name;
    const auto take = record(source);
    ASSERT_NE(take, nullptr);
    EXPECT_EQ(label, "paplay");
    EXPECT_NEAR(levelAt(*take, otherTone), toneLevel, toneLevel * 0.12);
    EXPECT_LT(levelAt(*take, ownToneHz), 0.005);

    // An application that plays nothing cannot be recorded.
    RecordSource silent = source;
    silent.app = "no.such.application";
    silent.appName = "Nothing";
    LoopbackRecorder recorder;
    EXPECT_EQ(recorder.start(silent, {}, false, {}, 0), "Nothing has no audio process open. Start it playing and try again.");
}

TEST_F(SoundServerCapture, OneOutputDeviceHearsWhatThatDevicePlays)
{
    auto player = playOtherTone();
    RecordSource source;
    source.kind = RecordSource::oneOutput;
    source.device = "wendloft_test";
    const auto take = record(source);
    ASSERT_NE(take, nullptr);
    EXPECT_FALSE(label.isEmpty());
    EXPECT_EQ(take->channels, 2);
    EXPECT_NEAR(levelAt(*take, otherTone), toneLevel, toneLevel * 0.12);

    RecordSource missing = source;
    missing.device = "no_such_output";
    LoopbackRecorder recorder;
    EXPECT_EQ(recorder.start(missing, {}, false, {}, 0), "The output could not be found.");
}
} // namespace wendloft::test
