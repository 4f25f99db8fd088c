#pragma once

// A waveform view on a harness Session: small takes shown in either view, mouse events built
// for the view, and a log of the areas the view asks to have repainted.

#include "support/SessionHarness.h"
#include "support/TapeFixtures.h"

#include "ui/look/WaveformView.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace wendloft::test
{
// Records what a component asks to have repainted instead of painting it.
struct RepaintLog final : juce::CachedComponentImage
{
    int wholeCount = 0;
    std::vector<juce::Rectangle<int>> areas;

    void clear()
    {
        wholeCount = 0;
        areas.clear();
    }
    void paint(juce::Graphics&) override {}
    bool invalidateAll() override
    {
        ++wholeCount;
        return true;
    }
    bool invalidate(const juce::Rectangle<int>& area) override
    {
        areas.push_back(area);
        return true;
    }
    void releaseResources() override {}
};

class WaveformTest : public SessionTest
{
protected:
    using Target = ui::WaveformView::Target;
    using View = Session::View;
    using Mode = Session::Mode;

    WaveformTest() { startSession(); }
    ~WaveformTest() override { views.clear(); }

    // Shows the tape as the Session's document in that view.
    void show(const TapeState& tape, View view = View::simple) { session->showDemoTape(tape, "Test", view); }

    // The simple deck's view, sized and refreshed once.
    ui::WaveformView& singleView(int width = 812, int height = 249)
    {
        views.push_back(std::make_unique<ui::WaveformView>(*session));
        auto& view = *views.back();
        view.setBounds(0, 0, width, height);
        view.setVisible(true);
        view.refresh();
        return view;
    }

    // A lane view of one clip on a shared axis fitted to the lane's width.
    ui::WaveformView& laneView(int track, int clip, int width = 800, int height = 120)
    {
        views.push_back(std::make_unique<ui::WaveformView>(*session, track, laneAxis, clip));
        auto& view = *views.back();
        view.setBounds(0, 0, width, height);
        view.setVisible(true);
        laneAxis.zoomToFit(*session, (float) width);
        view.refresh();
        return view;
    }

    RepaintLog& logRepaints(ui::WaveformView& view)
    {
        auto* log = new RepaintLog();
        view.setCachedComponentImage(log);
        log->clear(); // installing it asks for a repaint
        return *log;
    }

    static juce::MouseEvent event(ui::WaveformView& view, juce::Point<float> at, juce::Point<float> downAt,
                                  juce::ModifierKeys mods = {}, int clicks = 1)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, mods, 1.0f, 0.0f, 0.0f, 0.0f,
                                0.0f, &view, &view, now, downAt, now, clicks, at != downAt);
    }

    // A press, drags through each point and a release at the last, with the left button.
    static void dragThrough(ui::WaveformView& view, juce::Point<float> from, std::vector<juce::Point<float>> path,
                            juce::ModifierKeys mods = {})
    {
        const auto held = mods.withFlags(juce::ModifierKeys::leftButtonModifier);
        view.mouseDown(event(view, from, from, held));
        for (auto p : path)
            view.mouseDrag(event(view, p, from, held));
        const auto last = path.empty() ? from : path.back();
        view.mouseUp(event(view, last, from, mods));
    }

    static void click(ui::WaveformView& view, juce::Point<float> at) { dragThrough(view, at, {}); }

    size_t undoSteps() const { return SessionProbe::undoCount(*session); }

    ui::Timeline laneAxis;
    std::vector<std::unique_ptr<ui::WaveformView>> views;
};
} // namespace wendloft::test
