// Closing the Session while work runs: a background job is cancelled and joined, a tape being
// read is told to stop and not waited for long, a recording is stopped with its take file completed, the keep-awake hold and the now-playing reader are
// let go, and changed settings are written.
#include "support/SessionHarness.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace wendloft::test
{
namespace
{
class SessionShutdown : public SessionTest
{
};

TEST_F(SessionShutdown, RunningJobIsCancelledAndJoined)
{
    startSession();
    auto sawCancel = std::make_shared<std::atomic<bool>>(false);
    auto started = std::make_shared<std::atomic<bool>>(false);
    SessionProbe::startJob(*session, [sawCancel, started](const std::atomic<bool>& cancel) {
        started->store(true);
        while (! cancel.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sawCancel->store(true);
    });
    while (! started->load())
        std::this_thread::yield();
    EXPECT_EQ(session->getMode(), Session::Mode::busy);
    // Resetting the Session has to set the cancel flag and join the job before it returns.
    // sawCancel is read straight afterwards with no waiting, so it is true only if the job had
    // already left its loop.
    session.reset();
    EXPECT_TRUE(sawCancel->load());
}

// A tape being read is told to stop; one whose reading does not end (a stalled disk) is not
// waited for, and finishes later into state of its own, not into the Session that went.
TEST_F(SessionShutdown, ATapeBeingReadIsToldToStopAndNotWaitedFor)
{
    struct Reading
    {
        std::atomic<bool> started { false }, toldToStop { false }, released { false }, ended { false };
    };
    // Polls up to 10000 times at 1 ms each, roughly ten seconds, then returns the flag's last
    // value, so a hung reading fails the test instead of blocking it.
    const auto waitFor = [](const std::atomic<bool>& flag) {
        for (int i = 0; i < 10000 && ! flag.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return flag.load();
    };

    startSession();
    auto stopping = std::make_shared<Reading>();
    SessionProbe::openTapeWith(*session, juce::File("/tmp/Any.wendloft"), [stopping, waitFor](TapeState&, const TapeFile::Progress& progress) {
        stopping->started = true;
        // The reading goes on while progress returns true. toldToStop then records whether
        // progress turned false, which is the stop request, rather than whether the loop simply
        // ran out after ten seconds.
        for (int i = 0; i < 10000 && progress(0.5); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stopping->toldToStop = ! progress(0.5);
        stopping->ended = true;
        return juce::String("Opening was cancelled.");
    });
    ASSERT_TRUE(waitFor(stopping->started));
    session.reset();
    // The wait for ended comes after the reset, so this case checks only that the reading was told
    // to stop, not how long the shutdown waited for it.
    ASSERT_TRUE(waitFor(stopping->ended));
    EXPECT_TRUE(stopping->toldToStop.load());

    startSession();
    auto stuck = std::make_shared<Reading>();
    // This reader ignores progress and blocks until released, like a stalled disk. It then adds a
    // track to its TapeState, which must outlive the Session that has already gone.
    SessionProbe::openTapeWith(*session, juce::File("/tmp/Any.wendloft"), [stuck, waitFor](TapeState& tape, const TapeFile::Progress&) {
        waitFor(stuck->released);
        tape.addTrack();
        stuck->ended = true;
        return juce::String();
    });
    session.reset();
    EXPECT_FALSE(stuck->ended.load()) << "the Session went while the reading went on";
    // The reading is released only after the reset has returned, so the reset cannot have waited
    // for it to end.
    stuck->released = true;
    EXPECT_TRUE(waitFor(stuck->ended));
}

TEST_F(SessionShutdown, RunningRecordingIsStoppedWithItsTakeFileComplete)
{
    startSession();
    // Forcing recording mode and calling update takes the keep-awake hold, which the next line
    // expects as exactly one true call.
    SessionProbe::setMode(*session, Session::Mode::recording);
    session->update();
    ASSERT_EQ(rig.state->keepAwakeCalls, std::vector<bool> { true });

    RecordSource source;
    source.kind = RecordSource::everything;
    const auto takeFile = session->getTakesFolder().getChildFile(session->makeTakeName() + ".wav");
    ASSERT_TRUE(takeFile.getParentDirectory().createDirectory());
    auto& recorder = SessionProbe::recorder(*session);
    ASSERT_EQ(recorder.start(source, takeFile, false, {}, 0.0), "");
    EXPECT_EQ(rig.state->tapsMade, 1);
    // Waits up to ten seconds for at least 4800 frames, so the take holds frames whose count the
    // header must then report.
    const auto until = juce::Time::getMillisecondCounterHiRes() + 10000.0;
    while ((recorder.take == nullptr || recorder.take->getLength() < 4800)
           && juce::Time::getMillisecondCounterHiRes() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    session.reset();
    EXPECT_EQ(rig.state->keepAwakeCalls, (std::vector<bool> { true, false }));
    EXPECT_FALSE(rig.nowPlaying->watching);

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(takeFile.createInputStream().release(), true));
    ASSERT_NE(reader, nullptr) << "the take file is a complete WAV file";
    EXPECT_GE(reader->lengthInSamples, 4800);
    // Each frame takes numChannels samples of 4 bytes. For example, 4800 frames in two channels is
    // 38400 bytes, which must cover all but 200 bytes of the file, leaving that much room for the
    // header.
    EXPECT_GE(reader->lengthInSamples * reader->numChannels * 4, takeFile.getSize() - 200)
        << "the header counts every frame written";
    reader.reset();
    takeFile.getParentDirectory().deleteRecursively();
}

TEST_F(SessionShutdown, ChangedSettingsAreWrittenWhenTheSessionGoes)
{
    startSession();
    session->getSettings().setValue("globalHotkeys", false);
    session.reset();
    // Reads the file back with plain JUCE XML properties rather than a Session, so the check does
    // not rest on how a Session reads settings.
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    juce::PropertiesFile reread(settingsFile, options);
    EXPECT_TRUE(reread.containsKey("globalHotkeys"));
    EXPECT_FALSE(reread.getBoolValue("globalHotkeys", true));
}
} // namespace
} // namespace wendloft::test
