// One refresh tick of the deck base, as a share of a 60 Hz frame (16.7 ms): with nothing
// changing, and with the counter, the cassette and the meters changing on every tick.
#include "model/Tape.h"
#include "session/Session.h"
#include "ui/deck/DeckBase.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

namespace
{
using namespace wendloft;
constexpr double frameSeconds = 1.0 / 60.0;

class BenchDeck final : public ui::DeckBase
{
public:
    explicit BenchDeck(Session& s) : DeckBase(s, 1200, 780)
    {
        placeKeys(48, 678, 66, 5, 86);
        cassette.setBounds(380, 100, 440, 280);
        leftMeter.setBounds(40, 100, 322, 152);
        rightMeter.setBounds(838, 100, 322, 152);
        counter.setBounds(270, 400, 660, 110);
    }
    void refreshParts(double) override {}
    void zoomBy(double) override {}
    void zoomToFit() override {}
    void paintStatic(juce::Graphics& g) override { paintBody(g); }

    void tick() { refreshTick(); }
    void moveNeedles(float level)
    {
        leftMeter.update(level, level, frameSeconds);
        rightMeter.update(level * 0.8f, level, frameSeconds);
    }
};

struct Rig
{
    Rig()
    {
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        session = std::make_unique<Session>(false, settings);
        auto take = std::make_shared<Take>(48000.0, 2, 600.0);
        std::vector<float> block(48000, 0.25f);
        const float* channels[2] = { block.data(), block.data() };
        for (int i = 0; i < 300; ++i)
            take->append(channels, 48000);
        TapeState tape;
        auto& track = tape.addTrack();
        track.take = take;
        track.edit = EditState::whole(take->getLength());
        track.takeName = "Benchmark take";
        session->showDemoTape(tape, "Benchmark take", Session::View::simple);
        deck = std::make_unique<BenchDeck>(*session);
        deck->tick();
    }
    ~Rig()
    {
        deck.reset();
        session.reset();
        settings.getParentDirectory().deleteRecursively();
    }

    juce::File settings = juce::File::createTempFile("deckbench").getChildFile("bench.settings");
    std::unique_ptr<Session> session;
    std::unique_ptr<BenchDeck> deck;
};

void report(benchmark::State& state, double seconds)
{
    state.counters["share_of_frame"] = benchmark::Counter(seconds / frameSeconds / (double) state.iterations());
}

void refreshTickIdle(benchmark::State& state)
{
    Rig rig;
    double seconds = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        rig.deck->tick();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    report(state, seconds);
}

void refreshTickChanging(benchmark::State& state)
{
    Rig rig;
    double seconds = 0.0;
    int64_t frame = 0;
    int n = 0;
    for (auto _ : state)
    {
        frame += 800; // a sixtieth of a second at 48 kHz: the counter and the reels move
        rig.session->setPosition(frame % (280 * 48000));
        const float level = 0.2f + 0.2f * (float) std::sin(0.3 * ++n);
        const auto start = std::chrono::steady_clock::now();
        rig.deck->moveNeedles(level);
        rig.deck->tick();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    report(state, seconds);
}
} // namespace

BENCHMARK(refreshTickIdle);
BENCHMARK(refreshTickChanging);
