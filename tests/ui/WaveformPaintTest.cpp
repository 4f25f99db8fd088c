// Pixels of a painted waveform view: a full-scale square wave fills its lane, silence draws one
// line, the cut parts are dimmed, a clipping boost shows the red over-range bars, and the empty
// screen paints no waveform.
#include "WaveformFixture.h"

#include "UiTestSupport.h"
#include "ui/look/SkinList.h"

namespace wendloft::test
{
namespace
{
constexpr double paintRate = 1000.0;

// Frame f of the single view (812 x 249) lies at x = 6 + f / 10; its wave area is
// (6, 28, 800, 200), a mono lane centred on y 128 with an amplitude of 98 px.
class WaveformPaint : public WaveformTest
{
protected:
    static juce::Image paintView(ui::WaveformView& view) { return paintComponent(view); }

    void showMono(const std::function<float(int64_t)>& sample, const std::function<void(EditState&)>& change = {})
    {
        auto tape = tapeOf({ makeTake(paintRate, 1, 8000, [&](int, int64_t i) { return sample(i); }) }, paintRate);
        if (change)
            change(tape.tracks[0].edit);
        show(tape);
    }

    static bool isColour(const juce::Image& image, int x, int y, juce::Colour colour)
    {
        return closeColours(pixelAt(image, x, y), colour);
    }
};

TEST_F(WaveformPaint, FullScaleSquareWaveFillsItsLane)
{
    showMono([](int64_t i) { return (i / 2) % 2 == 0 ? 1.0f : -1.0f; });
    auto& view = singleView();
    const auto image = paintView(view);
    const auto wave = ui::skin().wave;
    for (int x : { 300, 500, 600 })
    {
        EXPECT_TRUE(isColour(image, x, 31, wave)) << x;
        EXPECT_TRUE(isColour(image, x, 128, wave)) << x;
        EXPECT_TRUE(isColour(image, x, 225, wave)) << x;
        EXPECT_FALSE(isColour(image, x, 228, wave)) << x << ": below the lane";
    }
}

TEST_F(WaveformPaint, SilenceDrawsALine)
{
    showMono([](int64_t) { return 0.0f; });
    auto& view = singleView();
    const auto image = paintView(view);
    const auto wave = ui::skin().wave;
    EXPECT_TRUE(isColour(image, 500, 128, wave));
    EXPECT_FALSE(isColour(image, 500, 100, wave));
    EXPECT_FALSE(isColour(image, 500, 160, wave));
}

TEST_F(WaveformPaint, CutPartsAreDimmedAndABoostPastFullScaleShowsRed)
{
    showMono([](int64_t i) { return (i / 2) % 2 == 0 ? 0.9f : -0.9f; },
             [](EditState& e) {
                 e.trimIn = 2000; // x 206
                 e.gain = 6.0f;
             });
    auto& view = singleView();
    const auto image = paintView(view);
    const auto& colours = ui::skin();
    EXPECT_FALSE(isColour(image, 100, 128, colours.wave)) << "the cut part is not drawn in the wave colour";
    EXPECT_TRUE(isColour(image, 450, 128, colours.wave));
    EXPECT_TRUE(isColour(image, 450, 31, colours.red)) << "over-range bar at the top";
    EXPECT_TRUE(isColour(image, 450, 225, colours.red)) << "and at the bottom";
}

TEST_F(WaveformPaint, EmptyScreenShowsNoWaveform)
{
    show(TapeState {});
    auto& view = singleView();
    const auto image = paintView(view);
    EXPECT_FALSE(isColour(image, 500, 40, ui::skin().wave));
}
} // namespace
} // namespace wendloft::test
