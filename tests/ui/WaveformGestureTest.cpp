// The pointer gestures of the waveform view as mouse events: each leaves its edit on the tape
// as one undo step, or moves the cursor or selection without one.
#include "WaveformFixture.h"

namespace wendloft::test
{
namespace
{
using P = juce::Point<float>;

// The single view of WaveformHitTargets: frame f at x = 6 + f / 10; trims at x 56 and 756,
// fade handles at x 156 and 656 on the handle row y 35, volume handle at x 406.
class WaveformGestures : public WaveformTest
{
protected:
    // An 8000-frame take trimmed to 500..7500, with 1000-frame fades at both ends. In the single
    // view, frame f sits at x = 6 + f / 10.
    WaveformGestures()
    {
        auto tape = tapeOf({ constantTake(smallRate, 8000, 0.5f) }, smallRate);
        auto& edit = tape.tracks[0].edit;
        edit.trimIn = 500;
        edit.trimOut = 7500;
        edit.fadeIn = 1000;
        edit.fadeOut = 1000;
        show(tape);
        // Taken after show, so undoing a gesture can be compared with the edit as first shown.
        before = session->getEdit();
    }

    // The drag made one undo step, and undoing it brings the edit back.
    void expectOneUndoStep()
    {
        EXPECT_EQ(undoSteps(), 1u);
        session->undo();
        // The edit must equal the snapshot exactly, not just in the changed field.
        EXPECT_EQ(session->getEdit(), before);
    }

    EditState before;
};

TEST_F(WaveformGestures, TrimStartDragIsOneUndoStep)
{
    auto& view = singleView();
    // Only the last pointer position counts: (306 - 6) × 10 = 3000.
    dragThrough(view, { 56, 200 }, { { 100, 200 }, { 200, 200 }, { 306, 200 } });
    EXPECT_EQ(session->getEdit().trimIn, 3000);
    expectOneUndoStep();
}

TEST_F(WaveformGestures, TrimHandlesStopAHundredthOfASecondBeforeEachOther)
{
    auto& view = singleView();
    dragThrough(view, { 56, 200 }, { { 800, 200 } });
    // Dragged past the end, trimIn stops 80 frames before trimOut. Dragged past the start, trimOut
    // stops 80 frames after trimIn.
    EXPECT_EQ(session->getEdit().trimIn, 7500 - 80);
    session->undo();
    dragThrough(view, { 756, 200 }, { { 7, 200 } });
    EXPECT_EQ(session->getEdit().trimOut, 500 + 80);
}

TEST_F(WaveformGestures, FadeDragsStopAtTheOtherFade)
{
    auto& view = singleView();
    dragThrough(view, { 156, 35 }, { { 256, 35 } });
    // 100 pixels right is 1000 frames, so the fade grows from 1000 to 2000.
    EXPECT_EQ(session->getEdit().fadeIn, 2000);
    expectOneUndoStep();

    dragThrough(view, { 156, 35 }, { { 900, 35 } });
    // The trimmed span 7500 - 500 = 7000, less the 1000-frame fade-out, caps the fade-in at 6000.
    EXPECT_EQ(session->getEdit().fadeIn, 7000 - 1000) << "the fade-out's room is kept";

    session->undo();
    // The fade-out grows as its handle moves left: 100 pixels left adds 1000 frames.
    dragThrough(view, { 656, 35 }, { { 556, 35 } });
    EXPECT_EQ(session->getEdit().fadeOut, 2000);
}

TEST_F(WaveformGestures, VolumeDragUpIsLouderAndShiftIsFiner)
{
    auto& view = singleView();
    dragThrough(view, { 406, 35 }, { { 406, 30 }, { 406, 25 } });
    // Ten pixels up reach 2.0, at 0.2 per pixel. With Shift, ten pixels down give only -0.3.
    EXPECT_FLOAT_EQ(session->getEdit().gain, 2.0f);
    expectOneUndoStep();

    dragThrough(view, { 406, 35 }, { { 406, 45 } }, juce::ModifierKeys::shiftModifier);
    EXPECT_NEAR(session->getEdit().gain, -0.3f, 1e-5);
}

TEST_F(WaveformGestures, ShiftInTheMiddleOfAVolumeDragRecomputesFromThePress)
{
    auto& view = singleView();
    const P press { 406, 35 };
    const auto held = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);
    view.mouseDown(event(view, press, press, held));
    view.mouseDrag(event(view, { 406, 45 }, press, held));
    EXPECT_FLOAT_EQ(session->getEdit().gain, -2.0f);
    // Pressing Shift at the same pointer position recomputes from the press point at the fine
    // rate, from -2.0 to -0.3, rather than adding to the gain so far.
    view.mouseDrag(event(view, { 406, 45 }, press, held.withFlags(juce::ModifierKeys::shiftModifier)));
    EXPECT_NEAR(session->getEdit().gain, -0.3f, 1e-5);
    view.mouseUp(event(view, { 406, 45 }, press));
    // A whole drag with a change of modifier still makes a single undo step.
    EXPECT_EQ(undoSteps(), 1u);
}

TEST_F(WaveformGestures, PitchDraggedUpA150PixelsEndsAtTwelveSemitones)
{
    auto& view = singleView();
    // 150 pixels up (35 to -115) reach 12 semitones. With Shift, 3 pixels down give -0.03, in
    // steps of 0.01.
    dragThrough(view, { 434, 35 }, { { 434, 34 }, { 434, -115 } });
    EXPECT_FLOAT_EQ(session->getClip(0, 0).playback.pitch, 12.0f);
    EXPECT_EQ(undoSteps(), 1u);
    session->undo();
    dragThrough(view, { 434, 35 }, { { 434, 38 } }, juce::ModifierKeys::shiftModifier);
    EXPECT_FLOAT_EQ(session->getClip(0, 0).playback.pitch, -0.03f) << "multiples of 0.01";
}

TEST_F(WaveformGestures, ClickPlacesTheCursorAndClearsTheSelection)
{
    auto& view = singleView();
    SessionProbe::setSelection(*session, { 3000, 4000 });
    // A 2-pixel move counts as a click: the cursor goes to (206 - 6) × 10 = 2000 and the selection
    // is cleared.
    dragThrough(view, { 206, 100 }, { { 208, 100 } }); // under 3 px is still a click
    EXPECT_TRUE(session->getSelection().isEmpty());
    EXPECT_EQ(session->getPosition(), 2000);
    EXPECT_EQ(undoSteps(), 0u);
}

TEST_F(WaveformGestures, DragOnTheWaveSelectsAndPutsTheCursorAtItsStart)
{
    auto& view = singleView();
    // The drag runs right to left, yet the selection is 2000..4000 and the cursor lands on its
    // lower end.
    dragThrough(view, { 406, 100 }, { { 400, 100 }, { 206, 100 } });
    EXPECT_EQ(session->getSelection(), juce::Range<int64_t>(2000, 4000));
    EXPECT_EQ(session->getPosition(), 2000);
    EXPECT_EQ(undoSteps(), 0u);
}

TEST_F(WaveformGestures, SelectionEdgesResizeTheSelection)
{
    auto& view = singleView();
    SessionProbe::setSelection(*session, { 3000, 5000 }); // x 306 .. 506
    // The start edge at 306 moves to 256, which is frame 2500.
    dragThrough(view, { 306, 150 }, { { 256, 150 } });
    EXPECT_EQ(session->getSelection(), juce::Range<int64_t>(2500, 5000));
    dragThrough(view, { 506, 150 }, { { 100, 150 } });
    // Dragging the end edge far left keeps the end one frame after the start.
    EXPECT_EQ(session->getSelection(), juce::Range<int64_t>(2500, 2501)) << "the end stays after the start";
}

TEST_F(WaveformGestures, PreviewVolumeDragMakesNoUndoStep)
{
    auto& view = singleView();
    session->setSelection({ 3000, 5000 });
    view.refresh();
    // Twenty pixels up on the preview row give +3 dB. Only the selection preview changes, so no
    // undo step is made.
    dragThrough(view, { 406, 216 }, { { 406, 196 } });
    EXPECT_FLOAT_EQ(session->getSelectionPreview().gainDb, 3.0f);
    EXPECT_EQ(undoSteps(), 0u);
}

TEST_F(WaveformGestures, DividerDragMovesTheDivider)
{
    auto& view = singleView();
    session->addDivider(2000); // x 206
    ASSERT_EQ(session->getDividers().size(), 1u);
    // The press is 4 pixels off the divider and still grabs it. The divider lands on the pointer's
    // frame, (310 - 6) × 10 = 3040, not at 2000 plus the 100-pixel move.
    dragThrough(view, { 210, 40 }, { { 310, 40 } });
    EXPECT_EQ(session->getDividers().front(), 3040);
}

TEST_F(WaveformGestures, WheelZoomsAboutThePointerAndScrollsSideways)
{
    auto& view = singleView();
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 0.5f;
    view.mouseWheelMove(event(view, { 206, 100 }, { 206, 100 }), wheel);
    // Half a wheel step zooms in to 8 frames per pixel, while the frame under the pointer stays at
    // 2000.
    EXPECT_DOUBLE_EQ(view.getTimeline().framesPerPixel, 8.0);
    EXPECT_NEAR(view.frameAt(206.0), 2000.0, 1e-9);

    wheel.deltaY = 0.0f;
    wheel.deltaX = -0.1f;
    const double offset = view.getTimeline().offset;
    view.mouseWheelMove(event(view, { 206, 100 }, { 206, 100 }), wheel);
    // A sideways wheel of -0.1 moves the offset later by 0.1 × 800 × 8 × 0.4 = 256 frames.
    EXPECT_NEAR(view.getTimeline().offset, offset + 0.1 * 800 * 8.0 * 0.4, 1e-3);

    wheel.deltaX = 0.0f;
    wheel.deltaY = -1.0f;
    for (int i = 0; i < 5; ++i)
        view.mouseWheelMove(event(view, { 206, 100 }, { 206, 100 }), wheel);
    // Five full steps out stop at the fit rather than zooming past it.
    EXPECT_TRUE(view.getTimeline().fit) << "zooming out stops at the fit";
}

TEST_F(WaveformGestures, DoubleClickOnTheWaveSelectsAll)
{
    auto& view = singleView();
    view.mouseDoubleClick(event(view, { 300, 120 }, { 300, 120 }, {}, 2));
    // A double click selects the trimmed span, 500..7500, not the whole take.
    EXPECT_EQ(session->getSelection(), juce::Range<int64_t>(500, 7500));
}

TEST_F(WaveformGestures, PressesDoNothingWhileRecording)
{
    auto& view = singleView();
    SessionProbe::setMode(*session, Mode::recording);
    // A trim drag made while recording leaves the edit as first shown.
    dragThrough(view, { 56, 200 }, { { 306, 200 } });
    SessionProbe::setMode(*session, Mode::stopped);
    EXPECT_EQ(session->getEdit(), before);
}

TEST_F(WaveformGestures, DragOutWithoutASelectionReportsTheRenderError)
{
    auto& view = singleView();
    SessionProbe::setSelection(*session, { 3000, 5000 });
    view.mouseDown(event(view, { 406, 120 }, { 406, 120 }, juce::ModifierKeys::leftButtonModifier));
    // The mode is switched between press and drag, so the drag-out's render is the step that
    // refuses.
    SessionProbe::setMode(*session, Mode::recording); // the render refuses
    view.mouseDrag(event(view, { 420, 120 }, { 406, 120 }, juce::ModifierKeys::leftButtonModifier));
    SessionProbe::setMode(*session, Mode::stopped);
    EXPECT_TRUE(session->isStatusError());
    EXPECT_EQ(session->getStatus(), "Stop first, then drag the audio out.");
    // The failed render leaves a status error and keeps the selection the press began on.
    EXPECT_EQ(session->getSelection(), juce::Range<int64_t>(3000, 5000)) << "a drag-out never changes the selection";
}

// The cursor the view shows over each kind of point: Wendloft's own open hand over what can be
// dragged, never JUCE's dragging hand (whose picture JUCE 7.0.5 decodes out of bounds).
TEST_F(WaveformGestures, HoverCursorsShowTheOpenHandOverTheSelectionAndNeverJucesDraggingHand)
{
    using Cursor = juce::MouseCursor;
    auto& view = singleView();
    session->setSelection({ 3000, 5000 }); // x 306 .. 506
    view.refresh();
    const juce::SharedResourcePointer<ui::OpenHandCursor> hand;
    // Each case moves the pointer, then checks the cursor, which must never be JUCE's dragging
    // hand.
    const struct
    {
        const char* what;
        P at;
        Cursor expected;
    } cases[] = {
        { "inside the selection", { 406, 120 }, hand->cursor },
        { "on the wave outside the selection", { 206, 120 }, Cursor::IBeamCursor },
        { "on the ruler", { 400, 15 }, Cursor::PointingHandCursor },
        { "on the trim start", { 56, 200 }, Cursor::LeftRightResizeCursor },
        { "on the selection's start", { 306, 150 }, Cursor::LeftRightResizeCursor },
        { "on the volume handle", { 406, 35 }, Cursor::UpDownResizeCursor },
        { "outside the wave area", { 3, 100 }, Cursor::NormalCursor },
    };
    for (const auto& c : cases)
    {
        view.mouseMove(event(view, c.at, c.at));
        EXPECT_TRUE(view.getMouseCursor() == c.expected) << c.what;
        EXPECT_TRUE(view.getMouseCursor() != Cursor::DraggingHandCursor) << c.what;
    }
}

TEST(OpenHandCursor, IsAWhiteHandEdgedInBlackWithItsHotSpotInThePalm)
{
    const auto picture = ui::OpenHandCursor::picture();
    ASSERT_EQ(picture.getWidth(), ui::OpenHandCursor::size);
    const auto hot = ui::OpenHandCursor::hotSpot;
    EXPECT_EQ(picture.getPixelAt(hot.x, hot.y), juce::Colours::white);
    EXPECT_EQ(picture.getPixelAt(0, 0).getAlpha(), 0) << "transparent around the hand";
    // From the hot spot outwards, the white palm ends in a dark edge before the clear ground.
    for (const int step : { -1, 1 })
    {
        bool edged = false;
        // The walk runs outward from the hot spot along its row while pixels stay fairly opaque
        // (alpha above 50). Some pixel on the way must be dark (brightness below 0.35) before the
        // clear ground.
        for (int x = hot.x; x >= 0 && x < picture.getWidth() && picture.getPixelAt(x, hot.y).getAlpha() > 50; x += step)
            edged = edged || picture.getPixelAt(x, hot.y).getBrightness() < 0.35f;
        EXPECT_TRUE(edged) << (step < 0 ? "left" : "right");
    }
}

class LaneGestures : public WaveformTest
{
protected:
    LaneGestures()
    {
        // Two one-second takes at 48000 Hz. Track 0 also gets a second clip starting at ten
        // seconds.
        auto tape = tapeOf({ constantTake(48000.0, 48000, 0.5f), constantTake(48000.0, 48000, 0.5f) });
        tape.tracks[0].appendClip(clipOf(constantTake(48000.0, 48000, 0.5f), 10 * 48000));
        show(tape, View::advanced);
    }
};

TEST_F(LaneGestures, PressOnAnotherClipMakesItCurrent)
{
    // The lane view of track 0's second clip.
    auto& second = laneView(0, 1);
    const auto inside = second.clipBounds().getCentre();
    // A click inside another clip makes it current but does not select it.
    click(second, { inside.x, 80 });
    EXPECT_EQ(session->getSelectedTrack(), 0);
    EXPECT_EQ(session->getCurrentClip(), 1);
    EXPECT_FALSE(session->isClipSelected());
}

TEST_F(LaneGestures, TitleDragSlidesTheClipAsOneUndoStepOrReportsToTheLanes)
{
    auto& second = laneView(0, 1); // 1800 frames per pixel
    const auto tab = second.slideTab().getCentre();
    dragThrough(second, tab, { { tab.x + 10, tab.y } });
    // At 1800 frames per pixel, 10 pixels right slide the clip by 18000 frames.
    EXPECT_EQ(session->getClip(0, 1).offset, 10 * 48000 + 18000);
    EXPECT_EQ(undoSteps(), 1u);

    std::vector<std::pair<int64_t, bool>> reports;
    // With a handler set, the drag reports its start frame while moving, then again on release
    // with finished set.
    second.onClipDrag = [&](int, int64_t start, juce::Point<int>, bool finished) { reports.push_back({ start, finished }); };
    const auto tabNow = second.slideTab().getCentre();
    dragThrough(second, tabNow, { { tabNow.x - 10, tabNow.y } });
    ASSERT_EQ(reports.size(), 2u);
    // Ten pixels back from 10 × 48000 + 18000 report 10 × 48000.
    EXPECT_EQ(reports[0], std::make_pair(int64_t { 10 * 48000 }, false));
    EXPECT_EQ(reports[1], std::make_pair(int64_t { 10 * 48000 }, true));
}

TEST_F(LaneGestures, TheTitleTabShowsTheOpenHand)
{
    auto& second = laneView(0, 1);
    second.mouseMove(event(second, second.slideTab().getCentre(), second.slideTab().getCentre()));
    // The title tab shows the open hand cursor.
    EXPECT_TRUE(second.getMouseCursor() == juce::SharedResourcePointer<ui::OpenHandCursor>()->cursor);
}

TEST_F(LaneGestures, ScissorsSplitAClipAtThePointerAndNothingBesideIt)
{
    auto& first = laneView(1, 0);
    // Armed scissors act on a click.
    session->scissorsArmed = true;
    // At x 600 the pointer is beside the clip: track 1's clip count stays 0. A click at x 10 on
    // the clip makes it 1.
    click(first, { 600, 80 }); // beside the one-second clip
    EXPECT_EQ(session->getTape().tracks[1].clips.size(), 0u);
    click(first, { 10, 80 });
    EXPECT_EQ(session->getTape().tracks[1].clips.size(), 1u);
}
} // namespace
} // namespace wendloft::test
