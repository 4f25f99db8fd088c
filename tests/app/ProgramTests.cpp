// The real wendloft program, run as a process: the headless modes without any display, the
// window on the tests' Xvfb screen, and a later start handing its file to the open window.
#include "app/WindowFit.h"
#include "support/ChildProgram.h"
#include "support/LocalHttpServer.h"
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

// The automated about run: the panel opens at the badge and, with --qa-about-check, the check
// asks the update server (here one of the test's own) once; the check option alone does nothing.
class AboutProgramOnTestDisplay : public ProgramOnTestDisplay
{
protected:
    AboutProgramOnTestDisplay()
    {
        test::LocalHttpServer::Reply reply;
        reply.body = R"({"version": "1.4.15"})";
        server.setReply(reply);
    }

    bool requestArrives(int waitMs)
    {
        for (int waited = 0; waited < waitMs && server.requestCount() == 0; waited += 100)
            juce::Thread::sleep(100);
        return server.requestCount() > 0;
    }

    test::LocalHttpServer server;
    ScopedVariable updateUrl{ "WENDLOFT_TEST_UPDATE_URL", server.url().c_str() };
};

TEST_F(AboutProgramOnTestDisplay, QaAboutWithTheCheckAsksTheUpdateServerOnce)
{
    test::ChildProgram wendloft({ program, "--settings", settings, "--qa-about", "--qa-about-check" });
    ASSERT_TRUE(wendloft.started());
    ASSERT_EQ(mainWindows(60000).size(), 1);
    ASSERT_TRUE(requestArrives(30000)) << "the update check never asked";
    // The call-out stands beside the main window.
    const auto windows = test::runProcess({ "xdotool", "search", "--onlyvisible", "--class", "^Wendloft$" }, 10000, false);
    juce::StringArray ids;
    ids.addTokens(windows.output, "\n", "");
    ids.removeEmptyStrings();
    EXPECT_EQ(ids.size(), 2) << windows.output;
    const juce::String request = server.lastRequest();
    EXPECT_TRUE(request.startsWith("GET /api/wendloft/latest HTTP/1.1")) << request;
    EXPECT_TRUE(request.contains("\r\nUser-Agent: Wendloft/1.4.15\r\n")) << request;
    juce::Thread::sleep(1000);
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(AboutProgramOnTestDisplay, TheCheckOptionAloneAsksNothing)
{
    for (const char* options : { "--qa-about-check", "--qa-about" })
    {
        SCOPED_TRACE(options);
        test::ChildProgram wendloft({ program, "--settings", settings, options });
        ASSERT_TRUE(wendloft.started());
        ASSERT_EQ(mainWindows(60000).size(), 1);
        // Well past the 1500 ms and 800 ms the automated about run waits.
        EXPECT_FALSE(requestArrives(5000));
    }
}
} // namespace
} // namespace wendloft
