// The real program on the test display, recording from the test sound server while another
// program plays a tone: R records, Escape stops, Ctrl+S opens the SAVE menu, and the file
// chooser is answered as a user would. The saved file must hold the tone.
#include "ProgramTestSupport.h"
#include "support/ToneFrequency.h"

namespace wendloft::test
{
namespace
{
constexpr double toneHz = 440.0;
constexpr float toneAmplitude = 0.5f;

TEST_F(ProgramOnDisplayAndSoundServer, RecordStopAndSaveAsWavFromTheKeysKeepsTheTonePlayed)
{
    const auto toneFile = scratch.file("tone.wav");
    writeStereoTone(toneFile, 30.0, toneHz, toneAmplitude);
    ChildProgram wendloft({ program, "--settings", settings });
    ASSERT_TRUE(wendloft.started());
    const auto windows = mainWindows(60000);
    ASSERT_EQ(windows.size(), 1) << "no main window appeared";
    const auto window = windows[0];
    ChildProgram player({ "paplay", toneFile.getFullPathName().toStdString() });
    ASSERT_TRUE(player.started());
    focus(window);

    ASSERT_TRUE(xdotool({ "key", "r" }));
    // Recording names the take: the title follows on the next refresh.
    ASSERT_EQ(mainWindows(20000, "Take .*").size(), 1) << windowTitle(window);
    juce::Thread::sleep(3000);
    ASSERT_TRUE(xdotool({ "key", "Escape" }));

    ASSERT_TRUE(openSaveMenu()) << "Ctrl+S showed no SAVE menu";
    // The first choice under the heading is WAV, 24-bit.
    ASSERT_TRUE(xdotool({ "key", "--delay", "250", "Down", "Return" }));
    // The chooser opens in the save folder with the take's name: the user presses Save.
    ASSERT_TRUE(saveUnderTheOfferedName("Save the take")) << "no file chooser appeared";

    // The saved take is no longer marked unsaved in the title.
    ASSERT_EQ(mainWindows(30000, "Take [0-9. -]*").size(), 1) << windowTitle(window);
    const auto saved = saveFolder.findChildFiles(juce::File::findFiles, false, "*.wav");
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(windowTitle(window), "Wendloft by Pellinforth - " + saved[0].getFileNameWithoutExtension());

    const auto [left, rate] = readChannel(saved[0], 0);
    ASSERT_GT(rate, 0.0);
    ASSERT_GT(left.size(), static_cast<size_t>(2.0 * rate)) << "the take is shorter than the time recorded";
    const auto end = left.size();
    const auto from = end - static_cast<size_t>(rate);
    EXPECT_NEAR(toneFrequency(left, from, end, rate), toneHz, 2.0);
    EXPECT_NEAR(toneLevel(left, from, end, toneHz, rate), toneAmplitude, toneAmplitude * 0.15);
}
} // namespace
} // namespace wendloft::test
