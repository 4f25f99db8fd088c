// One refresh tick of the simple deck (deck, counter, meters, cassette and waveform view) while
// the playhead runs through a one-hour take, as a share of a 60 Hz frame (16.7 ms).
#include "DeckBenchRig.h"
#include "BenchTools.h"
#include "ui/deck/SimpleDeck.h"

#include <cmath>

namespace
{
using namespace wendloft;
using namespace wendloft::bench;
constexpr int takeSeconds = 3600;

std::vector<float> sineSecond()
{
    std::vector<float> block(48000);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = 0.3f * (float) std::sin(0.01 * (double) i);
    return block;
}

struct Rig
{
    Rig()
    {
        TapeState tape;
        addWholeTakeTrack(tape, repeatedTake(takeSeconds, sineSecond()), "Benchmark hour");
        session->showDemoTape(tape, "Benchmark hour", Session::View::simple);
        deck = std::make_unique<ui::SimpleDeck>(*session);
        deck->setSize(ui::SimpleDeck::width, ui::SimpleDeck::height);
        deck->refreshTick();
    }

    BenchSession session { "simpledeckbench" };
    std::unique_ptr<ui::SimpleDeck> deck;
};

void refreshTickWhilePlaying(benchmark::State& state)
{
    Rig rig;
    double seconds = 0.0;
    int64_t frame = 0;
    for (auto _ : state)
    {
        frame = (frame + framesPerTick) % ((int64_t) takeSeconds * 48000);
        rig.session->setPosition(frame);
        seconds += secondsOf([&] {
            rig.deck->showLevels(0.3f, 0.5f);
            rig.deck->refreshTick();
        });
    }
    reportShareOfFrame(state, seconds);
}
} // namespace

BENCHMARK(refreshTickWhilePlaying);
