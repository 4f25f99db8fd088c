// What the deck's meters, cassette and counter cost to paint at the simple deck's design size,
// as a share of one 60 Hz frame (16.7 ms). The deck feeds them every other tick, so a share
// of x per paint is x / 2 of every frame on average. "tick" cases paint only what a refresh
// tick marks dirty (the reel window, the needle's path); "full" cases paint the whole widget.
#include "BenchTools.h"
#include "ui/look/CassetteView.h"
#include "ui/look/CounterDisplay.h"
#include "ui/look/VuMeter.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cmath>

namespace
{
using namespace wendloft::ui;

constexpr double frameSeconds = 1.0 / 60.0;

void reportFrameShare(benchmark::State& state, double seconds)
{
    state.counters["frame_share"] = seconds / (double) state.iterations() / frameSeconds;
}

void ensureMessageThread()
{
    juce::MessageManager::getInstance();
}

// Paints the component into its own image, clipped to `area` as a partial repaint would be.
void paintInto(benchmark::State& state, juce::Component& component, juce::Rectangle<int> area)
{
    juce::Image image(juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    const auto start = wendloft::bench::Clock::now();
    for (auto _ : state)
    {
        juce::Graphics g(image);
        g.reduceClipRegion(area);
        component.paint(g);
    }
    reportFrameShare(state, wendloft::bench::secondsSince(start));
    benchmark::DoNotOptimize(image.getPixelAt(1, 1));
}

CounterDisplay::State busyCounter()
{
    CounterDisplay::State state;
    state.position = 4012.3;
    state.duration = 5400.0;
    state.selection = 61.5;
    state.recording = true;
    state.paused = true;
    state.blinkOn = true;
    state.status = "Recording from Everything the computer plays (not Wendloft) - 1:06:52 so far";
    return state;
}

void BM_CounterFull(benchmark::State& state)
{
    ensureMessageThread();
    CounterDisplay counter;
    counter.setBounds(0, 0, 660, 110);
    counter.setState(busyCounter());
    paintInto(state, counter, counter.getLocalBounds());
}

void BM_VuMeterTick(benchmark::State& state)
{
    ensureMessageThread();
    VuMeter meter("L");
    meter.setBounds(0, 0, 322, 152);
    for (int i = 0; i < 120; ++i)
        meter.update(0.2f, 0.5f, 1.0 / 30.0);
    const float before = meter.getNeedle();
    meter.update(0.35f, 0.5f, 1.0 / 30.0);
    paintInto(state, meter, meter.needleArea(before).getUnion(meter.needleArea(meter.getNeedle())));
}

void BM_VuMeterFull(benchmark::State& state)
{
    ensureMessageThread();
    VuMeter meter("L");
    meter.setBounds(0, 0, 322, 152);
    meter.update(0.2f, 1.0f, 1.0 / 30.0);
    paintInto(state, meter, meter.getLocalBounds());
}

void BM_CassetteTick(benchmark::State& state)
{
    ensureMessageThread();
    CassetteView cassette;
    cassette.setBounds(0, 0, 430, 276);
    cassette.setLabel("Sunday session", true, false);
    cassette.advance(0.4, 1.0f, 1.0 / 30.0);
    paintInto(state, cassette, cassette.reelRepaintArea());
}

void BM_CassetteFull(benchmark::State& state)
{
    ensureMessageThread();
    CassetteView cassette;
    cassette.setBounds(0, 0, 430, 276);
    cassette.setLabel("Sunday session", true, false);
    cassette.advance(0.4, 1.0f, 1.0 / 30.0);
    paintInto(state, cassette, cassette.getLocalBounds());
}
} // namespace

BENCHMARK(BM_CounterFull)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VuMeterTick)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VuMeterFull)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CassetteTick)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CassetteFull)->UseRealTime()->Unit(benchmark::kMicrosecond);
