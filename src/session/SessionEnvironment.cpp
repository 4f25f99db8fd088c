#include "session/SessionEnvironment.h"

#include "platform/BusThread.h"
#include "platform/ThreadEnding.h"

#include <juce_events/juce_events.h>

#include <atomic>

namespace wendloft
{
namespace
{
// The program's reader: asks the desktop's media players on a thread of its own.
class DesktopNowPlaying final : public NowPlayingSource
{
public:
    void startWatching() override { reader->startWatching(); }
    void stopWatching() override { reader->stopWatching(); }
    SongInfo current(bool& playing) const override { return reader->current(playing); }
    void preferApp(const juce::String& bundleId) override { reader->preferApp(bundleId); }

private:
    // The Session has waited for the reader in stopWatching already: one still reading is
    // left to end.
    platform::OwnedThread<NowPlaying> reader { 0 };
};

// The idle time as last read on the bus thread: each look asks for a fresh reading there
// unless one is under way, so the standby check never waits for the desktop's idle monitor.
// 0 (someone is there) until the first reading is in, and while no bus thread can be had (the
// next look asks again).
class IdleTimeReading
{
public:
    double latest()
    {
        if (! state->reading.exchange(true))
        {
            const bool asked = platform::runOnBusThread([state = state] {
                state->seconds = secondsSinceLastInput();
                state->reading = false;
            });
            if (! asked)
                state->reading = false;
        }
        return state->seconds;
    }

private:
    struct State
    {
        std::atomic<double> seconds { 0.0 };
        std::atomic<bool> reading { false };
    };
    std::shared_ptr<State> state = std::make_shared<State>();
};

// A reader that never hears a song.
class SilentNowPlaying final : public NowPlayingSource
{
public:
    void startWatching() override {}
    void stopWatching() override {}
    SongInfo current(bool& playing) const override
    {
        playing = false;
        return {};
    }
    void preferApp(const juce::String&) override {}
};
} // namespace

SessionEnvironment SessionEnvironment::system()
{
    SessionEnvironment env;
    env.live = true;
    env.openOutputDevice = true;
    env.startTimer = true;
    env.nowPlaying = std::make_shared<DesktopNowPlaying>();
    // Both may wait for a message bus that is slow or stuck: the message thread hands them to
    // the bus thread and goes on. A hold that finds no bus thread is answered as not made, as
    // one the system refuses is.
    env.secondsSinceLastInput = [idle = std::make_shared<IdleTimeReading>()] { return idle->latest(); };
    env.keepAwake = [](bool on, std::function<void(bool)> answer) {
        const bool asked = platform::runOnBusThread([on, answer] {
            const bool held = keepPcAwake(on);
            if (answer)
                answer(held);
        });
        if (! asked && answer)
            answer(false);
    };
    env.inputAccess = [] { return wendloft::inputAccess(); };
    env.requestInputAccess = [](std::function<void(bool)> done) { wendloft::requestInputAccess(std::move(done)); };
    env.outputDevices = [] { return listOutputDevices(); };
    env.outputVolume = [](const juce::String& device) { return getOutputVolume(device); };
    env.fillGaps();
    return env;
}

SessionEnvironment SessionEnvironment::offline()
{
    SessionEnvironment env;
    env.startTimer = true;
    env.fillGaps();
    return env;
}

SessionEnvironment& SessionEnvironment::fillGaps()
{
    if (nowPlaying == nullptr)
        nowPlaying = std::make_shared<SilentNowPlaying>();
    if (! secondsSinceLastInput)
        secondsSinceLastInput = [] { return 0.0; };
    if (! keepAwake)
        keepAwake = [](bool, std::function<void(bool)> answer) {
            if (answer)
                answer(false);
        };
    if (! inputAccess)
        inputAccess = [] { return InputAccess::allowed; };
    if (! requestInputAccess)
        requestInputAccess = [](std::function<void(bool)> done) {
            juce::MessageManager::callAsync([done = std::move(done)] { done(true); });
        };
    if (! outputDevices)
        outputDevices = [] { return std::vector<OutputDevice> {}; };
    if (! inputDevices)
        inputDevices = [] { return std::vector<OutputDevice> {}; };
    if (! outputVolume)
        outputVolume = [](const juce::String&) { return OutputVolume {}; };
    if (! millisecondCounter)
        millisecondCounter = [] { return juce::Time::getMillisecondCounterHiRes(); };
    if (! now)
        now = [] { return juce::Time::getCurrentTime(); };
    return *this;
}
} // namespace wendloft
