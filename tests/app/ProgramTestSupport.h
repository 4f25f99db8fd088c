#pragma once

// The real wendloft program run as a process by the tests: without any display, and with its
// window on the tests' Xvfb screen, driven by xdotool.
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
#include <utility>
#include <vector>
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
        return xdotool({ "mousemove", "--sync", juce::String(origin.x + at.x), juce::String(origin.y + at.y), "click", "1" });
    }

    static juce::Point<int> windowPosition(const juce::String& id) { return geometry(id, "X", "Y"); }
    static juce::Point<int> windowSize(const juce::String& id) { return geometry(id, "WIDTH", "HEIGHT"); }

    // The window's size once it has stayed the same for a second (at most 20 s).
    static juce::Point<int> steadySize(const juce::String& id)
    {
        auto size = windowSize(id);
        for (int waited = 0, steady = 0; waited < 20000 && steady < 1000; waited += 250)
        {
            juce::Thread::sleep(250);
            const auto now = windowSize(id);
            steady = now == size ? steady + 250 : 0;
            size = now;
        }
        return size;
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

// A stereo sine of `hz` at `amplitude` as a 24-bit WAV file at 48 kHz.
inline void writeStereoTone(const juce::File& file, double seconds, double hz, float amplitude)
{
    const int frames = static_cast<int>(seconds * 48000.0);
    juce::AudioBuffer<float> tone(2, frames);
    for (int i = 0; i < frames; ++i)
    {
        const auto v = amplitude * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * hz * i / 48000.0));
        tone.setSample(0, i, v);
        tone.setSample(1, i, v);
    }
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(new juce::FileOutputStream(file), 48000.0, 2, 24, {}, 0));
    ASSERT_NE(writer, nullptr);
    ASSERT_TRUE(writer->writeFromAudioSampleBuffer(tone, 0, frames));
}

// One channel of a WAV file, and its rate; nothing when the file cannot be read.
inline std::pair<std::vector<float>, double> readChannel(const juce::File& file, int channel)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(file.createInputStream().release(), true));
    if (reader == nullptr || channel >= (int) reader->numChannels)
        return {};
    juce::AudioBuffer<float> buffer((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read(&buffer, 0, buffer.getNumSamples(), 0, true, true);
    const auto* samples = buffer.getReadPointer(channel);
    return { std::vector<float>(samples, samples + buffer.getNumSamples()), reader->sampleRate };
}

// The program on the test display, recording from the test sound server and saving into a
// folder of the test's own.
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

    // Keys go to the window that has the pointer's click: a click on the face's bare metal,
    // once the window has its final size (a click while it is still being fitted is lost).
    void focus(const juce::String& window)
    {
        const auto size = steadySize(window);
        ASSERT_TRUE(clickIn(window, { size.x * 10 / 1200, size.y * 400 / 780 }));
        juce::Thread::sleep(500);
    }

    // Ctrl+S until the SAVE menu shows (while the recording is still being closed it is empty).
    bool openSaveMenu()
    {
        for (int attempt = 0; attempt < 20; ++attempt)
        {
            xdotool({ "key", "ctrl+s" });
            if (! windowsNamed("^menu$", 1500).isEmpty())
            {
                juce::Thread::sleep(500); // the menu takes keys once it is up
                return true;
            }
        }
        return false;
    }

    // Answers the file chooser titled `title` as a user would who keeps the name it offers:
    // a click on the chooser, then Return.
    bool saveUnderTheOfferedName(const juce::String& title)
    {
        const auto choosers = windowsNamed("^" + title + "$", 20000);
        if (choosers.size() != 1)
            return false;
        return clickIn(choosers[0], { windowSize(choosers[0]).x / 2, 8 }) && xdotool({ "key", "Return" });
    }

    const juce::File saveFolder = scratch.file("saved");
};

} // namespace wendloft::test
