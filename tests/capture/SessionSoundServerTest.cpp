// REC and STOP through the Session against the PulseAudio daemon scripts/test starts: the
// Session records "everything" while another program plays a tone, and the take and its file
// hold that tone; and when no sound server answers, REC says so.
#include "SoundServerSupport.h"

#include "model/AppDataFolder.h"
#include "support/MessageLoop.h"
#include "support/SessionHarness.h"

#include <pulse/def.h>

#include <cstdlib>
#include <string>
#include <thread>

namespace wendloft::test
{
namespace
{
constexpr double toneHz = 440.0;
constexpr float sessionToneLevel = 0.5f;

TEST(SessionSoundServer, RecordingEverythingKeepsTheToneAnotherProgramPlays)
{
    WENDLOFT_REQUIRE_SOUND_SERVER();
    ScratchFolder scratch;
    const auto tone = scratch.folder.getChildFile("tone.wav");
    writeTone(tone, toneHz, sessionToneLevel, 8.0);
    const auto takesFolder = appDataFolder().getChildFile("Takes");
    takesFolder.deleteRecursively();

    // The real capture over the sound server; no output device, no timer of its own.
    SessionEnvironment env;
    env.live = true;
    env.fillGaps();
    becomeMessageThread();
    const auto settingsFile = scratch.folder.getChildFile("test.settings");
    auto made = std::make_unique<Session>(env, settingsFile);
    auto& session = *made;
    session.showDemoTape({}, "", Session::View::advanced);
    RecordSource everything;
    everything.kind = RecordSource::everything;
    session.setSource(everything);

    ChildProgram player({ "paplay", "--latency-msec=50", tone.getFullPathName().toStdString() });
    ASSERT_TRUE(player.started()) << "paplay could not be started";
    session.record();
    ASSERT_EQ(session.getMode(), Session::Mode::recording) << session.getStatus();
    EXPECT_EQ(session.getStatus(), "Recording Everything but Wendloft onto Track 1.");
    for (int i = 0; i < 25; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        session.update();
    }
    ASSERT_EQ(session.getMode(), Session::Mode::recording) << session.getStatus();
    SessionProbe::finishRecording(session);

    EXPECT_FALSE(session.isStatusError()) << session.getStatus();
    EXPECT_TRUE(session.getStatus().startsWith("Recorded ")) << session.getStatus();
    const auto take = session.getTape().tracks[0].take;
    ASSERT_NE(take, nullptr);
    EXPECT_GT(take->getLength(), (int64_t) (2.0 * take->sampleRate));
    EXPECT_NEAR(levelNearEnd(*take, toneHz), sessionToneLevel, sessionToneLevel * 0.12);

    const auto files = takesFolder.findChildFiles(juce::File::findFiles, false, "Take *.wav");
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(readWav(files[0]).frames, take->getLength());
    EXPECT_TRUE(session.getSettings().getBoolValue("macAudioCaptureEnabled"));
    takesFolder.deleteRecursively();
    made.reset();
    // The Session's timer thread goes while the message manager still exists.
    juce::DeletedAtShutdown::deleteAll();
}
// The sound server cannot be reached: REC says why in the capture's own sentence, with the
// sound server's error code.
TEST(SessionSoundServer, ASoundServerThatCannotBeReachedIsNamedInTheFailure)
{
    ScratchFolder scratch;
    const char* previous = std::getenv("PULSE_SERVER");
    const std::string kept = previous != nullptr ? previous : "";
    ::setenv("PULSE_SERVER", ("unix:" + scratch.folder.getChildFile("no-server").getFullPathName()).toRawUTF8(), 1);

    SessionEnvironment env;
    env.live = true;
    env.fillGaps();
    becomeMessageThread();
    auto made = std::make_unique<Session>(env, scratch.folder.getChildFile("test.settings"));
    made->showDemoTape({}, "", Session::View::advanced);
    RecordSource everything;
    everything.kind = RecordSource::everything;
    made->setSource(everything);
    made->record();

    EXPECT_NE(made->getMode(), Session::Mode::recording);
    EXPECT_TRUE(made->isStatusError());
    EXPECT_EQ(made->getStatus(), "Wendloft could not capture system audio. Check that the sound server (PulseAudio or "
                                 "PipeWire) is running (sound server error "
                                     + juce::String(PA_ERR_CONNECTIONREFUSED) + ").");
    made.reset();
    juce::DeletedAtShutdown::deleteAll();
    if (previous != nullptr)
        ::setenv("PULSE_SERVER", kept.c_str(), 1);
    else
        ::unsetenv("PULSE_SERVER");
}
} // namespace
} // namespace wendloft::test
