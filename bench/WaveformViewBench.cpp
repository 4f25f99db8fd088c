// The simple deck's waveform view: one full repaint over a three-hour stereo 48 kHz take at
// 1920 px of wave area (as it stands, and while zooming), and one refresh tick while a
// recording grows (the refresh plus the repaint of the strips it asks for). Each reports its
// share of a 60 Hz frame (16.7 ms).

#include "BenchTools.h"
#include "RepaintAreas.h"
#include "support/SessionHarness.h" // the Session probe, to put the Session into recording

#include "ui/look/WaveformView.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace
{
using namespace wendloft;

constexpr double rate = 48000.0;
constexpr int block = 65536;
constexpr int viewWidth = 1932; // a wave area of 1920 px
constexpr int viewHeight = 300;
constexpr double frameMs = 1000.0 / 60.0;

// A block of a 440 Hz tone with a slow swell, so the overview is not flat.
struct ToneBlock
{
    ToneBlock()
    {
        for (size_t k = 0; k < left.size(); ++k)
        {
            left[k] = 0.8f * std::sin(2.0f * juce::MathConstants<float>::pi * 440.0f * (float) k / (float) rate);
            right[k] = left[k] * ((float) k / (float) block);
        }
    }
    std::vector<float> left = std::vector<float>(block), right = std::vector<float>(block);
    const float* channels[2] = { left.data(), right.data() };
};

void fill(Take& take, int64_t frames)
{
    static const ToneBlock tone;
    for (int64_t done = 0; done < frames;)
        done += take.append(tone.channels, (int) std::min<int64_t>(block, frames - done));
}

using bench::RepaintAreas;
using bench::millisecondsOf;

struct Deck
{
    explicit Deck(std::shared_ptr<Take> take)
    {
        TapeState tape;
        tape.rate = rate;
        auto& track = tape.addTrack();
        track.edit = EditState::whole(take->getLength());
        track.take = std::move(take);
        session.showDemoTape(tape, "Bench", Session::View::simple);
        view.setBounds(0, 0, viewWidth, viewHeight);
        view.setVisible(true);
        view.refresh();
        paint(view.getLocalBounds()); // the first paint also finds the typefaces: not a per-frame cost
    }

    void paint(juce::Rectangle<int> area)
    {
        juce::Graphics g(image);
        g.reduceClipRegion(area);
        view.paintEntireComponent(g, false);
    }

    juce::ScopedJuceInitialiser_GUI gui;
    juce::File settings = juce::File::createTempFile(".settings");
    Session session { false, settings };
    ui::WaveformView view { session };
    juce::Image image { juce::Image::ARGB, viewWidth, viewHeight, true };
};

void reportShare(benchmark::State& state, double totalMs)
{
    const double ms = totalMs / (double) state.iterations();
    state.counters["ms"] = ms;
    state.counters["frame_share_%"] = 100.0 * ms / frameMs;
}

void fullRepaintOfThreeHours(benchmark::State& state)
{
    auto take = std::make_shared<Take>(rate, 2, 3.0 * 3600.0 + 1.0);
    fill(*take, (int64_t) (rate * 3.0 * 3600.0));
    Deck deck(std::move(take));
    double totalMs = 0.0;
    for (auto _ : state)
        totalMs += millisecondsOf([&] { deck.paint(deck.view.getLocalBounds()); });
    reportShare(state, totalMs);
}
BENCHMARK(fullRepaintOfThreeHours)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same while zooming in a hair each frame from the whole take, as a zoom gesture does: no
// repaint reads the column ends the one before read.
void fullRepaintWhileZooming(benchmark::State& state)
{
    auto take = std::make_shared<Take>(rate, 2, 3.0 * 3600.0 + 1.0);
    fill(*take, (int64_t) (rate * 3.0 * 3600.0));
    Deck deck(std::move(take));
    double totalMs = 0.0;
    int frame = 0;
    for (auto _ : state)
    {
        if (frame++ % 1000 == 0)
            deck.view.zoomToFit();
        deck.view.zoomBy(0.9995, viewWidth / 2.0);
        totalMs += millisecondsOf([&] { deck.paint(deck.view.getLocalBounds()); });
    }
    reportShare(state, totalMs);
}
BENCHMARK(fullRepaintWhileZooming)->Unit(benchmark::kMillisecond)->UseRealTime();

void refreshTickWhileRecording(benchmark::State& state)
{
    auto take = std::make_shared<Take>(rate, 2, 4.0 * 3600.0);
    fill(*take, (int64_t) (rate * 1800.0)); // half an hour in
    auto* growing = take.get();
    Deck deck(take);
    SessionProbe::setMode(deck.session, Session::Mode::recording);
    SessionProbe::setRecordTrack(deck.session, 0);
    auto* log = new RepaintAreas();
    log->bounds = deck.view.getLocalBounds();
    deck.view.setCachedComponentImage(log);
    deck.view.refresh();

    double totalMs = 0.0;
    for (auto _ : state)
    {
        fill(*growing, (int64_t) (rate / 30.0)); // one Session tick of recording
        auto tape = deck.session.getTape();
        tape.tracks[0].edit = EditState::whole(growing->getLength());
        deck.session.setTape(tape, false);
        log->areas.clear();
        totalMs += millisecondsOf([&] {
            deck.view.refresh();
            for (auto area : log->areas)
                deck.paint(area);
        });
    }
    reportShare(state, totalMs);
}
BENCHMARK(refreshTickWhileRecording)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
