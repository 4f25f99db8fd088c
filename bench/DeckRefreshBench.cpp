// One refresh tick of the deck base, as a share of a 60 Hz frame (16.7 ms): with nothing
// changing, and with the counter, the cassette and the meters changing on every tick.
#include "DeckBenchRig.h"
#include "BenchTools.h"
#include "ui/deck/DeckBase.h"

#include <cmath>

namespace
{
using namespace wendloft;
using namespace wendloft::bench;

// Leaves the deck's own overrides empty, so a tick measures only the base's refresh work.
class BenchDeck final : public ui::DeckBase
{
public:
    explicit BenchDeck(Session& s) : DeckBase(s, 1200, 780)
    {
        placeKeys(48, 678, 66, 5, 86);
        // The cassette sits between the two meters, at x 380 to 820 against 40 to 362 and 838 to
        // 1160, with the counter below them.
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
        // The right meter gets a different first level, so the two needles differ.
        rightMeter.update(level * 0.8f, level, frameSeconds);
    }
};

struct Rig
{
    Rig()
    {
        TapeState tape;
        addWholeTakeTrack(tape, repeatedTake(300, std::vector<float>(48000, 0.25f)), "Benchmark take");
        session->showDemoTape(tape, "Benchmark take", Session::View::simple);
        deck = std::make_unique<BenchDeck>(*session);
        // The first tick runs before any measurement, so its one-time cost stays out of the
        // averages.
        deck->tick();
    }

    BenchSession session { "deckbench" };
    std::unique_ptr<BenchDeck> deck;
};

void refreshTickIdle(benchmark::State& state)
{
    Rig rig;
    double seconds = 0.0;
    for (auto _ : state)
        seconds += secondsOf([&] { rig.deck->tick(); });
    reportShareOfFrame(state, seconds);
}

void refreshTickChanging(benchmark::State& state)
{
    Rig rig;
    double seconds = 0.0;
    int64_t frame = 0;
    int n = 0;
    for (auto _ : state)
    {
        frame += framesPerTick; // the counter and the reels move
        // The position wraps inside the first 280 s of the 300 s take, returning to 0 after 16800
        // ticks.
        rig.session->setPosition(frame % (280 * 48000));
        // The level swings between 0 and 0.4, so the needles move on every tick.
        const float level = 0.2f + 0.2f * (float) std::sin(0.3 * ++n);
        // Moving the playhead happens outside this span, so only the meter updates and the refresh
        // are timed.
        seconds += secondsOf([&] {
            rig.deck->moveNeedles(level);
            rig.deck->tick();
        });
    }
    reportShareOfFrame(state, seconds);
}
} // namespace

BENCHMARK(refreshTickIdle);
BENCHMARK(refreshTickChanging);
