// The recorder's capture pass driven by a scripted device and a clock of the test's own.
#include "RecorderTestSupport.h"

#include <csignal>
#include <sys/resource.h>

namespace wendloft::test
{
namespace
{
// Each test drives a real SystemAudioCapture over a FakeSystemAudio tap and a clock the fixture
// owns, so pass() sees only the host time the test sets.
class RecorderPass : public ::testing::Test
{
protected:
    // Replaces the recorder's host clock with the fixture's clock field, so time moves only when a
    // test assigns clock or calls feed.
    void SetUp() override { recorder.hostNanos = [this] { return clock; }; }

    // Resets the recorder and builds a fresh capture, replacing any earlier one, then returns
    // setUp's sentence; an empty string means setup succeeded. With withFile false the recorder
    // gets an empty juce::File, which the standby tests use.
    juce::String begin(int kind = RecordSource::everything, bool standby = false, AutoRecord options = {},
                       double preRoll = 0.0, bool withFile = true)
    {
        RecordSource source;
        source.kind = kind;
        source.appName = "Radio";
        const auto file = withFile ? takes.folder.getChildFile("Take 1.wav") : juce::File();
        recorder.resetForCapture(source, file, standby, options, preRoll);
        capture = std::make_unique<SystemAudioCapture>(recorder, tap);
        return capture->setUp();
    }

    // Converts frames to nanoseconds at the tap's rate, rounded to the nearest; at 48000 Hz, 480
    // frames give 10,000,000 ns.
    int64_t ns(int64_t frames) const { return std::llround(static_cast<double>(frames) * 1e9 / tap.format.rate); }

    // Delivers a block stamped at a frame position, moves the clock to its end and runs a pass.
    bool feed(int64_t at, int frames, float value)
    {
        tap.deliver(frames, ns(at), value);
        // The max keeps the clock from moving back when a block is stamped earlier than a previous
        // block's end.
        clock = std::max(clock, ns(at + frames));
        return capture->pass();
    }

    std::vector<float> left() const { return channelOf(*recorder.take, 0); }

    ScratchFolder takes;
    LoopbackRecorder recorder;
    FakeSystemAudio tap;
    int64_t clock = 0;
    std::unique_ptr<SystemAudioCapture> capture;
};
} // namespace

// The stamps are set against a 48 kHz take built from 480-frame blocks. Offsets of a few frames
// are snapped into place, 5 late frames open a gap of silence, and an early block loses whatever
// overlaps the take.
TEST_F(RecorderPass, JitterKeepsFramesContiguousAndRealGapsBecomeSilence)
{
    ASSERT_EQ(begin(), "");
    feed(0, 480, 0.1f);
    feed(480 + 4, 480, 0.2f);      // stamp 4 frames late: snapped, contiguous
    feed(960 - 3, 480, 0.3f);      // 3 frames early: snapped
    feed(1440 + 5, 480, 0.4f);     // 5 frames late: the stamp wins, 5 frames of silence
    feed(1925 - 5 - 100, 480, 0.5f); // 105 frames early: the overlap is dropped

    const auto samples = left();
    // The take ends at 1925 after the gap. The last block is stamped at 1820, so its first 105
    // frames are dropped and 375 are kept, giving 1925 + 375 = 2300 frames.
    ASSERT_EQ(recorder.take->getLength(), 1925 + 480 - 105 + 0);
    EXPECT_EQ(samples[479], 0.1f);
    EXPECT_EQ(samples[480], 0.2f);
    EXPECT_EQ(samples[959], 0.2f);
    EXPECT_EQ(samples[960], 0.3f);
    EXPECT_EQ(samples[1440], 0.0f);
    EXPECT_EQ(samples[1444], 0.0f);
    EXPECT_EQ(samples[1445], 0.4f);
    EXPECT_EQ(samples[1924], 0.4f);
    EXPECT_EQ(samples[1925], 0.5f); // only the part after what the take had
}

// The test takes the FIFO as 4 s at 48 kHz plus one frame, which is 192001 frames. Delivering 1000
// more than that in one call must count one overflow.
TEST_F(RecorderPass, FifoOverflowIsCountedAndTheTakeStaysInStep)
{
    ASSERT_EQ(begin(), "");
    const int fifoSize = static_cast<int>(48000 * 4) + 1;
    tap.deliver(fifoSize + 1000, 0, 0.25f); // more than the FIFO holds
    EXPECT_EQ(capture->overflows.load(), 1);
    // The recorder thread catches up; the frames that did not fit become silence.
    clock = ns(fifoSize + 1000);
    // Sixty passes give the recorder time to drain everything that fit into the take.
    for (int i = 0; i < 60; ++i)
        capture->pass();
    tap.deliver(480, ns(fifoSize + 1000), 0.5f);
    capture->pass();
    EXPECT_EQ(recorder.skipped.load(), 1);
    const auto samples = left();
    // The 193001 frames of the first delivery, with the frames that did not fit filled as silence,
    // plus the 480 of the second delivery.
    ASSERT_EQ(static_cast<int>(samples.size()), fifoSize + 1480);
    EXPECT_EQ(samples[static_cast<size_t>(fifoSize - 2)], 0.25f);
    EXPECT_EQ(samples[static_cast<size_t>(fifoSize)], 0.0f);
    EXPECT_EQ(samples[static_cast<size_t>(fifoSize + 1000)], 0.5f);
}

TEST_F(RecorderPass, ASilentDeviceStillGrowsTheTakeAndStopPadsToTheStopTime)
{
    ASSERT_EQ(begin(), "");
    // 480000 frames is ten seconds at 48 kHz, with no block delivered at all.
    clock = ns(480000); // ten seconds without a single callback
    for (int i = 0; i < 200; ++i)
        capture->pass();
    // The passes fill silence up to 7200 frames, which is 150 ms at 48 kHz, behind the clock.
    // finish() then pads the take up to the clock itself.
    EXPECT_EQ(recorder.take->getLength(), 480000 - 7200); // 150 ms behind the clock
    capture->finish();
    EXPECT_EQ(recorder.take->getLength(), 480000);
    EXPECT_EQ(tap.stops, 1);
    const auto file = readWav(recorder.getTakeFile());
    EXPECT_TRUE(file.opened);
    EXPECT_EQ(file.frames, 480000);
}

// A device that waits for programs delivering in bursts hands frames on late: silence is only
// filled behind that delay, so the late frames still land at their place, and the stretches it
// could not deliver are counted with the skipped audio.
TEST_F(RecorderPass, SilenceStaysBehindTheDevicesDelayAndItsGapsCountAsSkipped)
{
    ASSERT_EQ(begin(), "");
    // 600 ms is 28800 frames at 48 kHz, so silence can only be filled up to 48000 - 7200 - 28800 =
    // 12000 frames.
    tap.delayNs = 600'000'000;
    clock = ns(48000); // one second without a callback
    for (int i = 0; i < 20; ++i)
        capture->pass();
    EXPECT_EQ(recorder.take->getLength(), 48000 - 7200 - 28800); // 150 ms and the delay behind the clock
    tap.gaps = 2;
    // The block stamped at frame 24000 lands at its own place. Frames 12000 to 23999 become
    // silence, and the tap's two reported gaps are added to skipped.
    feed(24000, 480, 0.5f); // half a second behind the clock: at its place
    EXPECT_EQ(recorder.skipped.load(), 2);
    const auto samples = left();
    ASSERT_EQ(samples.size(), 24480u);
    EXPECT_EQ(samples[23999], 0.0f);
    EXPECT_EQ(samples[24000], 0.5f);
    tap.delayNs = 0;
    capture->pass();
    // Once the delay is cleared, one pass catches the fill up to 150 ms behind the clock again.
    EXPECT_EQ(recorder.take->getLength(), 48000 - 7200);
}

TEST_F(RecorderPass, StandbyKeepsTheAskedSecondsOfItsRingAndTheSkipsBeforeRecAreNotTheTakes)
{
    // Standby with a 2 s ring and no file: blocks are kept only in the ring, and the take stays
    // empty.
    ASSERT_EQ(begin(RecordSource::everything, true, {}, 2.0, false), "");
    EXPECT_FALSE(recorder.takeOpen.load());
    // Three seconds, each block carrying its own number.
    for (int block = 0; block < 300; ++block)
        feed(block * 480, 480, static_cast<float>(block));
    EXPECT_DOUBLE_EQ(recorder.bufferedSeconds.load(), 2.0);
    EXPECT_EQ(recorder.take->getLength(), 0);
    // Skips set while listening; the handover must zero them so that they are not counted against
    // the new take.
    recorder.skipped = 4; // overflows while listening

    // The Session adopts the standby capture for a recording that keeps 1.5 s.
    recorder.file = takes.folder.getChildFile("Take 2.wav");
    // These fields are set by hand the way a Session adopting the standby capture would set them.
    // Clearing standby last is what starts the take on the next pass.
    recorder.heardSound = false;
    recorder.silentFrames = 0;
    recorder.preRollSeconds = 0;
    recorder.preRollToKeep = 1.5;
    recorder.standby = false;
    feed(300 * 480, 480, 300.0f);

    EXPECT_EQ(recorder.skipped.load(), 0);
    const auto samples = left();
    // 1.5 s at 48 kHz is 72000 frames, which is 150 blocks of 480. The ring's last 150 blocks,
    // numbered 150 to 299, come first, followed by the new block.
    ASSERT_EQ(samples.size(), 72000u + 480u);
    EXPECT_EQ(samples.front(), 150.0f); // block 150 starts the last 1.5 s
    EXPECT_EQ(samples[71999], 299.0f);
    EXPECT_EQ(samples.back(), 300.0f);
    EXPECT_EQ(recorder.getTakeFile(), takes.folder.getChildFile("Take 2.wav"));
}

TEST_F(RecorderPass, StandbyHandedOverWithNothingToKeepEmptiesTheRing)
{
    ASSERT_EQ(begin(RecordSource::everything, true, {}, 30.0, false), "");
    for (int block = 0; block < 100; ++block)
        feed(block * 480, 480, 1.0f);
    // A negative amount to keep means that nothing from the ring goes into the take.
    recorder.preRollToKeep = -1.0;
    recorder.standby = false;
    feed(100 * 480, 480, 0.5f);
    EXPECT_EQ(recorder.take->getLength(), 480);
    EXPECT_EQ(recorder.bufferedSeconds.load(), 0.0);
}

TEST_F(RecorderPass, AutoRecordStartsWithTheHalfSecondBeforeTheSound)
{
    AutoRecord options;
    options.on = true;
    ASSERT_EQ(begin(RecordSource::everything, false, options), "");
    for (int block = 0; block < 100; ++block) // a second of quiet (-80 dB)
        feed(block * 480, 480, 0.0001f);
    EXPECT_TRUE(recorder.waitingForSound.load());
    EXPECT_EQ(recorder.take->getLength(), 0);

    // The test takes the default threshold as -50 dB, which is 10^-2.5 or about 0.00316 as a
    // linear level. 0.0001 is -80 dB.
    const float threshold = std::pow(10.0f, -50.0f * 0.05f);
    feed(100 * 480, 480, threshold); // exactly at the threshold counts as sound
    EXPECT_FALSE(recorder.waitingForSound.load());
    const auto samples = left();
    // 24000 frames is half a second at 48 kHz: 49 quiet blocks, 23520 frames, then the loud block
    // itself.
    ASSERT_EQ(samples.size(), 24000u);
    EXPECT_EQ(samples[23519], 0.0001f);
    EXPECT_EQ(samples[23520], threshold);
    feed(101 * 480, 480, 0.0f);
    EXPECT_EQ(recorder.take->getLength(), 24480);
}

TEST_F(RecorderPass, AutoRecordWithSoundInTheFirstBlockStartsWithThatBlockAlone)
{
    AutoRecord options;
    options.on = true;
    // At -100 dB even the first silent block counts as sound. With nothing heard before it, the
    // take holds that block alone.
    options.thresholdDb = -100.0f; // every block is loud
    ASSERT_EQ(begin(RecordSource::everything, false, options), "");
    feed(0, 480, 0.0f);
    EXPECT_EQ(recorder.take->getLength(), 480);
}

TEST_F(RecorderPass, StopsAfterSilenceOnlyOnceSoundWasHeardAndIsNotPadded)
{
    // At 44.1 kHz each 441-frame block is 10 ms.
    tap.format.rate = 44100.0;
    AutoRecord options;
    options.stopAfterSilence = 3.0;
    ASSERT_EQ(begin(RecordSource::everything, false, options), "");
    // Never loud: never stops.
    for (int block = 0; block < 400; ++block)
        feed(block * 441, 441, 0.0f);
    EXPECT_FALSE(recorder.stoppedBySilence.load());

    feed(400 * 441, 441, 0.5f);
    int block = 401;
    while (!recorder.stoppedBySilence.load() && block < 1000)
    {
        feed(block * 441, 441, 0.0f);
        ++block;
    }
    EXPECT_TRUE(recorder.stoppedBySilence.load());
    EXPECT_TRUE(recorder.threadShouldExit());
    // 132300 frames is 3 s at 44.1 kHz, so the stop comes exactly when the silence reaches
    // stopAfterSilence.
    EXPECT_EQ(recorder.silentFramesAtStop.load(), 132300); // 300 blocks of 441
    const int64_t length = recorder.take->getLength();
    // The clock moves five seconds ahead before finish(). The take's length must not change,
    // because a capture stopped by silence gets no padding.
    clock += ns(44100 * 5);
    capture->finish();
    EXPECT_EQ(recorder.take->getLength(), length);
}

TEST_F(RecorderPass, AFullTapeEndsTheCaptureAndTheFileHoldsTheSameFrames)
{
    // 0.1 s at 48 kHz gives a capacity of 4800 frames.
    recorder.takeSeconds = 0.1; // a capacity of 4800 frames
    ASSERT_EQ(begin(), "");
    feed(0, 4000, 0.5f);
    EXPECT_FALSE(recorder.threadShouldExit());
    // Only 800 of the 2000 frames fit. They carry 0.25, so the file's last frame must hold that
    // value.
    feed(4000, 2000, 0.25f);
    EXPECT_EQ(recorder.take->getLength(), 4800);
    EXPECT_TRUE(recorder.threadShouldExit());
    capture->finish();
    EXPECT_EQ(recorder.takeFailure(), "The tape is full: a take can be up to 24 hours long.");
    const auto file = readWav(recorder.getTakeFile());
    ASSERT_EQ(file.frames, 4800);
    EXPECT_EQ(file.samples[0][4799], 0.25f);
}

TEST_F(RecorderPass, PauseDropsAudioAndTheFileMatchesTheTakeFrameForFrame)
{
    ASSERT_EQ(begin(), "");
    feed(0, 480, 0.1f);
    // Setting standby in the middle of a take acts as a pause. The 0.9 block is dropped, and the
    // next block follows straight on at frame 480.
    recorder.standby = true;
    feed(480, 480, 0.9f);
    recorder.standby = false;
    feed(960, 480, 0.2f);
    capture->finish();
    const auto samples = left();
    ASSERT_EQ(samples.size(), 960u);
    EXPECT_EQ(samples[479], 0.1f);
    EXPECT_EQ(samples[480], 0.2f);
    const auto file = readWav(recorder.getTakeFile());
    ASSERT_EQ(file.frames, 960);
    EXPECT_EQ(file.samples[0], samples);
    EXPECT_EQ(file.rate, 48000.0);
    EXPECT_EQ(file.channels, 2);
}

TEST_F(RecorderPass, ManyChannelsAreMixedDownAndOneChannelMakesAMonoTake)
{
    tap.format.channels = 6;
    ASSERT_EQ(begin(), "");
    std::vector<float> frame = { 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f }; // front left, centre, LFE
    // One interleaved frame with timestamp 0 is pushed straight into receive, without going
    // through the tap.
    capture->receive(capture.get(), frame.data(), 6, 1, 0);
    capture->pass();
    const auto downmix = batch::Downmix::forChannels(6, 0);
    // The expected left sample adds the left gains of channels 0 and 2 only. Channel 3 is also set
    // to 1.0 but adds nothing to the expectation.
    EXPECT_FLOAT_EQ(channelOf(*recorder.take, 0)[0], downmix.gains[0].first + downmix.gains[2].first);
    EXPECT_FLOAT_EQ(channelOf(*recorder.take, 1)[0], downmix.gains[2].second);

    LoopbackRecorder mono;
    mono.hostNanos = [this] { return clock; };
    FakeSystemAudio monoTap;
    monoTap.format.channels = 1;
    // A default source and an empty file are enough to set up a capture; a one-channel tap gives a
    // one-channel take.
    mono.resetForCapture({}, {}, false, {}, 0);
    SystemAudioCapture monoCapture(mono, monoTap);
    ASSERT_EQ(monoCapture.setUp(), "");
    EXPECT_EQ(mono.take->channels, 1);
    EXPECT_EQ(mono.channels, 1);
}

TEST_F(RecorderPass, RunningFailuresEndTheCaptureWithTheirSentence)
{
    ASSERT_EQ(begin(), "");
    feed(0, 480, 0.1f);
    EXPECT_TRUE(recorder.getVolume().hasVolume);
    EXPECT_FLOAT_EQ(recorder.getVolume().scalar, 0.5f);

    // Three channels where setup saw two: the pass must fail with the format sentence.
    tap.deliver(480, ns(480), 0.1f, 3); // another channel count
    EXPECT_FALSE(capture->pass());
    EXPECT_EQ(recorder.takeFailure(), "The output's audio format changed. Choose the output and record again.");

    // Each failure below uses a fresh begin(), so each sentence comes from its own capture.
    ASSERT_EQ(begin(), "");
    tap.followStatus = 2;
    // 96000 frames is two seconds at 48 kHz, moved on together with the failing follow status.
    clock += ns(96000);
    EXPECT_FALSE(capture->pass());
    EXPECT_EQ(recorder.takeFailure(), "The programs making sound changed, and recording could not follow them. Record again.");

    tap.followStatus = 0;
    tap.outputThere = false;
    ASSERT_EQ(begin(RecordSource::oneOutput), "");
    EXPECT_EQ(recorder.label, "Fake Speakers");
    EXPECT_FALSE(capture->pass());
    EXPECT_EQ(recorder.takeFailure(), "The output went away. Choose an output and record again.");
    capture->finish(); // no padding after a failure... the failure was already collected
}

TEST_F(RecorderPass, EachSetUpStepReportsItsSentenceAndLeavesNoFile)
{
    using Step = FakeSystemAudio::Step;
    // Each row makes the fake fail at one setup step and gives the sentence expected for that step
    // and source kind.
    const struct
    {
        Step step;
        int kind;
        const char* sentence;
    } cases[] = {
        { Step::connect, RecordSource::everything,
          "Wendloft could not capture system audio. Check that the sound server (PulseAudio or PipeWire) is "
          "running (sound server error 3)." },
        { Step::processes, RecordSource::oneApp, "Radio has no audio process open. Start it playing and try again." },
        { Step::processes, RecordSource::everything,
          "Wendloft's own audio process could not be excluded. Try again after playing a take." },
        { Step::output, RecordSource::oneOutput, "The output could not be found." },
        { Step::format, RecordSource::everything, "This output's audio format is not supported." },
        { Step::device, RecordSource::everything, "The system-audio device could not be created (sound server error 7)." },
        { Step::callback, RecordSource::everything,
          "The system-audio callback could not be created (sound server error 8)." },
        { Step::start, RecordSource::everything,
          "System-audio recording could not start. Check that the sound server is running (sound server error 9)." },
    };
    for (const auto& c : cases)
    {
        tap.failAt = c.step;
        EXPECT_EQ(begin(c.kind), c.sentence);
        // After a failed setup, the folder must hold no file and the recorder must report no take
        // file.
        EXPECT_EQ(takes.folder.getNumberOfChildFiles(juce::File::findFiles), 0) << c.sentence;
        EXPECT_EQ(recorder.getTakeFile(), juce::File());
    }
}

TEST_F(RecorderPass, AnExistingTakeFileIsNeverReplaced)
{
    const auto existing = takes.folder.getChildFile("Take 1.wav");
    ASSERT_TRUE(existing.replaceWithText("an earlier take"));
    ASSERT_EQ(begin(), "");
    feed(0, 480, 0.5f);
    capture->finish();
    EXPECT_EQ(existing.loadFileAsString(), "an earlier take");
    // The earlier file keeps its text, and the new take is written under the next free name with "
    // (2)" added.
    EXPECT_EQ(recorder.getTakeFile(), takes.folder.getChildFile("Take 1 (2).wav"));
    EXPECT_EQ(readWav(recorder.getTakeFile()).frames, 480);
}

TEST_F(RecorderPass, AFailedWriteStopsTheRecordingAndKeepsTheTake)
{
    ASSERT_EQ(begin(), "");
    // A file-size limit stands in for a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 64 * 1024;
    // A 64 KiB limit on file size. It is put back only after finish(), so that the header update
    // in finish() runs under the same limit.
    setrlimit(RLIMIT_FSIZE, &small);
    for (int block = 0; block < 100 && !recorder.threadShouldExit(); ++block)
        feed(block * 480, 480, 0.5f);
    capture->finish();
    setrlimit(RLIMIT_FSIZE, &old);

    EXPECT_TRUE(recorder.threadShouldExit());
    EXPECT_EQ(recorder.takeFailure(), "Writing the take file failed - is the disk full?");
    // At 8 bytes per frame, 64 KiB holds 8192 frames. The take in memory must keep more than the
    // file could hold.
    EXPECT_GT(recorder.take->getLength(), 64 * 1024 / 8);
    // What reached the disk still opens, with the header brought up to date in place.
    const auto file = readWav(recorder.getTakeFile());
    EXPECT_TRUE(file.opened);
    EXPECT_GT(file.frames, 0);
    // The bound allows 8 bytes per frame, a 44-byte header and 80 bytes of slack within the limit.
    EXPECT_LE(file.frames * 8 + 44, 64 * 1024 + 80);
}
} // namespace wendloft::test
