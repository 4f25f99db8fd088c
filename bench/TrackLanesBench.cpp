// The multitrack lanes with 16 tracks of 4 clips each (30 s stereo takes at 48 kHz): one step
// of scrolling the rows, one step of zooming, one step of panning, and one refresh tick
// while playing, each with the repaint it causes, as a share of a 60 Hz frame (16.7 ms).

#include "BenchTools.h"
#include "RepaintAreas.h"
#include "ui/deck/TrackLanes.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace
{
using namespace wendloft;

constexpr double rate = 48000.0;
constexpr int64_t takeFrames = (int64_t) (30.0 * rate);
constexpr int clipsPerTrack = 4;
constexpr int lanesWidth = 1044;
constexpr int lanesHeight = 362;
constexpr double frameMs = 1000.0 / 60.0;

std::shared_ptr<Take> toneTake(float hz)
{
    auto take = std::make_shared<Take>(rate, 2, 31.0);
    constexpr int block = 4800;
    std::vector<float> left(block), right(block);
    const float* channels[2] = { left.data(), right.data() };
    for (int64_t done = 0; done < takeFrames; done += block)
    {
        for (int k = 0; k < block; ++k)
        {
            const auto t = (float) (done + k) / (float) rate;
            left[(size_t) k] = 0.6f * std::sin(2.0f * juce::MathConstants<float>::pi * hz * t) * std::sin(0.5f * t);
            right[(size_t) k] = 0.8f * left[(size_t) k];
        }
        take->append(channels, block);
    }
    return take;
}

// Sixteen tracks, each with four clips 35 s apart; the four takes are shared by all tracks.
TapeState sixteenTracks()
{
    std::vector<std::shared_ptr<Take>> takes;
    for (int c = 0; c < clipsPerTrack; ++c)
        takes.push_back(toneTake(110.0f * (float) (c + 1)));
    TapeState tape;
    tape.rate = rate;
    for (int t = 0; t < Session::maxTracks; ++t)
    {
        auto& track = tape.addTrack();
        for (int c = 0; c < clipsPerTrack; ++c)
        {
            Clip clip;
            clip.take = takes[(size_t) c];
            clip.takeName = "Take " + juce::String(c + 1);
            clip.edit = EditState::whole(takeFrames);
            clip.offset = (int64_t) (35.0 * rate) * c;
            track.appendClip(clip);
        }
    }
    return tape;
}

using bench::RepaintAreas;
using bench::millisecondsOf;

// The wheel events need a message thread and JUCE's desktop, made once for the whole run.
void startGui()
{
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
}

struct Lanes
{
    Lanes()
    {
        session.showDemoTape(sixteenTracks(), "Bench", Session::View::advanced);
        lanes.setBounds(0, 0, lanesWidth, lanesHeight);
        lanes.setVisible(true);
        lanes.refresh(0.0);
        log->bounds = lanes.getLocalBounds();
        lanes.setCachedComponentImage(log);
        paintAll(); // the first paint also finds the typefaces: not a per-frame cost
        repaintedPixels = 0.0;
    }

    // One paint pass over every area asked for, as the window's peer does.
    void paintAll()
    {
        for (auto area : log->areas)
            repaintedPixels += (double) area.getWidth() * area.getHeight();
        if (! log->areas.isEmpty())
        {
            juce::Graphics g(image);
            g.reduceClipRegion(log->areas);
            lanes.paintEntireComponent(g, false);
        }
        log->areas.clear();
    }

    juce::MouseEvent event(juce::ModifierKeys mods)
    {
        const juce::Point<float> at { 600.0f, 150.0f };
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, mods, 1.0f, 0.0f, 0.0f, 0.0f,
                                0.0f, &lanes, &lanes, now, at, now, 1, false);
    }

    void wheel(float deltaY, float deltaX, juce::ModifierKeys mods)
    {
        juce::MouseWheelDetails details { deltaX, deltaY, false, false, false };
        lanes.mouseWheelMove(event(mods), details);
    }

    // Milliseconds of one user step, then one deck tick and the repaint it asks for.
    double stepAndTick(const std::function<void()>& step)
    {
        return millisecondsOf([&] {
            step();
            lanes.refresh(1.0 / 60.0);
            paintAll();
        });
    }

    bool guiStarted = (startGui(), true);
    juce::File settings = juce::File::createTempFile(".settings");
    Session session { false, settings };
    ui::TrackLanes lanes { session };
    RepaintAreas* log = new RepaintAreas(); // owned by the lanes once installed
    juce::Image image { juce::Image::ARGB, lanesWidth, lanesHeight, true };
    double repaintedPixels = 0.0;
};

void reportShare(benchmark::State& state, double totalMs, const Lanes& bench)
{
    state.counters["repainted_px"] = bench.repaintedPixels / (double) state.iterations();
    const double ms = totalMs / (double) state.iterations();
    state.counters["ms"] = ms;
    state.counters["frame_share_%"] = 100.0 * ms / frameMs;
}

// One wheel step with alt held (rows move 40 px), back and forth, then one deck tick.
void scrollRows(benchmark::State& state)
{
    Lanes bench;
    float direction = -0.2f;
    int steps = 0;
    double totalMs = 0.0;
    for (auto _ : state)
    {
        if (++steps % 30 == 0)
            direction = -direction;
        totalMs += bench.stepAndTick([&] {
            bench.wheel(direction, 0.0f, juce::ModifierKeys::altModifier);
            // Off screen, moved rows ask for no repaint; on screen they repaint the rows area.
            bench.log->areas.add(bench.lanes.getLocalBounds().withTrimmedTop(28));
        });
    }
    reportShare(state, totalMs, bench);
}
BENCHMARK(scrollRows)->Unit(benchmark::kMillisecond)->UseRealTime();

// One wheel step of zoom in or out around the pointer, then one deck tick.
void zoomAxis(benchmark::State& state)
{
    Lanes bench;
    int steps = 0;
    double totalMs = 0.0;
    for (auto _ : state)
    {
        const float delta = (steps++ / 8) % 2 == 0 ? 1.0f : -1.0f;
        totalMs += bench.stepAndTick([&] { bench.wheel(delta, 0.0f, {}); });
    }
    reportShare(state, totalMs, bench);
}
BENCHMARK(zoomAxis)->Unit(benchmark::kMillisecond)->UseRealTime();

// One sideways wheel step at a closer zoom, then one deck tick.
void panAxis(benchmark::State& state)
{
    Lanes bench;
    bench.lanes.zoomBy(0.1, 600.0);
    int steps = 0;
    double totalMs = 0.0;
    for (auto _ : state)
    {
        const float delta = (steps++ / 20) % 2 == 0 ? -0.1f : 0.1f;
        totalMs += bench.stepAndTick([&] { bench.wheel(0.0f, delta, {}); });
    }
    reportShare(state, totalMs, bench);
}
BENCHMARK(panAxis)->Unit(benchmark::kMillisecond)->UseRealTime();

// One deck tick while the cursor moves on as it does in playback: the ruler and the lanes
// repaint only their playhead strips.
void refreshWhilePlayheadMoves(benchmark::State& state)
{
    Lanes bench;
    int64_t position = 0;
    double totalMs = 0.0;
    for (auto _ : state)
    {
        position = (position + 800) % (int64_t) (140.0 * rate);
        bench.session.setPosition(position);
        totalMs += bench.stepAndTick([] {});
    }
    reportShare(state, totalMs, bench);
}
BENCHMARK(refreshWhilePlayheadMoves)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
