/*
 * Builds the fake world of a test Session: environment() turns the rig's shared state into the
 * callbacks a Session calls, each lambda holding the shared_ptr, so it reads whatever the test
 * last wrote and outlives the rig itself. makeSession and SessionTest make the calling thread the
 * message thread first; the player helpers drive the Session's player as an audio device would.
 */
#include "support/SessionHarness.h"

#include "support/MessageLoop.h"

namespace wendloft::test
{
SessionEnvironment SessionRig::environment() const
{
    SessionEnvironment env;
    env.live = true;
    env.openOutputDevice = false;
    env.startTimer = false;
    // Each tap the Session asks for is a new SteadyTap and is counted in tapsMade.
    env.makeTap = [s = state](const RecordSource&) -> std::unique_ptr<SystemAudioTap> {
        ++s->tapsMade;
        return std::make_unique<SteadyTap>();
    };
    env.nowPlaying = nowPlaying;
    env.secondsSinceLastInput = [s = state] { return s->idleSeconds; };
    // Records each request, then answers at once with holdMade when the Session passed a callback.
    env.keepAwake = [s = state](bool on, std::function<void(bool)> answer) {
        s->keepAwakeCalls.push_back(on);
        if (answer)
            answer(s->holdMade);
    };
    env.inputAccess = [s = state] { return s->access; };
    env.outputDevices = [s = state] { return s->outputs; };
    env.inputDevices = [s = state] { return s->inputs; };
    env.millisecondCounter = [s = state] { return s->ms; };
    env.now = [s = state] { return s->wall; };
    return env;
}

juce::File freshSettingsFile()
{
    // Inside the test program's own scratch home: test programs run side by side.
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory)
        .getNonexistentChildFile("wendloft-session", "")
        .getChildFile("test.settings");
}

std::unique_ptr<Session> makeSession(const SessionRig& rig, const juce::File& settingsFile)
{
    becomeMessageThread();
    return std::make_unique<Session>(rig.environment(), settingsFile);
}

SessionTest::SessionTest()
{
    becomeMessageThread();
}

SessionTest::~SessionTest()
{
    // The Session is destroyed first, so its settings folder is removed only after it is gone.
    session.reset();
    settingsFile.getParentDirectory().deleteRecursively();
}

void preparePlayer(Session& session, double deviceRate, int blockFrames)
{
    session.getPlayer().prepareToPlay(blockFrames, deviceRate);
}

void pumpPlayer(Session& session, int blocks, int blockFrames)
{
    // One stereo buffer of blockFrames serves every pulled block; its samples are thrown away.
    juce::AudioBuffer<float> buffer(2, blockFrames);
    for (int i = 0; i < blocks; ++i)
    {
        juce::AudioSourceChannelInfo info(&buffer, 0, blockFrames);
        session.getPlayer().getNextAudioBlock(info);
    }
}
} // namespace wendloft::test
