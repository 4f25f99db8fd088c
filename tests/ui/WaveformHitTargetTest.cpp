// Which target lies under the pointer in a waveform view: the single view's handles, trims,
// selection and dividers with their overlaps and edges, and what a lane view offers.
#include "WaveformFixture.h"

namespace wendloft::test
{
namespace
{

// The single view is 812 x 249: its wave area is (6, 28, 800, 200), so with an eight-second
// take one pixel is ten frames and frame f lies at x = 6 + f / 10.
class WaveformHitTargets : public WaveformTest
{
protected:
    // Trims and fades are chosen so that every handle lands on a whole pixel. The trim in at 500
    // gives x 56 and the trim out at 7500 gives x 756. The fade-in handle sits at 500 + 1000 =
    // 1500, which is x 156. The fade-out handle sits at 7500 - 1000 = 6500, which is x 656.
    WaveformHitTargets()
    {
        auto tape = tapeOf({ constantTake(smallRate, 8000, 0.5f) }, smallRate);
        auto& edit = tape.tracks[0].edit;
        edit.trimIn = 500;   // x 56
        edit.trimOut = 7500; // x 756
        edit.fadeIn = 1000;  // handle at x 156
        edit.fadeOut = 1000; // handle at x 656
        show(tape);
    }

    // Reads the session's edit, lets the test change fields on the copy, then writes the whole
    // edit back, so a test can move one field without building and showing a new tape.
    void setEdit(const std::function<void(EditState&)>& change)
    {
        auto edit = session->getEdit();
        change(edit);
        session->setEdit(edit);
    }
};

using T = ui::WaveformView::Target;

// One labelled point and the target the single view should report there. `what` is streamed into
// the failure message, so a failing row names itself.
struct HitCase
{
    const char* what;
    float x, y;
    T expected;
};

TEST_F(WaveformHitTargets, PointsOfTheSingleView)
{
    auto& view = singleView();
    // The kept middle is (500 + 7500) / 2 = 4000, at x 406, and the pitch handle sits 28 px right
    // of it at x 434. Its square runs from 425 (inside) up to 443 (outside), so x 424 falls back
    // to the wave. The wave area's edges work the same way: x 6 is inside, but x 806 and y 228 (6
    // + 800, 28 + 200) are outside. The trim grip counts 6.9 px as in and 7 px as out.
    const HitCase cases[] = {
        { "ruler", 400, 15, T::ruler },
        { "left of the wave area", 5.9f, 100, T::none },
        { "on the wave area's right edge", 806, 100, T::none },
        { "on the wave area's bottom edge", 300, 228, T::none },
        { "fade-in handle", 156, 35, T::fadeIn },
        { "fade-out handle", 656, 35, T::fadeOut },
        { "clip volume on the handle row at full level", 406, 35, T::clipVolume },
        { "clip pitch 28 px right of the kept middle", 434, 35, T::clipPitch },
        { "pitch square's left edge is inside", 425, 35, T::clipPitch },
        { "pitch square's right edge is outside", 443, 35, T::wave },
        { "between volume and pitch", 424, 35, T::wave },
        { "trim start low in the wave", 56, 200, T::trimStart },
        { "trim start within 7 px", 62.9f, 200, T::trimStart },
        { "7 px from trim start", 63, 200, T::wave },
        { "trim start above 55 % of the height", 56, 120, T::wave },
        { "trim end", 756, 220, T::trimEnd },
        { "plain wave", 300, 120, T::wave },
    };
    // Each point is tested on its own; nothing in the view changes between rows.
    for (const auto& c : cases)
        EXPECT_EQ(view.hitTest(juce::Point<float>(c.x, c.y)), c.expected) << c.what;
}

TEST_F(WaveformHitTargets, OverlappingHandlesFollowTheOrderOfTheTest)
{
    // The fade-in handle ends at 500 + 3780 = 4280, which is x 434, exactly where the pitch handle
    // sits, so only the order of the checks decides the winner.
    setEdit([](EditState& e) { e.fadeIn = 3780; }); // fade-in handle at x 434, on the pitch handle
    auto& view = singleView();
    EXPECT_EQ(view.hitTest(juce::Point<float>(434, 35)), T::clipPitch);

    // Frame 500 is x 56, the trim start's position, so which target wins depends only on the
    // pointer's height.
    SessionProbe::setSelection(*session, { 500, 5000 }); // selection start on the trim start
    EXPECT_EQ(view.hitTest(juce::Point<float>(56, 150)), T::selectionStart) << "middle band";
    EXPECT_EQ(view.hitTest(juce::Point<float>(56, 210)), T::trimStart) << "below the middle band";
}

TEST_F(WaveformHitTargets, SelectionHandles)
{
    auto& view = singleView();
    // Here the selection end's grip reaches 6.9 px outside x 506, and the preview volume knob sits
    // at the selection's middle (frame 4000, x 406). At 10 px right of the knob, x 416, the point
    // is back on the wave.
    SessionProbe::setSelection(*session, { 3000, 5000 }); // x 306 .. 506
    const HitCase cases[] = {
        { "preview fade-in grip", 306, 49, T::previewFadeIn },
        { "preview fade-in grip wins over the edge", 306, 53, T::previewFadeIn },
        { "preview fade-out grip", 506, 49, T::previewFadeOut },
        { "selection start in the middle band", 306, 150, T::selectionStart },
        { "selection end", 512.9f, 150, T::selectionEnd },
        { "selection edge outside the middle band", 306, 210, T::wave },
        { "preview volume knob", 406, 216, T::previewGain },
        { "preview volume square edge", 416, 216, T::wave },
    };
    for (const auto& c : cases)
        EXPECT_EQ(view.hitTest(juce::Point<float>(c.x, c.y)), c.expected) << c.what;
}

TEST_F(WaveformHitTargets, DividerGripsSpanFourPixelsLeftAndTwentySixRightInTheTopStrip)
{
    // The grips span 206 - 4 = 202 to 206 + 26 = 232; x 201.5 is just outside them, and y 51 is
    // below the top strip.
    SessionProbe::setDividers(*session, { 2000 }); // x 206
    auto& view = singleView();
    EXPECT_EQ(view.hitTest(juce::Point<float>(202, 40)), T::divider);
    EXPECT_EQ(view.hitTest(juce::Point<float>(232, 50)), T::divider);
    EXPECT_EQ(view.hitTest(juce::Point<float>(201.5f, 40)), T::wave);
    EXPECT_EQ(view.hitTest(juce::Point<float>(210, 51)), T::wave) << "below the grips";
    // dividerAt gives the divider's index under the point, or -1 when no grip is hit.
    EXPECT_EQ(view.dividerAt({ 210, 40 }), 0);
    EXPECT_EQ(view.dividerAt({ 210, 51 }), -1);
}

TEST_F(WaveformHitTargets, HandlePositionsAtTheEdgesOfTheFades)
{
    auto& view = singleView();
    setEdit([](EditState& e) {
        e.fadeIn = 0;
        e.fadeOut = 0;
    });
    // A zero fade puts each handle on its own trim: the fade-in handle on 500 (x 56) and the
    // fade-out handle on 7500 (x 756).
    EXPECT_FLOAT_EQ(view.handlePosition(T::fadeIn).x, 56.0f) << "a fade of 0 sits on the trim edge";
    EXPECT_FLOAT_EQ(view.handlePosition(T::fadeOut).x, 756.0f);
    setEdit([](EditState& e) {
        e.fadeInOrigin = 500;
        // Measured from the origin 500, the fade would end at frame 8000 (x 806). It is expected
        // at the trim out's x 756 instead.
        e.fadeIn = 7500; // anchored, longer than the kept part
    });
    EXPECT_FLOAT_EQ(view.handlePosition(T::fadeIn).x, 756.0f) << "clamped to the opposite trim";
}

TEST_F(WaveformHitTargets, NothingButTheWaveWhenEditingIsNotPossible)
{
    auto& view = singleView();
    SessionProbe::setMode(*session, Session::Mode::recording);
    // Outside the stopped mode, even the fade-in handle's own point reports only the wave.
    EXPECT_EQ(view.hitTest(juce::Point<float>(156, 35)), T::wave);
    // Going back to stopped first means the second check fails only for the missing take, not for
    // the mode.
    SessionProbe::setMode(*session, Session::Mode::stopped);
    show(TapeState {});
    EXPECT_EQ(view.hitTest(juce::Point<float>(156, 35)), T::wave) << "no take";
}

TEST_F(WaveformHitTargets, SmallViewsHaveAnEmptyWaveArea)
{
    // A 10 x 40 view is smaller than the 12 x 49 the 812 x 249 view leaves around its 800 x 200
    // wave area, so the area collapses to zero size and not even its own corner is a target.
    auto& view = singleView(10, 40);
    const auto wave = view.lanesArea();
    EXPECT_EQ(wave.getWidth(), 0.0f);
    EXPECT_EQ(wave.getHeight(), 0.0f);
    EXPECT_EQ(view.hitTest(juce::Point<float>(6, 28)), T::none);
}

class LaneHitTargets : public WaveformTest
{
protected:
    LaneHitTargets()
    {
        // Two tracks of one eight-second clip each at 48 kHz, on a 30-second axis of 800 px.
        show(tapeOf({ constantTake(48000.0, 8 * 48000, 0.5f), constantTake(48000.0, 8 * 48000, 0.5f) }),
             View::advanced);
    }
};

TEST_F(LaneHitTargets, AnotherClipOffersOnlyItsTitleAndTheWave)
{
    // Track 1's clip is not current, so it offers only its title tab.
    auto& other = laneView(1, 0);
    ASSERT_FALSE(other.isCurrent());
    const auto tab = other.slideTab();
    EXPECT_EQ(tab.getHeight(), 17.0f);
    EXPECT_EQ(other.hitTest(juce::Point<float>(20, 10)), T::clipTitle);
    EXPECT_EQ(other.hitTest(other.handlePosition(T::clipVolume)), T::wave);

    auto& current = laneView(0, 0);
    EXPECT_EQ(current.hitTest(current.handlePosition(T::clipVolume)), T::clipVolume);
    // The pitch handle of the current clip sits at y 23, lower than the handle row of the single
    // view.
    EXPECT_EQ(current.handlePosition(T::clipPitch).y, 2.0f + 7.0f + 14.0f) << "below the title tab";

    SessionProbe::setMode(*session, Session::Mode::recording);
    EXPECT_EQ(other.hitTest(juce::Point<float>(20, 10)), T::wave) << "no title tab while recording";
}

TEST_F(LaneHitTargets, OverlappingClipViewsTakeClicksOnlyOnTheirClip)
{
    auto tape = session->getTape();
    tape.tracks[0].appendClip(clipOf(constantTake(48000.0, 48000, 0.5f), 20 * 48000));
    show(tape, View::advanced);
    // On a 30-second axis of 800 px, 20 s is x 533.3 and 21 s is x 560.
    auto& second = laneView(0, 1); // 20 s .. 21 s: x 533 .. 560
    const auto bounds = second.clipBounds();
    // This is the component's bool hitTest: it decides whether this lane view takes the click at
    // all, which lets a click on a clip reach that clip's own view.
    EXPECT_TRUE(second.hitTest((int) bounds.getCentreX(), 30));
    EXPECT_FALSE(second.hitTest(100, 30));
    EXPECT_FALSE(second.hitTest((int) bounds.getX() - 5, 100)) << "not current: no grace at the edges";
    session->selectClip(0, 1, false);
    EXPECT_TRUE(second.hitTest((int) bounds.getX() - 5, 100)) << "current: the trim edge reaches 7 px out";
    EXPECT_FALSE(second.hitTest((int) bounds.getX() - 5, 30)) << "only in the lower half";
}
} // namespace
} // namespace wendloft::test

namespace wendloft::test
{
namespace
{
// The bubble that names what lies under the pointer.
TEST_F(WaveformHitTargets, DescriptionNamesTheHandleUnderThePointer)
{
    auto& view = singleView();
    // The move gives the view a pointer position first; describeDrag then names what lies under
    // that point.
    const auto hover = [&](float x, float y) {
        view.mouseMove(event(view, { x, y }, { x, y }));
        return view.describeDrag();
    };
    EXPECT_EQ(hover(406, 35), "Clip volume 0.0 dB. Double-click for an exact value.");
    EXPECT_EQ(hover(56, 200), "Starts at 00:00.0");
    EXPECT_EQ(hover(300, 120), "");

    session->addDivider(2000); // x 206, starts the second album track at 0.25 s
    EXPECT_EQ(hover(210, 40), "Track 2 starts at 00:00.2  (drag; right-click to remove)");
    SongInfo song;
    song.title = "Second";
    session->setAlbumSong(1, song);
    // Once the album song has a title, the title is placed after the track number, so only parts
    // of the text are checked.
    const auto named = hover(210, 40);
    EXPECT_TRUE(named.startsWith("Track 2, ")) << named;
    EXPECT_TRUE(named.contains("Second,")) << named;
    EXPECT_EQ(hover(300, 120), "") << "leaving the divider clears it";
}
} // namespace
} // namespace wendloft::test
