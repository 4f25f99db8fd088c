// One refresh tick of the advanced deck while a tape of 16 tracks with 4 clips each plays:
// the deck, counter, meters and cassette, the lanes with their headers and lane views, the
// selected track's strip and the master strip, as a share of a 60 Hz frame (16.7 ms). The
// player is pulled a sixtieth of a second between ticks, outside the measured time, so the
// meters and the playhead move as they do in the program.
#include "DeckBenchRig.h"
#include "BenchTools.h"
#include "ui/deck/AdvancedDeck.h"

#include <cmath>

namespace
{
using namespace wendloft;
using namespace wendloft::bench;
constexpr int tracks = 16;
constexpr int clipsPerTrack = 4;
constexpr int clipSeconds = 60;

std::vector<float> toneSecond(int track)
{
    std::vector<float> block(48000);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = 0.2f * (float) std::sin((0.01 + 0.002 * track) * (double) i);
    return block;
}

TapeState sixteenTracks()
{
    TapeState tape;
    for (int t = 0; t < tracks; ++t)
    {
        const auto take = repeatedTake(clipSeconds, toneSecond(t));
        auto& track = tape.addTrack();
        for (int c = 0; c < clipsPerTrack; ++c)
        {
            Clip clip;
            clip.take = take;
            clip.takeName = "Clip " + juce::String(c + 1);
            clip.edit = EditState::whole(take->getLength());
            clip.offset = (int64_t) (c * (clipSeconds + 5)) * (int64_t) benchRate; // 5 s gaps
            track.appendClip(clip);
        }
    }
    return tape;
}

struct Rig
{
    Rig()
    {
        session->showDemoTape(sixteenTracks(), "Benchmark tape", Session::View::advanced);
        deck = std::make_unique<ui::AdvancedDeck>(*session);
        deck->setSize(ui::AdvancedDeck::width, ui::AdvancedDeck::height);
        session->getPlayer().prepareToPlay(blockFrames, benchRate);
        session->play();
        pullPlayer();
        deck->refreshTick();
    }

    // A sixtieth of a second of the player's output, as the sound card would take it; near
    // the tape's end the playback starts again from the top, so every tick has audio.
    void pullPlayer()
    {
        if (session->getPosition() + 2 * framesPerTick >= session->audioEnd())
        {
            session->stop();
            session->setPosition(0);
            session->play();
        }
        for (int64_t done = 0; done < framesPerTick; done += blockFrames)
        {
            juce::AudioSourceChannelInfo info(&buffer, 0, blockFrames);
            session->getPlayer().getNextAudioBlock(info);
        }
    }

    static constexpr int blockFrames = 400;
    BenchSession session { "advanceddeckbench" };
    std::unique_ptr<ui::AdvancedDeck> deck;
    juce::AudioBuffer<float> buffer { 2, blockFrames };
};

void refreshTickWhilePlaying(benchmark::State& state)
{
    Rig rig;
    double seconds = 0.0;
    for (auto _ : state)
    {
        rig.pullPlayer();
        seconds += secondsOf([&] { rig.deck->refreshTick(); });
    }
    state.counters["playing"] = rig.session->getMode() == Session::Mode::playing ? 1.0 : 0.0;
    reportShareOfFrame(state, seconds);
}
} // namespace

BENCHMARK(refreshTickWhilePlaying);
