// System-audio capture against the PulseAudio daemon scripts/test starts (a null sink as the
// default output): a tone played by another program is recorded, Wendloft's own tone is not.
#include "SoundServerSupport.h"

#include "capture/OutputDevices.h"
#include "support/ToneFrequency.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <unistd.h>

namespace wendloft::test
{
namespace
{
constexpr double otherTone = 440.0;
constexpr double ownToneHz = 1000.0;
constexpr double nativeTone = 660.0;
constexpr float toneAmplitude = 0.5f;
constexpr double rate = 48000.0;
// How long a per-program take of a steady tone runs: PipeWire's bursts left holes within a
// few seconds of such takes.
constexpr double steadySeconds = 8.0;
// The longest stretch without the tone a take may have.
constexpr double longestHoleSeconds = 0.02;

// Recording the one application the list names.
RecordSource oneAppSource(const AudioApp& app)
{
    RecordSource source;
    source.kind = RecordSource::oneApp;
    source.app = app.bundleId;
    source.appName = app.name;
    return source;
}

bool onPipeWire()
{
    return std::getenv("PIPEWIRE_RUNTIME_DIR") != nullptr;
}

// On PipeWire, the graph's quantum forced to a number of frames while it lives (0: PipeWire's
// own choice); the PulseAudio daemon has none.
class ForcedQuantum
{
public:
    explicit ForcedQuantum(int frames) : forced(frames > 0 && onPipeWire())
    {
        if (forced)
            ok = set(frames);
    }
    ~ForcedQuantum()
    {
        if (forced)
            set(0);
    }
    bool ok = true;

private:
    static bool set(int frames)
    {
        const bool done = ChildProgram({ "pw-metadata", "-n", "settings", "0", "clock.force-quantum", std::to_string(frames) })
                              .wait()
                          == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the graph settles on it
        return done;
    }
    const bool forced;
};

// Where a steady tone is in a take, and the longest stretch within it that has no tone: a
// sine of this level is near zero for a sample or two at its zero crossings, never longer.
struct ToneStretch
{
    int64_t first = -1;
    int64_t last = -1;
    int64_t longestHole = 0;

    double seconds() const { return first < 0 ? 0.0 : static_cast<double>(last - first + 1) / rate; }
    double holeSeconds() const { return static_cast<double>(longestHole) / rate; }
};

ToneStretch toneStretch(const std::vector<float>& samples)
{
    const float quiet = toneAmplitude * 0.05f;
    ToneStretch stretch;
    int64_t run = 0;
    for (size_t i = 0; i < samples.size(); ++i)
    {
        if (std::abs(samples[i]) < quiet)
        {
            ++run;
            continue;
        }
        if (stretch.first < 0)
            stretch.first = static_cast<int64_t>(i);
        else
            stretch.longestHole = std::max(stretch.longestHole, run);
        stretch.last = static_cast<int64_t>(i);
        run = 0;
    }
    return stretch;
}

// A program's sound that tells which part of it a take holds: on a clock channel, the
// millisecond of the program each frame belongs to, as a level that steps up by
// millisecondStep every millisecond (steps far coarser than a 16-bit server's rounding) and
// starts again every clockCycleMs, so that it stays well below full scale however long the
// program plays.
constexpr float millisecondStep = 2.0e-4f;
constexpr int clockCycleMs = 4000;

float clockLevel(int frame)
{
    const int framesPerMillisecond = static_cast<int>(rate / 1000.0);
    return millisecondStep * static_cast<float>(1 + (frame / framesPerMillisecond) % clockCycleMs);
}

// A tone on the left, the program's clock on the right.
void writeClockedTone(const juce::File& file, double frequency, double seconds)
{
    const int frames = static_cast<int>(seconds * rate);
    juce::AudioBuffer<float> buffer(2, frames);
    for (int i = 0; i < frames; ++i)
    {
        buffer.setSample(0, i, toneAmplitude * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * frequency * i / rate)));
        buffer.setSample(1, i, clockLevel(i));
    }
    writeStereoWav(file, buffer, rate);
}

// The program's clock on one side only (0 left, 1 right), silence on the other.
void writeSideClock(const juce::File& file, double seconds, int side)
{
    const int frames = static_cast<int>(seconds * rate);
    juce::AudioBuffer<float> buffer(2, frames);
    buffer.clear();
    for (int i = 0; i < frames; ++i)
        buffer.setSample(side, i, clockLevel(i));
    writeStereoWav(file, buffer, rate);
}

// The millisecond within its clock's cycle a frame of such a sound carries (-1: silence).
int cycleMillisecond(float level)
{
    return static_cast<int>(std::lround(level / millisecondStep)) - 1;
}

// What a take holds of a clocked program, told by the program's own clock rather than by the
// take's time: a stretch where the player ran dry is silence (and, on the PulseAudio daemon, a
// moment of the program's sound as it plays again: see the test of a program that runs dry),
// while frames the capture lost are missing from the milliseconds they belong to, and frames
// it doubled or misplaced are heard twice or out of order.
struct ProgramClock
{
    int firstMs = -1;
    int lastMs = -1;
    int heardMs = 0;
    int64_t longestLost = 0; // program frames, within the stretch heard
    int64_t misplaced = 0;   // frames heard twice or after a later millisecond
    int64_t firstFrame = -1; // the take's first and last frames that hold the program
    int64_t lastFrame = -1;

    double lostSeconds() const { return static_cast<double>(longestLost) / rate; }
};

// The program's millisecond a frame belongs to: of the clock's cycles, the one that puts it
// nearest the latest millisecond heard (a program is heard from its first cycle on).
int programMillisecond(int inCycle, int latest)
{
    if (latest < 0)
        return inCycle;
    const int cycle = static_cast<int>(std::lround(static_cast<double>(latest - inCycle) / clockCycleMs));
    return inCycle + std::max(cycle, 0) * clockCycleMs;
}

ProgramClock programClock(const std::vector<float>& clock)
{
    const int framesPerMillisecond = static_cast<int>(rate / 1000.0);
    ProgramClock heard;
    std::vector<int> frames;
    int latest = -1;
    for (size_t frame = 0; frame < clock.size(); ++frame)
    {
        const int inCycle = cycleMillisecond(clock[frame]);
        if (inCycle < 0)
            continue; // silence: nothing of the program
        const int ms = programMillisecond(inCycle, latest);
        if (ms < latest)
            ++heard.misplaced;
        latest = std::max(latest, ms);
        if (heard.firstFrame < 0)
            heard.firstFrame = static_cast<int64_t>(frame);
        heard.lastFrame = static_cast<int64_t>(frame);
        if (frames.size() <= static_cast<size_t>(ms))
            frames.resize(static_cast<size_t>(ms) + 1, 0);
        ++frames[static_cast<size_t>(ms)];
    }
    int64_t run = 0;
    for (size_t ms = 0; ms < frames.size(); ++ms)
    {
        const int count = frames[ms];
        heard.misplaced += std::max(count - framesPerMillisecond, 0);
        if (count == 0 && heard.firstMs < 0)
            continue;
        if (heard.firstMs < 0)
            heard.firstMs = static_cast<int>(ms);
        heard.lastMs = static_cast<int>(ms);
        heard.heardMs += count > 0 ? 1 : 0;
        const bool whole = count >= framesPerMillisecond;
        // The first and last millisecond heard may be cut anywhere by where hearing began or ended.
        const bool edge = static_cast<int>(ms) == heard.firstMs || ms + 1 == frames.size();
        run = whole ? 0 : run + (edge ? 0 : framesPerMillisecond - count);
        heard.longestLost = std::max(heard.longestLost, run);
    }
    return heard;
}

// The longest stretch of silence on a clock channel between two of its frames.
int64_t longestSilence(const std::vector<float>& clock, int64_t from, int64_t to)
{
    int64_t longest = 0;
    int64_t run = 0;
    for (int64_t frame = std::max<int64_t>(from, 0); frame <= to && frame < static_cast<int64_t>(clock.size()); ++frame)
    {
        run = cycleMillisecond(clock[static_cast<size_t>(frame)]) < 0 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

std::string serverName()
{
    return onPipeWire() ? "PipeWire" : "PulseAudio";
}

class SoundServerCapture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        WENDLOFT_REQUIRE_SOUND_SERVER();
        tone = takes.folder.getChildFile("tone.wav");
        writeTone(tone, otherTone, toneAmplitude, 8.0);
    }

    // Starts paplay and waits until the server lists its stream.
    std::unique_ptr<ChildProgram> playOtherTone() { return play({ "paplay", "--latency-msec=50" }, tone, "paplay"); }

    // Starts a player of a file and waits until the server lists its program.
    std::unique_ptr<ChildProgram> play(std::vector<std::string> command, const juce::File& sound, const juce::String& app)
    {
        command.push_back(sound.getFullPathName().toStdString());
        auto child = std::make_unique<ChildProgram>(command);
        EXPECT_TRUE(child->started()) << command[0] << " could not be started";
        for (int i = 0; i < 100 && findApp(app).bundleId.isEmpty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return child;
    }

    juce::File toneFile(const juce::String& name, double frequency, double seconds)
    {
        const juce::File made = takes.folder.getChildFile(name);
        writeTone(made, frequency, toneAmplitude, seconds, rate);
        return made;
    }

    static AudioApp findApp(const juce::String& name)
    {
        for (const auto& app : listAudioApps())
            if (app.name == name)
                return app;
        return {};
    }

    // Records for `seconds`, or while `during` runs (it is handed the seconds).
    std::shared_ptr<Take> record(const RecordSource& source, double seconds = 2.5,
                                 const std::function<void(double)>& during = {})
    {
        LoopbackRecorder recorder;
        const juce::String error = recorder.start(source, takes.folder.getChildFile("Take.wav"), false, {}, 0);
        EXPECT_EQ(error, "");
        if (error.isNotEmpty())
            return nullptr;
        if (during)
            during(seconds);
        else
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
    EXPECT_NEAR(levelAt(*take, otherTone), toneAmplitude, toneAmplitude * 0.12);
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
    EXPECT_NEAR(levelAt(*take, otherTone), toneAmplitude, toneAmplitude * 0.12);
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

    const auto take = record(oneAppSource(other));
    ASSERT_NE(take, nullptr);
    EXPECT_EQ(label, "paplay");
    EXPECT_NEAR(levelAt(*take, otherTone), toneAmplitude, toneAmplitude * 0.12);
    EXPECT_LT(levelAt(*take, ownToneHz), 0.005);

    // An application that plays nothing cannot be recorded.
    RecordSource silent = oneAppSource(other);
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
    EXPECT_NEAR(levelAt(*take, otherTone), toneAmplitude, toneAmplitude * 0.12);

    RecordSource missing = source;
    missing.device = "no_such_output";
    LoopbackRecorder recorder;
    EXPECT_EQ(recorder.start(missing, {}, false, {}, 0), "The output could not be found.");
}
} // namespace wendloft::test

namespace wendloft::test
{
// Streams delivered in bursts (PipeWire's, at its own quantum and at a forced 1024-frame one)
// leave no hole in a take of their program: a program playing two steady streams, each with
// its own clock on its own side, is mixed with every frame of both in place.
TEST_F(SoundServerCapture, OneApplicationTakeOfSteadyTonesHasNoHoles)
{
    const juce::File sides[] = { takes.folder.getChildFile("left.wav"), takes.folder.getChildFile("right.wav") };
    for (int side = 0; side < 2; ++side)
        writeSideClock(sides[side], steadySeconds + 4.0, side);
    std::vector<int> quanta { 0 };
    if (onPipeWire())
        quanta.push_back(1024);
    for (const int quantum : quanta)
    {
        SCOPED_TRACE("quantum " + std::to_string(quantum));
        ForcedQuantum forced(quantum);
        ASSERT_TRUE(forced.ok) << "the quantum could not be forced";
        auto leftPlayer = play({ "paplay", "--latency-msec=200" }, sides[0], "paplay");
        auto rightPlayer = play({ "paplay", "--latency-msec=200" }, sides[1], "paplay");
        // A new stream can stall for a moment while the server starts it (a program that starts
        // during a take has a test of its own): the take begins once both play steadily.
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        const AudioApp app = findApp("paplay");
        ASSERT_FALSE(app.bundleId.isEmpty());
        const auto take = record(oneAppSource(app), steadySeconds);
        ASSERT_NE(take, nullptr);
        for (int side = 0; side < 2; ++side)
        {
            SCOPED_TRACE(side == 0 ? "left" : "right");
            // Judged by each stream's own clock: a player that runs dry on a busy machine leaves
            // silence in what the output plays, which is rightly in the take, and costs the
            // stream at most a moment of its sound (a test of its own below).
            const ProgramClock heard = programClock(channelOf(*take, side));
            std::cout << "[ figures  ] " << serverName() << ", quantum "
                      << (quantum == 0 ? "default" : std::to_string(quantum)) << ", " << (side == 0 ? "left" : "right")
                      << ": " << heard.heardMs << " ms of the stream (its " << heard.firstMs << " to " << heard.lastMs
                      << ") in a " << static_cast<double>(take->getLength()) / rate << " s take, longest stretch lost "
                      << heard.lostSeconds() * 1000.0 << " ms, frames out of place " << heard.misplaced
                      << ", first heard at " << static_cast<double>(heard.firstFrame) / rate * 1000.0 << " ms" << std::endl;
            EXPECT_EQ(heard.misplaced, 0) << "part of the stream is heard twice or out of order";
            EXPECT_LE(heard.lostSeconds(), longestHoleSeconds) << "the take lost part of the stream";
            // The PulseAudio daemon can take a second or more to start a program's monitor stream.
            EXPECT_GE(heard.heardMs, steadySeconds / 2 * 1000.0) << "the stream is missing from much of the take";
            EXPECT_GE(heard.lastFrame, static_cast<int64_t>((steadySeconds - 0.5) * rate)) << "the stream stopped early";
        }
    }
}

// A program that runs dry now and then (its player held still, as a busy machine does to it)
// leaves silence in what the output plays, which is rightly in the take. As it plays again,
// the PulseAudio daemon takes back the silence it had already rendered ahead, so its sound
// follows at once; its monitors cannot take back what of that silence they had handed on,
// and lose as much of the program's sound. How far ahead the daemon renders is up to the
// capture: the take may lose no more than a moment of what was heard.
TEST_F(SoundServerCapture, AProgramThatRunsDryLosesNoMoreThanAMomentOfItsSound)
{
    constexpr int drySpells = 2;
    const juce::File clocked = takes.folder.getChildFile("clock.wav");
    writeSideClock(clocked, 12.0, 1);
    // A player that keeps 200 ms with the server, as desktop players keep that much or more
    // (the less a player keeps, the less far ahead the server renders for its sake).
    auto player = play({ "paplay", "--latency-msec=200" }, clocked, "paplay");
    const AudioApp app = findApp("paplay");
    ASSERT_FALSE(app.bundleId.isEmpty()) << "paplay never appeared in the application list";
    LoopbackRecorder recorder;
    ASSERT_EQ(recorder.start(oneAppSource(app), takes.folder.getChildFile("Take.wav"), false, {}, 0), "");
    // The player is held still only once the take hears it (a busy machine can start it late).
    bool playing = false;
    for (int i = 0; i < 200 && !playing; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        const auto clock = channelOf(*recorder.take, 1);
        playing = std::any_of(clock.begin(), clock.end(), [](float level) { return cycleMillisecond(level) >= 0; });
    }
    ASSERT_TRUE(playing) << "the take never heard the program";
    for (int spell = 0; spell < drySpells; ++spell)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        player->signal(SIGSTOP); // for twice what the player keeps with the server
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        player->signal(SIGCONT);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    recorder.stop();
    EXPECT_EQ(recorder.takeFailure(), "");

    const auto clock = channelOf(*recorder.take, 1);
    const ProgramClock heard = programClock(clock);
    const int64_t dry = longestSilence(clock, heard.firstFrame, heard.lastFrame);
    std::cout << "[ figures  ] " << serverName() << ": " << heard.heardMs << " ms of the program (its " << heard.firstMs
              << " to " << heard.lastMs << "), longest dry spell " << static_cast<double>(dry) / rate * 1000.0
              << " ms, longest stretch lost " << heard.lostSeconds() * 1000.0 << " ms, frames out of place "
              << heard.misplaced << std::endl;
    EXPECT_GE(dry, static_cast<int64_t>(0.1 * rate)) << "the player never ran dry while it was heard";
    EXPECT_EQ(heard.misplaced, 0) << "part of the program is heard twice or out of order";
    EXPECT_LE(heard.lostSeconds(), longestHoleSeconds) << "the take lost more than a moment of the program";
}

// A program that starts while everything is being recorded is heard from its start to its
// last frame, without a hole (on PipeWire, as near to that as its server allows: below).
TEST_F(SoundServerCapture, AProgramThatStartsWhileRecordingIsHeardFromItsStart)
{
    constexpr double toneSeconds = 2.0;
    constexpr double missingStartSeconds = 0.1;
    const juce::File shortTone = takes.folder.getChildFile("short.wav");
    writeClockedTone(shortTone, otherTone, toneSeconds);
    RecordSource source;
    source.kind = RecordSource::everything;
    LoopbackRecorder recorder;
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(recorder.start(source, takes.folder.getChildFile("Take.wav"), false, {}, 0), "");
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const double launchedAt = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ChildProgram player({ "paplay", "--latency-msec=50", shortTone.getFullPathName().toStdString() });
    ASSERT_TRUE(player.started());
    EXPECT_EQ(player.wait(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    recorder.stop();
    EXPECT_EQ(recorder.takeFailure(), "");
    EXPECT_EQ(recorder.skipped.load(), 0);
    const ToneStretch stretch = toneStretch(channelOf(*recorder.take, 0));
    ASSERT_GE(stretch.first, 0) << "the program was never heard";
    // Which of the program's milliseconds the take holds, by the program's own clock: a player
    // that runs dry on a busy machine leaves silence in what the output plays, which is rightly
    // in the take, and costs the program at most a moment of its sound (a test of its own).
    const ProgramClock heard = programClock(channelOf(*recorder.take, 1));
    const int programMs = static_cast<int>(toneSeconds * 1000.0);
    const int missingStartMs = heard.firstMs;
    const int missingEndMs = programMs - 1 - heard.lastMs;
    std::cout << "[ figures  ] " << serverName() << ": a program started " << launchedAt * 1000.0
              << " ms into the take is heard from " << static_cast<double>(stretch.first) / rate * 1000.0
              << " ms (start-up latency " << (static_cast<double>(stretch.first) / rate - launchedAt) * 1000.0
              << " ms), " << heard.heardMs << " of its " << programMs << " ms: its first " << missingStartMs << " ms and last "
              << missingEndMs << " ms missing, longest stretch lost " << heard.lostSeconds() * 1000.0
              << " ms, frames out of place " << heard.misplaced << " (longest silence in the take "
              << stretch.holeSeconds() * 1000.0 << " ms)" << std::endl;
    EXPECT_EQ(heard.misplaced, 0) << "part of the program is heard twice or out of order";
    EXPECT_GE(heard.heardMs, programMs - static_cast<int>(missingStartSeconds * 1000.0)) << "the start of the program is missing";
    EXPECT_LE(heard.lostSeconds(), longestHoleSeconds) << "the take lost part of the program";
    // The PulseAudio daemon hands a program's monitor stream every frame the program plays but
    // now and then its first block (12.5 ms), which it renders as it adds the program's stream.
    // PipeWire's server cannot do as well: it starts the monitor stream only once the link to
    // the program is set up, a few of its cycles after the program began (the first tens of
    // milliseconds are lost), and when the program ends it drops what it had not yet handed
    // on, up to one of the pieces the stream asked for.
    if (!onPipeWire())
    {
        EXPECT_LE(missingStartMs, longestHoleSeconds * 1000.0) << "the start of the program is missing";
        EXPECT_LE(missingEndMs, longestHoleSeconds * 1000.0) << "the end of the program is missing";
    }
}

// "One application" of a native PipeWire program, whose stream names its program only on its
// client, holds that program alone.
TEST_F(SoundServerCapture, OneApplicationHearsOnlyANativePipeWireProgram)
{
    if (!onPipeWire())
        GTEST_SKIP() << "native PipeWire programs need PipeWire";
    OwnTone own(ownToneHz);
    ASSERT_TRUE(own.playing()) << own.error;
    ASSERT_TRUE(own.settle()) << "Wendloft's own tone never started: " << own.error;
    auto other = playOtherTone();
    auto native = play({ "pw-play" }, toneFile("native.wav", nativeTone, 8.0), "pw-play");
    const AudioApp app = findApp("pw-play");
    ASSERT_FALSE(app.bundleId.isEmpty()) << "pw-play never appeared in the application list";

    const auto take = record(oneAppSource(app));
    ASSERT_NE(take, nullptr);
    // Measured in the middle of the take (its end is where the capture stopped), through a
    // window that barely hears other frequencies: a native player on a busy machine misses a
    // quantum now and then, and the clicks that leaves sound faintly at every frequency, far
    // below a tone that is there.
    const auto samples = channelOf(*take, 0);
    const auto middle = samples.size() / 2;
    const auto window = static_cast<size_t>(rate / 10);
    double loudest = 0.0;
    for (size_t from = middle; from < middle + 8 * window; from += window)
    {
        loudest = std::max(loudest, toneLevel(samples, from, from + window, nativeTone, rate));
        EXPECT_LT(toneLevel(samples, from, from + window, otherTone, rate), toneAmplitude * 0.05);
        EXPECT_LT(toneLevel(samples, from, from + window, ownToneHz, rate), toneAmplitude * 0.05);
    }
    EXPECT_NEAR(loudest, toneAmplitude, toneAmplitude * 0.12);
}
} // namespace wendloft::test
