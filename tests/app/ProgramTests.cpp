// The real wendloft program, run as a process: the headless modes without any display, the
// window on the tests' Xvfb screen, and a later start handing its file to the open window.
#include "app/WindowFit.h"
#include "support/ChildProgram.h"
#include "support/Processes.h"
#include "support/ScratchFolder.h"
#include "support/TestServices.h"
#include "support/ToneFrequency.h"
#include "ui/look/ColourFiles.h"
#include "ui/look/SkinList.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_data_structures/juce_data_structures.h>

#include <sys/stat.h>

namespace wendloft
{
namespace
{
const char* const program = WENDLOFT_PROGRAM;

// Sets (or, with nullptr, removes) an environment variable for the test, and puts it back after.
class ScopedVariable
{
public:
    ScopedVariable(const char* variable, const char* value) : name(variable)
    {
        if (const char* old = std::getenv(name))
            previous = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedVariable()
    {
        if (previous)
            setenv(name, previous->c_str(), 1);
        else
            unsetenv(name);
    }

private:
    const char* name;
    std::optional<std::string> previous;
};

class ProgramTest : public testing::Test
{
protected:
    ProgramTest()
    {
        EXPECT_TRUE(runtime.createDirectory());
        chmod(runtime.getFullPathName().toRawUTF8(), 0700);
    }

    test::ProcessResult run(juce::StringArray arguments)
    {
        arguments.insert(0, program);
        return test::runProcess(arguments, 120000);
    }

    // What the program said, without the version line and assertion notes of JUCE's debug build.
    static juce::String said(const test::ProcessResult& result)
    {
        juce::StringArray lines;
        lines.addLines(result.output);
        lines.removeEmptyStrings();
        juce::StringArray own;
        for (const auto& line : lines)
            if (! line.startsWith("JUCE "))
                own.add(line);
        return own.joinIntoString("\n");
    }

    test::ScratchFolder scratch;
    const juce::File runtime = scratch.file("runtime");
    // No display, and a runtime folder of the test's own: nothing can reach a real session.
    ScopedVariable noDisplay{ "DISPLAY", nullptr };
    ScopedVariable noWayland{ "WAYLAND_DISPLAY", nullptr };
    ScopedVariable privateRuntime{ "XDG_RUNTIME_DIR", runtime.getFullPathName().toRawUTF8() };
};

TEST_F(ProgramTest, WriteSkinWritesTheChosenBuiltInSkinWithoutADisplay)
{
    struct Case
    {
        const char* skin;
        int expectedIndex;
    };
    for (const auto& c : { Case{ "3", 3 }, Case{ "99", 9 }, Case{ "-3", 0 }, Case{ nullptr, 0 } })
    {
        const auto file = scratch.file("out.tapecolors");
        juce::StringArray arguments{ "--write-skin", file.getFullPathName() };
        if (c.skin != nullptr)
            arguments.addArray({ "--skin", c.skin });
        const auto result = run(arguments);
        EXPECT_EQ(result.exitCode, 0) << result.output;
        EXPECT_EQ(file.loadFileAsString(), ui::skinToJson(ui::getSkin(c.expectedIndex))) << (c.skin ? c.skin : "none");
        ui::Skin read;
        ASSERT_TRUE(ui::readSkinFile(file, read));
        EXPECT_EQ(read.name, ui::getSkin(c.expectedIndex).name);
        EXPECT_TRUE(file.deleteFile());
    }
}

TEST_F(ProgramTest, HeadlessFailuresExitWithOneAndOneSentence)
{
    ASSERT_TRUE(scratch.file("plain").replaceWithText("x"));
    const std::vector<std::pair<juce::StringArray, const char*>> cases{
        { { "--write-skin", scratch.file("plain/x.tapecolors").getFullPathName() }, "could not be written" },
        { { "--snapshot", scratch.file("s.png").getFullPathName(), "--scale", "1000" }, "scale" },
        { { "--icon", scratch.file("i.png").getFullPathName(), "--size", "5000" }, "4096" },
    };
    for (const auto& [arguments, mentions] : cases)
    {
        const auto result = run(arguments);
        EXPECT_EQ(result.exitCode, 1) << arguments.joinIntoString(" ");
        const auto sentence = said(result);
        EXPECT_TRUE(sentence.contains(mentions)) << sentence;
        EXPECT_FALSE(sentence.containsChar('\n')) << sentence;
    }
    EXPECT_FALSE(scratch.file("s.png").exists());
    EXPECT_FALSE(scratch.file("i.png").exists());
}

TEST_F(ProgramTest, OneHeadlessModeRunsInTheirOrder)
{
    const auto skinFile = scratch.file("x.tapecolors");
    const auto icon = scratch.file("i.png");
    // The snapshot comes first: no colour file, no icon.
    run({ "--write-skin", skinFile.getFullPathName(), "--snapshot", scratch.file("s.png").getFullPathName(), "--icon",
          icon.getFullPathName() });
    EXPECT_FALSE(skinFile.exists());
    EXPECT_FALSE(icon.exists());
    // Then the colour file: no icon.
    EXPECT_EQ(run({ "--icon", icon.getFullPathName(), "--write-skin", skinFile.getFullPathName() }).exitCode, 0);
    EXPECT_TRUE(skinFile.existsAsFile());
    EXPECT_FALSE(icon.exists());
}

TEST_F(ProgramTest, RunScriptWithoutADisplaySaysSoAndNamesSnapshot)
{
    const auto script = juce::File(WENDLOFT_TEST_DATA_DIR).getChildFile("../../scripts/run");
    const auto result = test::runProcess({ "bash", script.getFullPathName() }, 60000);
    EXPECT_NE(result.exitCode, 0);
    const auto sentence = said(result);
    EXPECT_TRUE(sentence.contains("--snapshot")) << sentence;
    EXPECT_FALSE(sentence.containsChar('\n')) << sentence;
}

// The program's window on the tests' X display.
// Half a second of a quiet tone as a 16-bit WAV file.
void writeToneWav(const juce::File& file)
{
    juce::AudioBuffer<float> tone(1, 24000);
    for (int i = 0; i < tone.getNumSamples(); ++i)
        tone.setSample(0, i, 0.1f * std::sin(0.06f * static_cast<float>(i)));
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(new juce::FileOutputStream(file), 48000.0, 1, 16, {}, 0));
    ASSERT_NE(writer, nullptr);
    ASSERT_TRUE(writer->writeFromAudioSampleBuffer(tone, 0, tone.getNumSamples()));
}

class ProgramOnTestDisplay : public ProgramTest
{
protected:
    void SetUp() override
    {
        if (test::testDisplay().empty())
            FAIL() << test::missingService("WENDLOFT_TEST_DISPLAY", "The test display");
    }

    // xdotool's ids of visible windows whose title is the main window's (with the take's name
    // when one is given), waiting up to waitMs for one to appear.
    juce::StringArray mainWindows(int waitMs, const juce::String& takeName = {})
    {
        const auto title = takeName.isEmpty() ? juce::String("^Wendloft by Pellinforth$")
                                              : "^Wendloft by Pellinforth - " + takeName + "$";
        test::ProcessResult result;
        for (int waited = 0; waited <= waitMs; waited += 250)
        {
            result = test::runProcess({ "xdotool", "search", "--onlyvisible", "--name", title }, 10000, false);
            if (result.exitCode == 0 && result.output.trim().isNotEmpty())
                break;
            juce::Thread::sleep(250);
        }
        juce::StringArray ids;
        ids.addTokens(result.output, "\n", "");
        ids.removeEmptyStrings();
        return ids;
    }

    // The size of the main window once it has settled (asked again while it differs).
    juce::Point<int> settledWindowSize(juce::Point<int> expected)
    {
        juce::Point<int> size { -1, -1 };
        for (int waited = 0; waited < 20000; waited += 250)
        {
            const auto windows = mainWindows(0);
            if (windows.size() == 1)
                size = windowSize(windows[0]);
            if (size == expected)
                break;
            juce::Thread::sleep(250);
        }
        return size;
    }

    juce::Point<int> windowSize(const juce::String& id)
    {
        const auto result = test::runProcess({ "xdotool", "getwindowgeometry", "--shell", id });
        juce::StringArray lines;
        lines.addLines(result.output);
        const auto valueOf = [&](const char* key) {
            for (const auto& line : lines)
                if (line.startsWith(juce::String(key) + "="))
                    return line.fromFirstOccurrenceOf("=", false, false).getIntValue();
            return -1;
        };
        return { valueOf("WIDTH"), valueOf("HEIGHT") };
    }

    ScopedVariable display{ "DISPLAY", test::testDisplay().c_str() };
    const std::string settings = scratch.file("test.settings").getFullPathName().toStdString();
};

TEST_F(ProgramOnTestDisplay, WindowOpensAtTheSizeTheFitRuleGivesForTheScreen)
{
    test::ChildProgram wendloft({ program, "--settings", settings });
    ASSERT_TRUE(wendloft.started());
    const auto windows = mainWindows(60000);
    ASSERT_EQ(windows.size(), 1) << "no main window appeared";
    // The test display is a 1280 x 800 screen with no panels: all of it is usable.
    const auto expected = fitWindowSize({}, { 1200, 780 }, { 1200, 780 }, true, juce::Rectangle<int>(0, 0, 1280, 800));
    EXPECT_EQ(settledWindowSize(expected), expected);
}

TEST_F(ProgramOnTestDisplay, TheFirstExistingFileNamedOpensInTheWindow)
{
    writeToneWav(scratch.file("first.wav"));
    writeToneWav(scratch.file("second.wav"));
    test::ChildProgram wendloft({ program, "--settings", settings, scratch.file("missing.wav").getFullPathName().toStdString(),
                                  scratch.file("first.wav").getFullPathName().toStdString(),
                                  scratch.file("second.wav").getFullPathName().toStdString() });
    ASSERT_TRUE(wendloft.started());
    EXPECT_EQ(mainWindows(60000, "first").size(), 1);
}

TEST_F(ProgramOnTestDisplay, ALaterStartHandsItsFileToTheOpenWindowAndExits)
{
    const auto song = scratch.file("song one.wav");
    writeToneWav(song);
    test::ChildProgram first({ program, "--settings", settings });
    ASSERT_TRUE(first.started());
    ASSERT_EQ(mainWindows(60000).size(), 1);
    ASSERT_TRUE(runtime.getChildFile("wendloft.socket").exists());
    struct stat info {};
    ASSERT_EQ(stat(runtime.getChildFile("wendloft.socket").getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const auto second = run({ "--settings", settings.c_str(), song.getFullPathName() });
    EXPECT_EQ(second.exitCode, 0) << second.output;
    // The open window loaded it, and no second window opened.
    EXPECT_EQ(mainWindows(30000, "song one").size(), 1);
    EXPECT_EQ(mainWindows(0).size(), 0);
}
} // namespace
} // namespace wendloft

namespace wendloft
{
namespace
{
// The advanced view end to end, on the test display and the test sound server: the program
// switched from SIMPLE to ADVANCED, track 2 armed and recorded onto while another program
// plays a tone, track 2 panned right on its channel strip, and the mix saved as WAV.
class AdvancedProgramOnTestDisplayAndSoundServer : public ProgramOnTestDisplay
{
protected:
    static constexpr double toneHz = 880.0;

    void SetUp() override
    {
        ProgramOnTestDisplay::SetUp();
        const char* server = std::getenv("PULSE_SERVER");
        if (server == nullptr || *server == 0)
            FAIL() << test::missingService("PULSE_SERVER", "The test sound server");
    }

    // The settings the program starts with: mixes are saved into the scratch folder.
    void writeSettings()
    {
        ASSERT_TRUE(saveFolder.createDirectory());
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        juce::PropertiesFile file(juce::File(settings), options);
        file.setValue("saveFolder", saveFolder.getFullPathName());
        ASSERT_TRUE(file.save());
    }

    // A point of the deck's design (width x height units) in the window's own pixels: the desk
    // scales the deck uniformly and centres it.
    juce::Point<int> inWindow(juce::Point<int> design, juce::Point<int> designSize)
    {
        const auto size = windowSize(window);
        const double s = std::min(size.x / (double) designSize.x, size.y / (double) designSize.y);
        return { (int) ((size.x - designSize.x * s) / 2.0 + design.x * s),
                 (int) ((size.y - designSize.y * s) / 2.0 + design.y * s) };
    }

    void xdotool(juce::StringArray arguments)
    {
        arguments.insert(0, "xdotool");
        const auto result = test::runProcess(arguments, 10000, false);
        EXPECT_EQ(result.exitCode, 0) << arguments.joinIntoString(" ") << ": " << result.output;
    }

    void clickAt(juce::Point<int> design, juce::Point<int> designSize)
    {
        const auto p = inWindow(design, designSize);
        xdotool({ "mousemove", "--window", window, juce::String(p.x), juce::String(p.y), "click", "1" });
        juce::Thread::sleep(700);
    }

    // A knob dragged upwards from its centre by `pixels` screen pixels, in small steps.
    void dragUp(juce::Point<int> design, int pixels)
    {
        const auto p = inWindow(design, advancedSize);
        xdotool({ "mousemove", "--window", window, juce::String(p.x), juce::String(p.y), "mousedown", "1" });
        for (int moved = 0; moved < pixels; moved += 10)
        {
            xdotool({ "mousemove_relative", "--", "0", "-10" });
            juce::Thread::sleep(40);
        }
        xdotool({ "mouseup", "1" });
        juce::Thread::sleep(700);
    }

    void key(const char* keys)
    {
        xdotool({ "key", keys });
        juce::Thread::sleep(500);
    }

    // Whether a window with this exact title shows up within waitMs.
    bool windowNamed(const juce::String& title, int waitMs)
    {
        for (int waited = 0; waited <= waitMs; waited += 250)
        {
            const auto result = test::runProcess({ "xdotool", "search", "--onlyvisible", "--name", "^" + title + "$" },
                                                 10000, false);
            if (result.exitCode == 0 && result.output.trim().isNotEmpty())
                return true;
            juce::Thread::sleep(250);
        }
        return false;
    }

    // The saved mix once the saving job has written the whole file.
    std::unique_ptr<juce::AudioFormatReader> savedMix(int waitMs)
    {
        juce::WavAudioFormat wav;
        for (int waited = 0; waited <= waitMs; waited += 250)
        {
            const auto files = saveFolder.findChildFiles(juce::File::findFiles, false, "*.wav");
            if (files.size() == 1)
                if (auto stream = files[0].createInputStream())
                    if (std::unique_ptr<juce::AudioFormatReader> reader { wav.createReaderFor(stream.release(), true) };
                        reader != nullptr && reader->lengthInSamples > 0)
                        return reader;
            juce::Thread::sleep(250);
        }
        return nullptr;
    }

    const juce::File saveFolder = scratch.file("mixes");
    const juce::Point<int> simpleSize { 1200, 780 }, advancedSize { 1500, 846 };
    juce::String window;
};

TEST_F(AdvancedProgramOnTestDisplayAndSoundServer, TrackTwoRecordsAToneThatTheMixCarriesOnTheRightWhenPannedRight)
{
    writeSettings();
    test::ChildProgram wendloft({ program, "--settings", settings });
    ASSERT_TRUE(wendloft.started());
    const auto windows = mainWindows(60000);
    ASSERT_EQ(windows.size(), 1) << "no main window appeared";
    window = windows[0];
    const auto fitted = fitWindowSize({}, simpleSize, simpleSize, true, juce::Rectangle<int>(0, 0, 1280, 800));
    ASSERT_EQ(settledWindowSize(fitted), fitted);
    juce::Thread::sleep(1000);

    // ADVANCED on the view switch: the window takes the advanced deck's proportions.
    clickAt({ 535, 37 }, simpleSize);
    juce::Point<int> size;
    for (int waited = 0; waited < 20000; waited += 250)
    {
        size = windowSize(window);
        if (std::abs(size.x / (double) size.y - 1500.0 / 846.0) < 0.02)
            break;
        juce::Thread::sleep(250);
    }
    ASSERT_NEAR(size.x / (double) size.y, 1500.0 / 846.0, 0.02) << size.x << " x " << size.y;

    // R on track 2's header arms it; REC (the R key) records onto it while a tone plays.
    clickAt({ 40 + 6 + 10 + 13, 290 + 28 + 92 + 46 + 11 }, advancedSize);
    const auto tone = scratch.file("tone.wav");
    ASSERT_TRUE(test::runProcess({ "sox", "-n", "-r", "48000", "-c", "2", tone.getFullPathName(), "synth", "8", "sine",
                                   juce::String(toneHz), "vol", "0.5" })
                    .exitCode
                == 0);
    test::ChildProgram player({ "paplay", tone.getFullPathName().toStdString() });
    ASSERT_TRUE(player.started());
    juce::Thread::sleep(1000);
    key("r");
    juce::Thread::sleep(3000);
    key("Escape"); // no selection: STOP
    ASSERT_EQ(mainWindows(20000, "New tape \\*").size(), 1) << "the recording did not finish";
    player.end(SIGTERM);

    // Track 2 selected by a click on its header; its strip's PAN turned fully right.
    clickAt({ 40 + 6 + 150, 290 + 28 + 92 + 80 }, advancedSize);
    dragUp({ 1100 + 45, 70 + 476 }, 200);
    clickAt({ 960, 284 }, advancedSize); // the bare deck face: the deck takes the keys again

    // SAVE (Ctrl+S) > The mix, as > WAV 24-bit, saved under the name the chooser offers.
    key("ctrl+s");
    key("Down");
    key("Right");
    key("Return");
    ASSERT_TRUE(windowNamed("Save the mix", 20000)) << "no file chooser opened";
    key("Return");
    const auto reader = savedMix(60000);
    ASSERT_NE(reader, nullptr) << "no mix was saved";
    ASSERT_EQ(reader->numChannels, 2u);

    const int frames = (int) reader->lengthInSamples;
    juce::AudioBuffer<float> mix(2, frames);
    ASSERT_TRUE(reader->read(&mix, 0, frames, 0, true, true));
    const auto channel = [&](int c) { return std::vector<float>(mix.getReadPointer(c), mix.getReadPointer(c) + frames); };
    const auto left = channel(0), right = channel(1);
    const double rate = reader->sampleRate;
    const double rightLevel = test::toneLevel(right, 0, left.size(), toneHz, rate);
    const double leftLevel = test::toneLevel(left, 0, left.size(), toneHz, rate);
    EXPECT_GT(rightLevel, 0.02) << "the tone is missing from the mix";
    EXPECT_LT(leftLevel, rightLevel * 0.1) << "left " << leftLevel << ", right " << rightLevel;
}
} // namespace
} // namespace wendloft
