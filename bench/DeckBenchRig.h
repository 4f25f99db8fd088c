#pragma once

// What the deck refresh benchmarks share: a Session without audio on a settings file of its
// own, takes made of one repeated second, and the tick's time as a share of a 60 Hz frame.
#include "model/Tape.h"
#include "session/Session.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace wendloft::bench
{
constexpr double frameSeconds = 1.0 / 60.0;
constexpr double benchRate = 48000.0;
constexpr int64_t framesPerTick = 800; // a sixtieth of a second at 48 kHz

// A Session that opens no device, made on this thread as JUCE's message thread; its settings
// folder goes with it.
class BenchSession
{
public:
    explicit BenchSession(const char* name)
        : settings(juce::File::createTempFile(name).getChildFile("bench.settings"))
    {
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        session = std::make_unique<Session>(false, settings);
    }
    ~BenchSession()
    {
        session.reset();
        settings.getParentDirectory().deleteRecursively();
    }
    BenchSession(const BenchSession&) = delete;
    BenchSession& operator=(const BenchSession&) = delete;

    Session& operator*() { return *session; }
    Session* operator->() { return session.get(); }

private:
    juce::File settings;
    std::unique_ptr<Session> session;
};

// A stereo take of `seconds` seconds, each second the same samples.
inline std::shared_ptr<Take> repeatedTake(int seconds, const std::vector<float>& oneSecond)
{
    auto take = std::make_shared<Take>(benchRate, 2, (double) seconds);
    const float* channels[2] = { oneSecond.data(), oneSecond.data() };
    for (int i = 0; i < seconds; ++i)
        take->append(channels, (int) oneSecond.size());
    return take;
}

// A track holding the whole take as its clip.
inline Track& addWholeTakeTrack(TapeState& tape, std::shared_ptr<Take> take, const juce::String& name)
{
    auto& track = tape.addTrack();
    track.edit = EditState::whole(take->getLength());
    track.take = std::move(take);
    track.takeName = name;
    return track;
}

// The measured seconds of all iterations as the average share of one frame.
inline void reportShareOfFrame(benchmark::State& state, double seconds)
{
    state.counters["share_of_frame"] = benchmark::Counter(seconds / frameSeconds / (double) state.iterations());
}
} // namespace wendloft::bench
