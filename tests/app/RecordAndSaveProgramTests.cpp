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

void writeStereoTone(const juce::File& file, double seconds)
{
    const int frames = static_cast<int>(seconds * 48000.0);
    juce::AudioBuffer<float> tone(2, frames);
    for (int i = 0; i < frames; ++i)
    {
        const auto v = toneAmplitude * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * toneHz * i / 48000.0));
        tone.setSample(0, i, v);
        tone.setSample(1, i, v);
    }
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(new juce::FileOutputStream(file), 48000.0, 2, 24, {}, 0));
    ASSERT_NE(writer, nullptr);
    ASSERT_TRUE(writer->writeFromAudioSampleBuffer(tone, 0, frames));
}

// The left channel of a WAV file, and its rate.
std::pair<std::vector<float>, double> readLeft(const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(file.createInputStream().release(), true));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> buffer((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read(&buffer, 0, buffer.getNumSamples(), 0, true, true);
    const auto* left = buffer.getReadPointer(0);
    return { std::vector<float>(left, left + buffer.getNumSamples()), reader->sampleRate };
}

class ProgramOnDisplayAndSoundServer : public ProgramOnTestDisplay
{
protected:
    void SetUp() override
    {
        ProgramOnTestDisplay::SetUp();
        const char* server = std::getenv("PULSE_SERVER");
        if (server == nullptr || *server == 0)
            FAIL() << "The test sound server is not running (PULSE_SERVER is not set): scripts/test starts it.";
        ASSERT_TRUE(saveFolder.createDirectory());
        // Saves go to the test's own folder: the chooser opens there.
        ASSERT_TRUE(juce::File(settings).replaceWithText(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"saveFolder\" val=\""
            + saveFolder.getFullPathName() + "\"/>\n</PROPERTIES>\n"));
    }

    // Keys go to the window that has the pointer's click: a click on the face's bare metal.
    void focus(const juce::String& window)
    {
        const auto size = windowSize(window);
        ASSERT_TRUE(clickIn(window, { size.x * 10 / 1200, size.y * 400 / 780 }));
    }

    // Ctrl+S until the SAVE menu shows (while the recording is still being closed it is empty).
    bool openSaveMenu()
    {
        for (int attempt = 0; attempt < 20; ++attempt)
        {
            xdotool({ "key", "ctrl+s" });
            if (! windowsNamed("^menu$", 1500).isEmpty())
                return true;
        }
        return false;
    }

    const juce::File saveFolder = scratch.file("saved");
};

TEST_F(ProgramOnDisplayAndSoundServer, RecordStopAndSaveAsWavFromTheKeysKeepsTheTonePlayed)
{
    const auto toneFile = scratch.file("tone.wav");
    writeStereoTone(toneFile, 30.0);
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
    ASSERT_TRUE(xdotool({ "key", "Down", "Return" }));
    const auto choosers = windowsNamed("^Save the take$", 20000);
    ASSERT_EQ(choosers.size(), 1) << "no file chooser appeared";
    // The chooser opens in the save folder with the take's name: the user presses Save.
    ASSERT_TRUE(clickIn(choosers[0], { windowSize(choosers[0]).x / 2, 8 }));
    ASSERT_TRUE(xdotool({ "key", "Return" }));

    // The saved take is no longer marked unsaved in the title.
    ASSERT_EQ(mainWindows(30000, "Take [0-9. -]*").size(), 1) << windowTitle(window);
    const auto saved = saveFolder.findChildFiles(juce::File::findFiles, false, "*.wav");
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(windowTitle(window), "Wendloft by Pellinforth - " + saved[0].getFileNameWithoutExtension());

    const auto [left, rate] = readLeft(saved[0]);
    ASSERT_GT(rate, 0.0);
    ASSERT_GT(left.size(), static_cast<size_t>(2.0 * rate)) << "the take is shorter than the time recorded";
    const auto end = left.size();
    const auto from = end - static_cast<size_t>(rate);
    EXPECT_NEAR(toneFrequency(left, from, end, rate), toneHz, 2.0);
    EXPECT_NEAR(toneLevel(left, from, end, toneHz, rate), toneAmplitude, toneAmplitude * 0.15);
}
} // namespace
} // namespace wendloft::test
