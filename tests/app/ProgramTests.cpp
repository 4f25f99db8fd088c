// The real wendloft program, run as a process: the headless modes without any display, the
// window on the tests' Xvfb screen, and a later start handing its file to the open window.
#include "app/WindowFit.h"
#include "support/ChildProgram.h"
#include "support/Processes.h"
#include "support/ScratchFolder.h"
#include "support/TestServices.h"
#include "ui/look/ColourFiles.h"
#include "ui/look/SkinList.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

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

    // Clicks a point of a window, in the window's own pixels.
    static void clickAt(const juce::String& window, juce::Point<int> at)
    {
        test::runProcess({ "xdotool", "mousemove", "--window", window, juce::String(at.x), juce::String(at.y), "click",
                           "1" });
    }

    // Where a point of the simple deck's design (1200 x 780) lies in the main window, which
    // scales the deck to fit and centres it.
    juce::Point<int> onDeck(const juce::String& window, juce::Point<int> design)
    {
        const auto size = windowSize(window);
        const double scale = std::min(size.x / 1200.0, size.y / 780.0);
        return { (int) std::lround((size.x - 1200.0 * scale) / 2.0 + design.x * scale),
                 (int) std::lround((size.y - 780.0 * scale) / 2.0 + design.y * scale) };
    }

    // The program's visible windows other than `mainWindow` (a call-out panel), waiting up to
    // waitMs for one to appear.
    juce::StringArray otherWindows(const juce::String& mainWindow, int waitMs)
    {
        juce::StringArray others;
        for (int waited = 0; waited <= waitMs; waited += 250)
        {
            const auto result = test::runProcess({ "xdotool", "search", "--onlyvisible", "--class", "^Wendloft$" },
                                                 10000, false);
            others.clear();
            others.addTokens(result.output, "\n", "");
            others.removeEmptyStrings();
            others.removeString(mainWindow);
            if (! others.isEmpty())
                break;
            juce::Thread::sleep(250);
        }
        return others;
    }

    // Whether the program's windows other than `mainWindow` are gone within waitMs.
    bool otherWindowsGone(const juce::String& mainWindow, int waitMs)
    {
        for (int waited = 0; waited <= waitMs; waited += 250)
        {
            if (otherWindows(mainWindow, 0).isEmpty())
                return true;
            juce::Thread::sleep(250);
        }
        return false;
    }

    // Clicks a point of a panel (in its design units) shown in a call-out window, whose border
    // is the same on every side.
    void clickOnPanel(const juce::String& callOut, juce::Point<int> panelSize, juce::Point<int> at)
    {
        const auto size = windowSize(callOut);
        const int border = (size.x - panelSize.x) / 2;
        clickAt(callOut, { border + at.x, border + at.y });
    }

    // The settings file's text once it holds `wanted` (the program writes it a few seconds
    // after a change), or its last text.
    juce::String settingsHolding(const juce::String& wanted)
    {
        juce::String text;
        for (int waited = 0; waited < 20000; waited += 250)
        {
            text = juce::File(settings).loadFileAsString();
            if (text.contains(wanted))
                break;
            juce::Thread::sleep(250);
        }
        return text;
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

TEST_F(ProgramOnTestDisplay, TheTimerAndCleanUpKeysOpenPanelsThatSetTheTimerAndCleanTheTake)
{
    const auto song = scratch.file("tone.wav");
    writeToneWav(song);
    test::ChildProgram wendloft({ program, "--settings", settings, song.getFullPathName().toStdString() });
    ASSERT_TRUE(wendloft.started());
    const auto windows = mainWindows(60000, "tone");
    ASSERT_EQ(windows.size(), 1) << "no main window appeared";
    const auto window = windows[0];
    settledWindowSize(fitWindowSize({}, { 1200, 780 }, { 1200, 780 }, true, juce::Rectangle<int>(0, 0, 1280, 800)));

    // TIMER opens the timer panel; SET THE TIMER sets its first-opening choices and closes it.
    clickAt(window, onDeck(window, { 1031, 626 }));
    auto panels = otherWindows(window, 10000);
    ASSERT_EQ(panels.size(), 1) << "the timer panel did not open";
    clickOnPanel(panels[0], { 420, 236 }, { 175, 182 });
    EXPECT_TRUE(otherWindowsGone(window, 10000)) << "the timer panel stayed open";
    const auto timerSettings = settingsHolding("timerForValue");
    EXPECT_TRUE(timerSettings.contains("name=\"timerStartAt\" val=\"21:00\"")) << timerSettings;
    EXPECT_TRUE(timerSettings.contains("name=\"timerForValue\" val=\"1:00\"")) << timerSettings;

    // CLEAN UP opens the clean-up panel; 50 HZ is remembered and CLEAN UP THE TAKE puts a
    // cleaned take in place: the title marks the take as changed.
    clickAt(window, onDeck(window, { 952, 626 }));
    panels = otherWindows(window, 10000);
    ASSERT_EQ(panels.size(), 1) << "the clean-up panel did not open";
    clickOnPanel(panels[0], { 440, 300 }, { 307, 64 });
    clickOnPanel(panels[0], { 440, 300 }, { 267, 238 });
    EXPECT_EQ(mainWindows(30000, "tone \\*").size(), 1) << "the take was not cleaned";
    EXPECT_TRUE(otherWindowsGone(window, 10000)) << "the clean-up panel stayed open";
    const auto cleanSettings = settingsHolding("cleanHum");
    EXPECT_TRUE(cleanSettings.contains("name=\"cleanHum\" val=\"2\"")) << cleanSettings;
}
} // namespace
} // namespace wendloft
