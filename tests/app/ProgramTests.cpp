// The real wendloft program, run as a process: the headless modes without any display, the
// window on the tests' Xvfb screen, and a later start handing its file to the open window.
#include "ProgramTestSupport.h"
#include "app/WindowFit.h"
#include "ui/look/ColourFiles.h"
#include "ui/look/SkinList.h"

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
    EXPECT_EQ(settledWindowSize(fittedWindowSize()), fittedWindowSize());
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
