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
#include <functional>
#include <vector>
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

    // The size of a window once it has settled (asked again while it differs).
    static juce::Point<int> settledWindowSize(const juce::String& window, juce::Point<int> expected)
    {
        juce::Point<int> size { -1, -1 };
        for (int waited = 0; waited < 20000; waited += 250)
        {
            size = windowSize(window);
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

    // The picture of part of the test display, taken with ffmpeg's screen grabber.
    static juce::Image grabScreen(juce::Rectangle<int> area, const juce::File& png)
    {
        png.deleteFile();
        const auto result = test::runProcess({ "ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "x11grab", "-video_size",
                                               juce::String(area.getWidth()) + "x" + juce::String(area.getHeight()), "-i",
                                               juce::String(test::testDisplay()) + "+" + juce::String(area.getX()) + ","
                                                   + juce::String(area.getY()),
                                               "-frames:v", "1", png.getFullPathName() });
        return result.exitCode == 0 ? juce::ImageFileFormat::loadFrom(png) : juce::Image();
    }

    ScopedVariable display{ "DISPLAY", test::testDisplay().c_str() };
    const std::string settings = scratch.file("test.settings").getFullPathName().toStdString();
};

// One channel of a sound file, and its rate; nothing when it cannot be read.
inline std::pair<std::vector<float>, double> readChannel(const juce::File& file, int channel)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    if (reader == nullptr || channel >= (int) reader->numChannels)
        return {};
    juce::AudioBuffer<float> buffer((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read(&buffer, 0, buffer.getNumSamples(), 0, true, true);
    const auto* samples = buffer.getReadPointer(channel);
    return { std::vector<float>(samples, samples + buffer.getNumSamples()), reader->sampleRate };
}

// The program on the test display recording from the test sound server; its saves go to the
// test's own folder.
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

    // Keys go to the window the user clicked: clicks at a point given in thousandths of the
    // window's size until the window has the keyboard.
    bool focus(const juce::String& window, juce::Point<int> atThousandths)
    {
        for (int attempt = 0; attempt < 20; ++attempt)
        {
            const auto size = windowSize(window);
            clickIn(window, { size.x * atThousandths.x / 1000, size.y * atThousandths.y / 1000 });
            juce::Thread::sleep(250);
            if (runProcess({ "xdotool", "getwindowfocus" }, 10000, false).output.trim() == window)
                return true;
        }
        return false;
    }

    // Keys pressed in the window until `done` holds: a press can be lost while a window that
    // has just appeared settles on a busy machine, so it is pressed again.
    bool pressUntil(const juce::String& window, const juce::StringArray& keys, const std::function<bool()>& done)
    {
        for (int attempt = 0; attempt < 5; ++attempt)
        {
            juce::StringArray arguments{ "key" };
            arguments.addArray(keys);
            if (focus(window, { 8, 510 }) && xdotool(arguments) && done())
                return true;
        }
        return false;
    }

    // Keys that open the SAVE menu (Ctrl+S; it is empty while a recording is being closed),
    // then the keys that pick a choice in it, until the file chooser of that title shows: its
    // window id, or nothing.
    juce::String openChooser(const juce::String& window, const juce::StringArray& menuKeys,
                             const juce::StringArray& choiceKeys, const juce::String& title)
    {
        juce::StringArray choosers;
        pressUntil(window, menuKeys, [&] {
            if (windowsNamed("^menu$", 3000).isEmpty())
                return false;
            // The menu takes keys once it has been shown and has become modal.
            juce::Thread::sleep(700);
            juce::StringArray arguments{ "key", "--delay", "250" };
            arguments.addArray(choiceKeys);
            xdotool(arguments);
            choosers = windowsNamed("^" + title + "$", 8000);
            return choosers.size() == 1;
        });
        return choosers.size() == 1 ? choosers[0] : juce::String();
    }

    // The chooser answered as a user who keeps the name it offers: its window given the
    // keyboard, then Return.
    bool saveUnderTheOfferedName(const juce::String& chooser)
    {
        return chooser.isNotEmpty() && focus(chooser, { 500, 16 }) && xdotool({ "key", "Return" });
    }

    const juce::File saveFolder = scratch.file("saved");
};
} // namespace wendloft::test
