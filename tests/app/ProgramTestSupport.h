#pragma once

// The real wendloft program run as a process by the tests: without any display, and with its
// window on the tests' Xvfb screen, driven by xdotool.
#include "app/WindowFit.h"
#include "support/ChildProgram.h"
#include "support/Processes.h"
#include "support/ScratchFolder.h"
#include "support/TestServices.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace wendloft::test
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

// Half a second of a quiet tone as a 16-bit WAV file.
inline void writeToneWav(const juce::File& file)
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

// The program's window on the tests' X display.
class ProgramOnTestDisplay : public ProgramTest
{
protected:
    void SetUp() override
    {
        if (test::testDisplay().empty())
            FAIL() << test::missingService("WENDLOFT_TEST_DISPLAY", "The test display");
    }

    // xdotool's ids of visible windows whose title matches a regular expression, waiting up to
    // waitMs for one to appear.
    static juce::StringArray windowsNamed(const juce::String& title, int waitMs)
    {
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

    // The main window (with the take's name, a regular expression, when one is given).
    static juce::StringArray mainWindows(int waitMs, const juce::String& takeName = {})
    {
        return windowsNamed(takeName.isEmpty() ? juce::String("^Wendloft by Pellinforth$")
                                               : "^Wendloft by Pellinforth - " + takeName + "$",
                            waitMs);
    }

    static juce::String windowTitle(const juce::String& id)
    {
        return test::runProcess({ "xdotool", "getwindowname", id }, 10000, false).output.trim();
    }

    // Runs xdotool with the arguments; true when it succeeded.
    static bool xdotool(const juce::StringArray& arguments)
    {
        juce::StringArray all(arguments);
        all.insert(0, "xdotool");
        return test::runProcess(all, 10000).exitCode == 0;
    }

    // A click at a point of a window, in the window's own pixels.
    static bool clickIn(const juce::String& id, juce::Point<int> at)
    {
        const auto origin = windowPosition(id);
        // No --sync: it waits for ever when the pointer is already there.
        return xdotool({ "mousemove", juce::String(origin.x + at.x), juce::String(origin.y + at.y), "click", "1" });
    }

    static juce::Point<int> windowPosition(const juce::String& id) { return geometry(id, "X", "Y"); }
    static juce::Point<int> windowSize(const juce::String& id) { return geometry(id, "WIDTH", "HEIGHT"); }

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

    // The size the fit rule gives the main window on the test display, a 1280 x 800 screen with
    // no panels, once the window has settled at it.
    static juce::Point<int> fittedWindowSize()
    {
        return fitWindowSize({}, { 1200, 780 }, { 1200, 780 }, true, juce::Rectangle<int>(0, 0, 1280, 800));
    }

    static juce::Point<int> geometry(const juce::String& id, const char* first, const char* second)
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
        return { valueOf(first), valueOf(second) };
    }

    ScopedVariable display{ "DISPLAY", test::testDisplay().c_str() };
    const std::string settings = scratch.file("test.settings").getFullPathName().toStdString();
};

} // namespace wendloft::test
