// One refresh tick of the simple deck (deck, counter, meters, cassette and waveform view) while
// the playhead runs through a one-hour take, as a share of a 60 Hz frame (16.7 ms).
#include "model/Tape.h"
#include "session/Session.h"
#include "ui/deck/SimpleDeck.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

namespace
{
using namespace wendloft;
constexpr double frameSeconds = 1.0 / 60.0;
constexpr int takeSeconds = 3600;

struct Rig
{
    Rig()
    {
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        session = std::make_unique<Session>(false, settings);
        auto take = std::make_shared<Take>(48000.0, 2, (double) takeSeconds);
        std::vector<float> block(48000);
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = 0.3f * (float) std::sin(0.01 * (double) i);
        const float* channels[2] = { block.data(), block.data() };
        for (int i = 0; i < takeSeconds; ++i)
            take->append(channels, 48000);
        TapeState tape;
        auto& track = tape.addTrack();
        track.take = take;
        track.edit = EditState::whole(take->getLength());
        track.takeName = "Benchmark hour";
        session->showDemoTape(tape, "Benchmark hour", Session::View::simple);
        deck = std::make_unique<ui::SimpleDeck>(*session);
        deck->setSize(ui::SimpleDeck::width, ui::SimpleDeck::height);
        deck->refreshTick();
    }
    ~Rig()
    {
        deck.reset();
        session.reset();
        settings.getParentDirectory().deleteRecursively();
    }

    juce::File settings = juce::File::createTempFile("simpledeckbench").getChildFile("bench.settings");
    std::unique_ptr<Session> session;
    std::unique_ptr<ui::SimpleDeck> deck;
};

void refreshTickWhilePlaying(benchmark::State& state)
{
    Rig rig;
    double seconds = 0.0;
    int64_t frame = 0;
    for (auto _ : state)
    {
        frame = (frame + 800) % ((int64_t) takeSeconds * 48000); // a sixtieth of a second at 48 kHz
        rig.session->setPosition(frame);
        const auto start = std::chrono::steady_clock::now();
        rig.deck->showLevels(0.3f, 0.5f);
        rig.deck->refreshTick();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["share_of_frame"] = benchmark::Counter(seconds / frameSeconds / (double) state.iterations());
}
} // namespace

BENCHMARK(refreshTickWhilePlaying);
