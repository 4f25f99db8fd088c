// The advanced view of the real program on the test display, recording from the test sound
// server: the view switched from SIMPLE to ADVANCED, track 2 armed and recorded onto while
// another program plays a tone, track 2 panned right on its channel strip, and the mix saved
// as WAV holds the tone on the right only.
#include "ProgramTestSupport.h"
#include "support/ToneFrequency.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstdlib>
#include <iomanip>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace wendloft::test
{
namespace
{
constexpr double toneHz = 880.0;
constexpr float toneAmplitude = 0.5f;
const juce::Point<int> simpleSize { 1200, 780 }, advancedSize { 1500, 846 };

class AdvancedProgramOnDisplayAndSoundServer : public ProgramOnDisplayAndSoundServer
{
protected:
    // The window's size once it has stayed the same for a second (at most 20 s): a click
    // while the window is still being fitted is lost.
    juce::Point<int> steadySize() const
    {
        auto size = windowSize(window);
        for (int waited = 0, steady = 0; waited < 20000 && steady < 1000; waited += 250)
        {
            juce::Thread::sleep(250);
            const auto now = windowSize(window);
            steady = now == size ? steady + 250 : 0;
            size = now;
        }
        return size;
    }

    // A point of the deck's design (a deck of designSize units) in the window's own pixels:
    // the desk scales the deck uniformly and centres it.
    juce::Point<int> inWindow(juce::Point<int> design, juce::Point<int> designSize) const
    {
        const auto size = windowSize(window);
        const double s = std::min(size.x / (double) designSize.x, size.y / (double) designSize.y);
        return { (int) ((size.x - designSize.x * s) / 2.0 + design.x * s),
                 (int) ((size.y - designSize.y * s) / 2.0 + design.y * s) };
    }

    void clickAt(juce::Point<int> design, juce::Point<int> designSize)
    {
        EXPECT_TRUE(clickIn(window, inWindow(design, designSize)));
        juce::Thread::sleep(700);
    }

    // A knob dragged upwards from its centre by `pixels` screen pixels, in small steps.
    void dragUp(juce::Point<int> design, int pixels)
    {
        const auto p = inWindow(design, advancedSize) + windowPosition(window);
        EXPECT_TRUE(xdotool({ "mousemove", juce::String(p.x), juce::String(p.y), "mousedown", "1" }));
        for (int moved = 0; moved < pixels; moved += 10)
        {
            xdotool({ "mousemove_relative", "--", "0", "-10" });
            juce::Thread::sleep(40);
        }
        EXPECT_TRUE(xdotool({ "mouseup", "1" }));
        juce::Thread::sleep(700);
    }

    // The mix file once the saving job has put it in place (it writes a part file first).
    juce::File savedMix(int waitMs) const
    {
        for (int waited = 0; waited <= waitMs; waited += 250)
        {
            for (const auto& file : saveFolder.findChildFiles(juce::File::findFiles, false, "*.wav"))
                if (! file.getFileName().contains(".wendloft-part"))
                    return file;
            juce::Thread::sleep(250);
        }
        return {};
    }

    double aspect() const
    {
        const auto size = windowSize(window);
        return size.x / (double) std::max(1, size.y);
    }

    juce::String window;
};

// The tone's level in each half second of a channel: shows where a tone that is weak over
// the whole mix is missing, or whether it is there throughout and breaks off now and then.
std::string levelsByHalfSeconds(const std::vector<float>& channel, double rate)
{
    std::ostringstream levels;
    levels << std::fixed << std::setprecision(2);
    const auto half = static_cast<size_t>(rate / 2);
    for (size_t from = 0; half > 0 && from + half <= channel.size(); from += half)
        levels << toneLevel(channel, from, from + half, toneHz, rate) << ' ';
    return levels.str();
}

TEST_F(AdvancedProgramOnDisplayAndSoundServer, TrackTwoRecordsAToneThatTheMixCarriesOnTheRightWhenPannedRight)
{
    const auto toneFile = scratch.file("tone.wav");
    ASSERT_EQ(runProcess({ "sox", "-n", "-r", "48000", "-c", "2", toneFile.getFullPathName(), "synth", "30", "sine",
                           juce::String(toneHz), "vol", juce::String(toneAmplitude) })
                  .exitCode,
              0);
    ChildProgram wendloft({ program, "--settings", settings });
    ASSERT_TRUE(wendloft.started());
    const auto windows = mainWindows(60000);
    ASSERT_EQ(windows.size(), 1) << "no main window appeared";
    window = windows[0];
    const auto fitted = fittedWindowSize();
    ASSERT_EQ(settledWindowSize(window, fitted), fitted);
    ASSERT_EQ(steadySize(), fitted);

    // ADVANCED on the view switch: the window takes the advanced deck's proportions.
    clickAt({ 535, 37 }, simpleSize);
    for (int waited = 0; waited < 20000 && std::abs(aspect() - 1500.0 / 846.0) >= 0.02; waited += 250)
        juce::Thread::sleep(250);
    ASSERT_NEAR(aspect(), 1500.0 / 846.0, 0.02);

    // R on track 2's header arms it; REC (the R key) records onto it while the tone plays.
    clickAt({ 40 + 6 + 10 + 13, 290 + 28 + 92 + 46 + 11 }, advancedSize);
    ChildProgram player({ "paplay", toneFile.getFullPathName().toStdString() });
    ASSERT_TRUE(player.started());
    juce::Thread::sleep(1000);
    ASSERT_TRUE(pressUntil(window, { "r" }, [&] { return mainWindows(8000, "New tape.*").size() == 1; }))
        << windowTitle(window);
    juce::Thread::sleep(3000);
    ASSERT_TRUE(xdotool({ "key", "Escape" })); // no selection: STOP
    juce::Thread::sleep(1000);
    player.end(SIGTERM);

    // Track 2 selected by a click on its header; its strip's PAN turned fully right.
    clickAt({ 40 + 6 + 150, 290 + 28 + 92 + 80 }, advancedSize);
    dragUp({ 1100 + 45, 70 + 476 }, 200);

    // SAVE (Ctrl+S) > The mix, as > WAV 24-bit, under the name the chooser offers.
    const auto chooser = openChooser(window, { "ctrl+s" }, { "Down", "Right", "Return" }, "Save the mix");
    ASSERT_TRUE(chooser.isNotEmpty()) << "no file chooser appeared";
    ASSERT_TRUE(saveUnderTheOfferedName(chooser)) << "the chooser never took the keyboard";
    const auto saved = savedMix(60000);
    ASSERT_TRUE(saved.existsAsFile()) << "no mix was saved; " << windowTitle(window);

    const auto [left, rate] = readChannel(saved, 0);
    const auto right = readChannel(saved, 1).first;
    ASSERT_GT(rate, 0.0);
    ASSERT_EQ(left.size(), right.size());
    ASSERT_GT(left.size(), static_cast<size_t>(2.0 * rate)) << "the mix is shorter than the time recorded";
    const double rightLevel = toneLevel(right, 0, right.size(), toneHz, rate);
    const double leftLevel = toneLevel(left, 0, left.size(), toneHz, rate);
    EXPECT_GT(rightLevel, toneAmplitude * 0.2)
        << "the tone is missing from the mix; by half seconds: " << levelsByHalfSeconds(right, rate);
    EXPECT_LT(leftLevel, rightLevel * 0.05) << "left " << leftLevel << ", right " << rightLevel;
}
} // namespace
} // namespace wendloft::test
