#pragma once

// The multitrack lanes (and so their track headers) on a harness Session in the advanced
// view, at the size the advanced deck gives them with both channel strips shown.

#include "WaveformFixture.h"
#include "WidgetTestSupport.h"

#include "ui/deck/TrackLanes.h"

#include <memory>

namespace wendloft::test
{
class TrackLanesTest : public WaveformTest
{
protected:
    static constexpr double rate = 8000.0; // a low rate keeps the takes small
    static constexpr int width = 1044;
    static constexpr int height = 362;

    ~TrackLanesTest() override { lanes.reset(); }

    // Shows the tape in the advanced view, then makes the lanes and refreshes them once.
    ui::TrackLanes& lanesFor(const TapeState& tape)
    {
        show(tape, View::advanced);
        lanes = std::make_unique<ui::TrackLanes>(*session);
        lanes->setBounds(0, 0, width, height);
        lanes->setVisible(true);
        lanes->refresh(0.0);
        return *lanes;
    }

    // A tape of `count` tracks; the first `withTakes` of them hold a take of `frames` frames
    // at the tape's start.
    static TapeState tracks(int count, int withTakes = 0, int64_t frames = 8000)
    {
        TapeState tape;
        tape.rate = rate;
        for (int i = 0; i < count; ++i)
        {
            auto& track = tape.addTrack();
            if (i < withTakes)
            {
                auto clip = clipOf(constantTake(rate, frames, 0.5f));
                clip.takeName = "Take " + juce::String(i + 1);
                track.appendClip(clip);
            }
        }
        return tape;
    }

    const Track& track(int i) const { return session->getTape().tracks[(size_t) i]; }

    std::unique_ptr<ui::TrackLanes> lanes;
};
} // namespace wendloft::test
