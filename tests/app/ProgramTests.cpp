// The real wendloft program, run as a process: the headless modes without any display, the
// window on the tests' Xvfb screen, and later starts handing their files to the open window.
#include "ProgramTestSupport.h"
#include "app/WindowFit.h"
#include "support/MediaTools.h"
#include "ui/look/ColourFiles.h"
#include "ui/look/SkinList.h"

#include <juce_data_structures/juce_data_structures.h>

#include <csignal>
#include <sys/stat.h>

namespace wendloft
{
namespace
{
using namespace test;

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

TEST_F(ProgramOnTestDisplay, WindowOpensAtTheSizeTheFitRuleGivesForTheScreen)
{
    test::ChildProgram wendloft({ program, "--settings", settings });
    ASSERT_TRUE(wendloft.started());
    const auto windows = mainWindows(60000);
    ASSERT_EQ(windows.size(), 1) << "no main window appeared";
    EXPECT_EQ(settledWindowSize(windows[0], fittedWindowSize()), fittedWindowSize());
}

TEST_F(ProgramOnTestDisplay, AStartAndAQuitPrintNothing)
{
    const auto errors = scratch.file("standard error.txt");
    test::ChildProgram wendloft({ program, "--settings", settings }, errors.getFullPathName().toStdString());
    ASSERT_TRUE(wendloft.started());
    // The deck lists the inputs when it shows, which opens every ALSA device the system names
    // (JACK's too, with no JACK server running here).
    ASSERT_EQ(mainWindows(60000).size(), 1) << "no main window appeared";
    wendloft.end(SIGINT); // Ctrl+C in the terminal: the program quits as from its window
    // Nothing either from the X server: the test display has no window manager, so no atom of
    // one exists until a program names it.
    EXPECT_EQ(said({ 0, errors.loadFileAsString() }), "");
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

TEST_F(ProgramOnTestDisplay, StartsAtOnceWithAFileEachEndInOneWindowThatTookEveryFile)
{
    constexpr int starts = 8;
    std::vector<std::unique_ptr<test::ChildProgram>> programs;
    for (int i = 0; i < starts; ++i)
    {
        const auto take = scratch.file("take " + juce::String(i) + ".wav");
        writeToneWav(take);
        programs.push_back(std::make_unique<test::ChildProgram>(
            std::vector<std::string>{ program, "--settings", settings, take.getFullPathName().toStdString() }));
        ASSERT_TRUE(programs.back()->started());
    }
    // Every start but the one that opened the window ends by itself, once the window took its
    // file: it ends with 0 only then.
    std::vector<int> exitCodes;
    for (int waited = 0; waited < 120000 && (int) exitCodes.size() < starts - 1; waited += 100)
    {
        for (auto& start : programs)
            if (int code = -1; start->started() && start->ended(code))
                exitCodes.push_back(code);
        juce::Thread::sleep(100);
    }
    EXPECT_EQ(exitCodes, std::vector<int>(starts - 1, 0)) << "starts that opened a window of their own or failed";
    const auto stillRunning = [](const auto& start) { return start->started(); };
    EXPECT_EQ(std::count_if(programs.begin(), programs.end(), stillRunning), 1);
    // The one window, with the take it opened.
    EXPECT_EQ(mainWindows(60000, "take [0-9]").size(), 1);
    EXPECT_EQ(mainWindows(0).size(), 0);
}

TEST_F(ProgramOnTestDisplay, AStartTheWindowAnswersTooLateOpensItsFileAloneAndTheWindowNeverDoes)
{
    const auto lateTake = scratch.file("late take.wav");
    const auto nextTake = scratch.file("next take.wav");
    writeToneWav(lateTake);
    writeToneWav(nextTake);
    test::ChildProgram window({ program, "--settings", settings });
    ASSERT_TRUE(window.started());
    ASSERT_EQ(mainWindows(60000).size(), 1);

    // A window held still (stopped in a debugger, say) answers no start.
    window.signal(SIGSTOP);
    test::ChildProgram late({ program, "--settings", scratch.file("late.settings").getFullPathName().toStdString(),
                              lateTake.getFullPathName().toStdString() });
    ASSERT_TRUE(late.started());
    // The start gets no answer in time and opens its file in a window of its own.
    ASSERT_EQ(mainWindows(60000, "late take").size(), 1);

    // A start that comes while the window is still held still is answered once it goes on.
    test::ChildProgram next({ program, "--settings", settings, nextTake.getFullPathName().toStdString() });
    ASSERT_TRUE(next.started());
    juce::Thread::sleep(1500); // it is waiting for its answer by now
    window.signal(SIGCONT);
    EXPECT_EQ(next.wait(), 0);

    // The window opened the next take, and never the late one, which is open already.
    EXPECT_EQ(mainWindows(60000, "next take").size(), 1);
    EXPECT_EQ(mainWindows(0, "late take").size(), 1);
}

TEST_F(ProgramOnTestDisplay, QaBatchConvertsTheNamedFileAndTheBatchWindowReportsIt)
{
    const auto source = scratch.file("batch source.wav");
    writeToneWav(source);
    juce::MemoryBlock sourceBytes;
    ASSERT_TRUE(source.loadFileAsData(sourceBytes));
    const auto converted = scratch.file("converted");
    {
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        juce::PropertiesFile file(juce::File(settings), options);
        file.setValue("batchFolder", converted.getFullPathName());
        ASSERT_TRUE(file.save());
    }
    test::ChildProgram wendloft({ program, "--settings", settings, "--qa-batch",
                                  source.getFullPathName().toStdString(), "--qa-batch-convert" });
    ASSERT_TRUE(wendloft.started());
    const auto batchWindows = windowsNamed("^Batch Convert - Wendloft$", 60000);
    ASSERT_FALSE(batchWindows.isEmpty()) << "no batch window appeared";
    const auto batchWindow = batchWindows[0];

    const auto output = converted.getChildFile("batch source.mp3");
    for (int waited = 0; waited < 60000 && ! output.existsAsFile(); waited += 250)
        juce::Thread::sleep(250);
    ASSERT_TRUE(output.existsAsFile());
    juce::MemoryBlock bytesAfter;
    ASSERT_TRUE(source.loadFileAsData(bytesAfter));
    EXPECT_TRUE(bytesAfter == sourceBytes);
    const auto decoded = test::decodeWithFfmpeg(output, 1);
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_GT(decoded[0].size(), 20000u);

    // Its summary: the overall bar filled in the skin's wave colour from end to end, beside
    // the OPEN OUTPUT FOLDER key (the bar's middle lies 52 px above the panel's bottom edge and
    // it ends 16 px before the key).
    const auto bounds = juce::Rectangle<int>(windowPosition(batchWindow), windowPosition(batchWindow) + windowSize(batchWindow));
    const auto wave = ui::getSkin(0).wave;
    bool reported = false;
    juce::Image picture;
    for (int waited = 0; waited < 20000 && ! reported; waited += 500)
    {
        picture = grabScreen(bounds, scratch.file("batch.png"));
        if (picture.isValid())
        {
            const int y = picture.getHeight() - 52;
            const int barEnd = picture.getWidth() - 16 - 318 - 16;
            const auto isWave = [&](juce::Colour c) {
                return std::abs(c.getRed() - wave.getRed()) <= 12 && std::abs(c.getGreen() - wave.getGreen()) <= 12
                       && std::abs(c.getBlue() - wave.getBlue()) <= 12;
            };
            reported = isWave(picture.getPixelAt(40, y)) && isWave(picture.getPixelAt(barEnd - 8, y));
        }
        if (! reported)
            juce::Thread::sleep(500);
    }
    EXPECT_TRUE(reported) << "the batch window shows no finished conversion";
}
} // namespace
} // namespace wendloft
