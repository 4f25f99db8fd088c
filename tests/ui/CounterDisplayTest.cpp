/*
 * Paints a CounterDisplay at its design size and reads the result back from the pixels, so each
 * test checks what is on screen rather than the component's fields. Each case builds a fresh
 * display, hands it a State through setState, paints it, and compares pixel colours with the
 * current skin's tones within a tolerance. readSegments decodes seven-segment text at a given
 * origin and height. The other painting tests count matching pixels inside fixed rectangles of the
 * 660 by 110 layout. The last test counts repaint requests instead, to check that setState
 * repaints only when the state changes.
 */
#include "UiTestSupport.h"
#include "WidgetTestSupport.h"

#include "model/TimeText.h"
#include "ui/look/CounterDisplay.h"
#include "ui/look/Segments.h"
#include "ui/look/SkinList.h"

namespace wendloft::ui
{
namespace
{
// Empty fixture that only gives the tests the test::UiTest base.
class CounterDisplayTest : public test::UiTest
{
};

// Reads seven-segment text back off a painted display: walks the cells the expected text
// would take and, for each digit cell, which segments are lit; for ":" and "." whether their
// dots are lit. Unreadable cells come back as "?".
juce::String readSegments(const juce::Image& image, const juce::String& layout, juce::Point<float> origin, float h,
                          juce::Colour lit)
{
    // s sets how far the outer segments' middles sit in from the cell edge; for h = 44 they are
    // sampled about 2.86 px inside it.
    const float s = 0.065f * h;
    // Segment middles in the digit's own coordinates, by mask bit.
    const juce::Point<float> middles[7] = { { 0.28f * h, s },        { 0.56f * h - s, 0.25f * h },
                                            { 0.56f * h - s, 0.75f * h }, { 0.28f * h, h - s },
                                            { s, 0.75f * h },         { s, 0.25f * h },
                                            { 0.28f * h, 0.5f * h } };
    // A cell's lit segments are matched against these whole masks, where bit n stands for
    // middles[n]. Mask 6 lights bits 1 and 2, the two right-hand segments, and reads as '1'. A lit
    // mask that is not in the table reads as '?'.
    const std::pair<int, char> digits[] = { { 63, '0' }, { 6, '1' },   { 91, '2' }, { 79, '3' }, { 102, '4' },
                                            { 109, '5' }, { 125, '6' }, { 7, '7' },  { 127, '8' }, { 111, '9' },
                                            { 64, '-' } };
    // A sampled pixel counts as lit within tolerance 48 of the lit colour, which allows for
    // anti-aliasing and glow around the segments.
    auto isLit = [&](juce::Point<float> p) {
        return test::closeColours(image.getPixelAt((int) p.x, (int) p.y), lit, 48);
    };

    juce::String text;
    // pen is the left edge of the current cell and advances by a fixed width per character, so the
    // layout string must match what was painted or the later cells will not line up.
    float pen = origin.x;
    for (auto c : layout)
    {
        if (c == ':' || c == '.')
        {
            // A colon is checked only at its upper dot, and a decimal point at its dot near the
            // baseline.
            const auto dot = c == ':' ? juce::Point<float>(pen + 0.14f * h, origin.y + 0.3f * h)
                                      : juce::Point<float>(pen + 0.06f * h, origin.y + h - s);
            text << (isLit(dot) ? juce::String::charToString(c) : "?");
            // Colons take 0.32h and points 0.24h, against 0.76h for a digit; with h = 44 that is
            // 14.08, 10.56 and 33.44 px.
            pen += c == ':' ? 0.32f * h : 0.24f * h;
            continue;
        }
        int mask = 0;
        for (int bit = 0; bit < 7; ++bit)
        {
            const auto m = middles[bit];
            // Digits lean: x is shifted by 0.07 times the distance from the sample to the cell's
            // bottom. The top segment (m.y = s) moves right by 0.07(h - s), about 2.88 px at h =
            // 44, and the bottom one by only 0.07s.
            const juce::Point<float> onScreen(pen + m.x - 0.07f * m.y + 0.07f * h, origin.y + m.y);
            if (isLit(onScreen))
                mask |= 1 << bit;
        }
        // An unlit cell reads as a space, so a blank digit stays distinct from a misread one.
        char read = mask == 0 ? ' ' : '?';
        for (auto [digitMask, digit] : digits)
            if (digitMask == mask)
                read = digit;
        text << juce::String::charToString(read);
        pen += 0.76f * h;
    }
    return text;
}

// The fixed coordinates in these tests are measured against this 660 by 110 size.
juce::Image paintAtDesignSize(CounterDisplay& counter)
{
    return test::paintComponent(counter, 660, 110);
}

TEST_F(CounterDisplayTest, ShowsThePositionAndLengthsInSegmentDigits)
{
    struct Case
    {
        double position, duration, selection;
        const char* shown;
    };
    // Covers zero, negative zero and a negative position, which all show as zero. Tenths are cut,
    // not rounded: 75.36 shows 15.3 and 3599.95 shows 59.9. The hour field appears from 3600 s on
    // and grows to two digits at 36000 s.
    const Case cases[] = {
        { 0.0, 0.0, 0.0, "00:00.0" },         { -0.0, 0.0, 0.0, "00:00.0" },       { -3.0, 0.0, 0.0, "00:00.0" },
        { 75.36, 90.0, 12.5, "01:15.3" },     { 3599.95, 3600.0, 0.0, "59:59.9" }, { 3600.0, 7200.0, 0.0, "1:00:00.0" },
        { 4000.5, 5000.0, 1.0, "1:06:40.5" }, { 36000.0, 36001.0, 0.0, "10:00:00.0" },
    };
    const auto& sk = skin();
    for (const auto& c : cases)
    {
        CounterDisplay counter;
        CounterDisplay::State state;
        state.position = c.position;
        state.duration = c.duration;
        state.selection = c.selection;
        counter.setState(state);
        const auto image = paintAtDesignSize(counter);

        // formatTime is checked on its own first, so a failure here separates the text from the
        // painting; its output then serves as the expected layout for the readouts below.
        EXPECT_EQ(formatTime(c.position, true), c.shown);
        // The large position readout starts at (23, 16) with digits 44 px tall.
        EXPECT_EQ(readSegments(image, c.shown, { 23.0f, 16.0f }, 44.0f, sk.vfd), c.shown) << c.position;

        // The readouts start after the position's digits, wherever they end.
        const float x0 = 23.0f + segmentsWidth(c.shown, 44.0f);
        // The two small readouts are 18 px tall and sit 60 px right of the position digits:
        // duration on the row at y 16, selection below it at y 40.
        const auto dur = formatTime(c.duration, true);
        EXPECT_EQ(readSegments(image, dur, { x0 + 60.0f, 16.0f }, 18.0f, sk.vfd), dur) << c.duration;
        const auto sel = formatTime(c.selection, true);
        // The selection is read with sel's layout even when blank. For "00:00.0" with nothing lit,
        // the digits read as spaces and the colon and point as "?", which gives "  ?  ? ".
        const auto selShown = readSegments(image, sel, { x0 + 60.0f, 40.0f }, 18.0f, sk.vfd);
        if (c.selection > 0.0)
            EXPECT_EQ(selShown, sel);
        else
            EXPECT_EQ(selShown, "  ?  ? ");  // no selection: nothing of the readout is lit
    }
}

TEST_F(CounterDisplayTest, LampsFollowRecordingPlayingAndTheBlink)
{
    struct Case
    {
        bool recording, playing, paused, blinkOn;
        bool rec, play, pause;
    };
    // Each row gives the state flags, then which lamps must show. While recording, REC stays lit
    // through the blink. With recording paused, REC and PAUSE both follow blinkOn. Paused playback
    // keeps PAUSE on in both blink phases.
    const Case cases[] = {
        { false, false, false, false, false, false, false }, // stopped
        { true, false, false, false, true, false, false },   // recording: REC steady
        { true, false, false, true, true, false, false },
        { true, false, true, true, true, false, true },      // recording paused: both blink
        { true, false, true, false, false, false, false },
        { false, true, false, false, false, true, false },   // playing
        { false, false, true, false, false, false, true },   // paused playback: PAUSE steady
        { false, false, true, true, false, false, true },
    };
    const auto& sk = skin();
    auto litPixels = [&](const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour) {
        return test::countPixels(image, area, [colour](juce::Colour c) { return test::closeColours(c, colour, 24); });
    };
    for (const auto& c : cases)
    {
        CounterDisplay counter;
        CounterDisplay::State state;
        state.recording = c.recording;
        state.playing = c.playing;
        state.paused = c.paused;
        state.blinkOn = c.blinkOn;
        counter.setState(state);
        const auto image = paintAtDesignSize(counter);
        // Labels a failure with the four input flags as digits, e.g. "1011" for recording, not
        // playing, paused, blink on.
        const auto what = juce::String((int) c.recording) + juce::String((int) c.playing)
                          + juce::String((int) c.paused) + juce::String((int) c.blinkOn);

        // The dot lies under the glass's faint sheen.
        EXPECT_EQ(test::closeColours(image.getPixelAt(519, 24), sk.red, 12), c.rec) << what;
        // REC's text area is checked in the red tone, and the PLAY and PAUSE areas in the display
        // tone; a single matching pixel counts as lit.
        EXPECT_EQ(litPixels(image, { 529, 17, 40, 14 }, sk.red) > 0, c.rec) << what;
        EXPECT_EQ(litPixels(image, { 575, 17, 40, 14 }, sk.vfd) > 0, c.play) << what;
        EXPECT_EQ(litPixels(image, { 529, 37, 46, 14 }, sk.vfd) > 0, c.pause) << what;
    }
}

TEST_F(CounterDisplayTest, JobIndicatorShowsSaveWithItsPercentOrLoad)
{
    const auto& sk = skin();
    // Paints a fresh display for the given state and counts display-tone pixels in the job
    // indicator's area, which lies right of the PAUSE lamp.
    auto litIn = [&](const CounterDisplay::State& state) {
        CounterDisplay counter;
        counter.setState(state);
        const auto image = paintAtDesignSize(counter);
        return test::countPixels(image, { 575, 37, 70, 14 },
                                 [&](juce::Colour c) { return test::closeColours(c, sk.vfd, 24); });
    };
    CounterDisplay::State idle, saving, loading, both;
    saving.saving = true;
    saving.progress = 0.996;
    loading.loading = true;
    both.saving = both.loading = true;
    both.progress = 0.996;
    EXPECT_EQ(litIn(idle), 0);
    EXPECT_GT(litIn(loading), 0);
    EXPECT_GT(litIn(saving), litIn(loading));  // "SAVE 100%" is wider than "LOAD"
    // With both flags set, the indicator must light exactly as many pixels as saving alone, so
    // saving takes precedence over loading.
    EXPECT_EQ(litIn(both), litIn(saving));
}

TEST_F(CounterDisplayTest, StatusLineInTheErrorColourOnlyForErrors)
{
    const auto error = juce::Colour(CounterDisplay::errorColour);
    // The status text occupies this strip near the bottom of the face.
    const juce::Rectangle<int> statusArea(21, 78, 618, 20);
    auto count = [&](bool isError, juce::Colour colour) {
        CounterDisplay counter;
        CounterDisplay::State state;
        state.status = "Wendloft can't play through your output: no device";
        state.statusIsError = isError;
        counter.setState(state);
        return test::countPixels(paintAtDesignSize(counter), statusArea,
                                 [colour](juce::Colour c) { return test::closeColours(c, colour, 30); });
    };
    // An error must paint more than 20 pixels in the error colour, within tolerance 30. Other
    // statuses paint none and use the display tone instead.
    EXPECT_GT(count(true, error), 20);
    EXPECT_EQ(count(false, error), 0);
    EXPECT_GT(count(false, skin().vfd), 0);
}

TEST_F(CounterDisplayTest, SameStateTwiceRepaintsOnce)
{
    CounterDisplay counter;
    counter.setSize(660, 110);
    // The recorder counts repaint requests from here on, so the earlier setSize is not counted.
    auto& repaints = test::RepaintRecorder::attach(counter);
    CounterDisplay::State state;
    state.position = 12.3;
    state.status = "Recording.";
    counter.setState(state);
    // The second, identical setState must not request another repaint.
    counter.setState(state);
    EXPECT_EQ(repaints.count(), 1);
    EXPECT_EQ(repaints.areas[0], counter.getLocalBounds());

    state.status = "Recording..";
    counter.setState(state);
    state.progress = 0.5;
    counter.setState(state);
    // A changed status and then a changed progress each add one repaint, giving 1 + 2 = 3.
    EXPECT_EQ(repaints.count(), 3);
}
} // namespace
} // namespace wendloft::ui
