// The real program on the test display with the test sound server: recording while another
// program plays a tone (R records, Escape stops, Ctrl+S opens the SAVE menu, and the file
// chooser is answered as a user would; the saved file must hold the tone), the system-wide REC
// key while another window has the focus, and the quiet playback check of --qa-play.
#include "ProgramTestSupport.h"
#include "support/ToneFrequency.h"
#include "ui/panels/DemoTake.h"

#include <algorithm>
#include <cmath>

namespace wendloft::test
{
namespace
{
constexpr double playedToneHz = 440.0;
constexpr float playedToneAmplitude = 0.5f;

void writeStereoTone(const juce::File& file, double seconds)
{
    const int frames = static_cast<int>(seconds * 48000.0);
    juce::AudioBuffer<float> tone(2, frames);
    for (int i = 0; i < frames; ++i)
    {
        const auto v = playedToneAmplitude * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * playedToneHz * i / 48000.0));
        tone.setSample(0, i, v);
        tone.setSample(1, i, v);
    }
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(new juce::FileOutputStream(file), 48000.0, 2, 24, {}, 0));
    ASSERT_NE(writer, nullptr);
    ASSERT_TRUE(writer->writeFromAudioSampleBuffer(tone, 0, frames));
}


double rms(const float* samples, size_t count)
{
    double sum = 0.0;
    for (size_t i = 0; i < count; ++i)
        sum += (double) samples[i] * samples[i];
    return count > 0 ? std::sqrt(sum / (double) count) : 0.0;
}

// The 10 ms blocks of a recording that are not silent, one after another.
std::vector<float> audibleParts(const std::vector<float>& samples)
{
    constexpr size_t block = 480;
    std::vector<float> audible;
    for (size_t at = 0; at + block <= samples.size(); at += block)
    {
        const auto from = samples.begin() + (std::ptrdiff_t) at;
        if (std::any_of(from, from + block, [](float x) { return std::abs(x) > 1.0e-6f; }))
            audible.insert(audible.end(), from, from + block);
    }
    return audible;
}

// What the test sound server's output carries for a few seconds, read from its monitor.
std::vector<float> listenToTheOutput(const juce::File& file, int seconds)
{
    const char* sink = std::getenv("WENDLOFT_TEST_PULSE_SINK");
    const auto monitor = juce::String(sink != nullptr ? sink : "wendloft_test") + ".monitor";
    runProcess({ "timeout", "-s", "INT", juce::String(seconds), "parecord", "--device=" + monitor, "--file-format=wav",
                 "--format=float32le", file.getFullPathName() },
               (seconds + 10) * 1000);
    return readChannel(file, 0).first;
}

// The sound at the output, listened to a few seconds at a time until `wanted` samples of it
// were heard or `limitSeconds` passed: a player starved on a busy machine leaves long gaps.
std::vector<float> listenUntilHeard(const juce::File& file, size_t wanted, int limitSeconds)
{
    constexpr int chunkSeconds = 2;
    std::vector<float> heard;
    for (int listened = 0; listened < limitSeconds && heard.size() < wanted; listened += chunkSeconds)
    {
        const auto part = audibleParts(listenToTheOutput(file, chunkSeconds));
        heard.insert(heard.end(), part.begin(), part.end());
    }
    return heard;
}

TEST_F(ProgramOnDisplayAndSoundServer, RecordStopAndSaveAsWavFromTheKeysKeepsTheTonePlayed)
{
    const auto toneFile = scratch.file("tone.wav");
    // Long enough to outlast a slow start on a busy machine: the take's last second must hold it.
    writeStereoTone(toneFile, 120.0);
    ChildProgram wendloft({ program, "--settings", settings });
    ASSERT_TRUE(wendloft.started());
    const auto windows = mainWindows(60000);
    ASSERT_EQ(windows.size(), 1) << "no main window appeared";
    const auto window = windows[0];
    ASSERT_EQ(settledWindowSize(window, fittedWindowSize()), fittedWindowSize());
    ChildProgram player({ "paplay", toneFile.getFullPathName().toStdString() });
    ASSERT_TRUE(player.started());
    // Recording names the take: the title follows on the next refresh.
    ASSERT_TRUE(pressUntil(window, { "r" }, [&] { return mainWindows(8000, "Take .*").size() == 1; }))
        << windowTitle(window);
    juce::Thread::sleep(3000);
    // Escape stops; the first choice under the SAVE menu's heading is WAV 24-bit.
    const auto chooser = openChooser(window, { "Escape", "ctrl+s" }, { "Down", "Return" }, "Save the take");
    ASSERT_TRUE(chooser.isNotEmpty()) << "no file chooser appeared";
    // The chooser opens in the save folder with the take's name: the user presses Save.
    ASSERT_TRUE(saveUnderTheOfferedName(chooser)) << "the chooser never took the keyboard";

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
    EXPECT_NEAR(toneFrequency(left, from, end, rate), playedToneHz, 2.0);
    EXPECT_NEAR(toneLevel(left, from, end, playedToneHz, rate), playedToneAmplitude, playedToneAmplitude * 0.15);
}

// The system-wide REC key reaches Wendloft while another program's window has the keyboard.
TEST_F(ProgramOnDisplayAndSoundServer, TheRecHotKeyRecordsWhileAnotherWindowHasTheFocus)
{
    ChildProgram wendloft({ program, "--settings", settings });
    ASSERT_TRUE(wendloft.started());
    ASSERT_EQ(mainWindows(60000).size(), 1) << "no main window appeared";
    ChildProgram other({ "xmessage", "-geometry", "80x30+0+0", "another program" });
    ASSERT_TRUE(other.started());
    const auto others = windowsNamed("^xmessage$", 20000);
    ASSERT_EQ(others.size(), 1) << "the other program's window did not appear";
    ASSERT_TRUE(xdotool({ "windowfocus", "--sync", others[0] }));

    ASSERT_TRUE(xdotool({ "key", "ctrl+alt+shift+r" }));
    EXPECT_EQ(mainWindows(20000, "Take .*").size(), 1) << "the REC key started no recording";
}

// --qa-play plays the demo take 60 dB down: its level at the sound server's output is the
// demo's own level less 60 dB, give or take the swell of the music.
TEST_F(ProgramOnDisplayAndSoundServer, QaPlayPlaysTheDemoTakeSixtyDecibelsDown)
{
    ChildProgram wendloft({ program, "--settings", settings, "--qa-play" });
    ASSERT_TRUE(wendloft.started());
    ASSERT_EQ(mainWindows(60000, "Playback check \\(at -60 dB\\).*").size(), 1) << "no playback check appeared";
    // The output device may open a moment after the title shows, and a starved player leaves
    // gaps of silence: what counts is the sound where there is some, two seconds of it.
    const auto heard = listenUntilHeard(scratch.file("heard.wav"), 2 * 48000, 40);
    ASSERT_GT(heard.size(), 48000u) << "less than a second was heard";
    const auto demo = ui::makeDemoTake();
    std::vector<float> demoLeft((size_t) demo->sampleRate * 10);
    for (size_t i = 0; i < demoLeft.size(); ++i)
        demoLeft[i] = demo->getSample(0, (int64_t) i);
    const double heardDb = juce::Decibels::gainToDecibels(rms(heard.data(), heard.size()), -200.0);
    const double demoDb = juce::Decibels::gainToDecibels(rms(demoLeft.data(), demoLeft.size()), -200.0);
    EXPECT_NEAR(heardDb - demoDb, -60.0, 3.0) << "heard at " << heardDb << " dB, the demo is at " << demoDb << " dB";
}
} // namespace
} // namespace wendloft::test
