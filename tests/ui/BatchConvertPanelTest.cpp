// The batch panel on a folder of real files (a WAV, a tagged MP3, a damaged file and a text
// file): what its list, status line and progress show through an add and a conversion, the
// format and quality choices it hands the converter, that no source is ever replaced, an add
// while the converter gets no thread, and that the converter's thread ends with the panel even
// in the middle of a file. On the test display, the batch window the desk holds: closing it
// idle, closing it mid-run (it asks first), and the desk going while it converts.
#include "support/JuceOnTestDisplay.h"
#include "support/MediaTools.h"
#include "support/MessageLoop.h"
#include "support/ScratchFolder.h"
#include "support/SessionHarness.h"
#include "support/TestServices.h"
#include "support/ThreadsRefused.h"
#include "UiTestSupport.h"
#include "support/XErrorsLogged.h"
#include "ui/deck/Desk.h"
#include "ui/look/SkinList.h"
#include "ui/look/TapeLookAndFeel.h"
#include "ui/panels/BatchConvertPanel.h"
#include "ui/panels/BatchConvertWindow.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdio>
#include <map>
#include <optional>
#include <set>

namespace wendloft::test
{
namespace
{
using JobState = batch::Converter::JobState;

void writeTone(const juce::File& file, double seconds, int channels = 1)
{
    const int frames = (int) (seconds * 48000.0);
    juce::AudioBuffer<float> tone(channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            tone.setSample(c, i, 0.2f * std::sin(0.05f * (float) i));
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(new juce::FileOutputStream(file), 48000.0, (unsigned) channels, 16, {}, 0));
    ASSERT_NE(writer, nullptr);
    ASSERT_TRUE(writer->writeFromAudioSampleBuffer(tone, 0, frames));
}

// Every file under a folder with its bytes, by path.
std::map<juce::String, juce::MemoryBlock> contentsOf(const juce::File& folder)
{
    std::map<juce::String, juce::MemoryBlock> contents;
    for (const auto& entry : juce::RangedDirectoryIterator(folder, true, "*", juce::File::findFiles))
        entry.getFile().loadFileAsData(contents[entry.getFile().getFullPathName()]);
    return contents;
}

// The system's ids of this process's threads.
std::set<juce::String> threadIds()
{
    std::set<juce::String> ids;
    for (const auto& entry : juce::RangedDirectoryIterator(juce::File("/proc/self/task"), false, "*",
                                                           juce::File::findDirectories))
        ids.insert(entry.getFile().getFileName());
    return ids;
}

// The threads that run now and did not before.
std::set<juce::String> threadsSince(const std::set<juce::String>& before)
{
    std::set<juce::String> added;
    for (const auto& id : threadIds())
        if (before.count(id) == 0)
            added.insert(id);
    return added;
}

// The threads still running a moment after every thread started since `before` was told to end
// and waited for. JUCE's threads are detached: `stopThread` returns once the thread's function has
// returned, and the system may take a moment more to tear the thread down.
std::set<juce::String> threadsLeftSince(const std::set<juce::String>& before)
{
    for (int waited = 0; waited < 500 && !threadsSince(before).empty(); waited += 5)
        juce::Thread::sleep(5);
    return threadsSince(before);
}

template <typename Type>
Type* findChild(juce::Component& parent, const std::function<bool(Type&)>& matches)
{
    for (auto* child : parent.getChildren())
        if (auto* typed = dynamic_cast<Type*>(child); typed != nullptr && matches(*typed))
            return typed;
    return nullptr;
}

class BatchPanel : public SessionTest
{
protected:
    BatchPanel()
    {
        startSession();
        ui::setSkin(0);
        juce::LookAndFeel::setDefaultLookAndFeel(&look);
        sources = scratch.file("sources");
        output = scratch.file("converted");
        EXPECT_TRUE(sources.createDirectory());
    }
    ~BatchPanel() override
    {
        panel.reset();
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    }

    // A WAV, a tagged MP3, a damaged WAV and a text file.
    void makeSources()
    {
        writeTone(sources.getChildFile("song.wav"), 1.0);
        juce::String said;
        ASSERT_TRUE(transcode(sources.getChildFile("song.wav"), sources.getChildFile("tagged.mp3"),
                              { "-c:a", "libmp3lame", "-b:a", "128k", "-metadata", "title=Tagged Song", "-metadata",
                                "artist=Some Band" },
                              &said))
            << said;
        ASSERT_TRUE(sources.getChildFile("broken.wav").replaceWithText("RIFF and then nothing a WAV holds"));
        ASSERT_TRUE(sources.getChildFile("notes.txt").replaceWithText("not a sound"));
    }

    void openPanel(const juce::File& destination)
    {
        session->getSettings().setValue("batchFolder", destination.getFullPathName());
        panel = std::make_unique<ui::BatchConvertPanel>(*session);
        panel->setSize(960, 760);
    }

    // Runs the message loop (the panel's 100 ms poll among it) until `done`.
    bool waitFor(const std::function<bool()>& done, int timeoutMs = 60000)
    {
        return runMessagesUntil(done, timeoutMs);
    }

    void addAndWait(const juce::Array<juce::File>& items)
    {
        panel->addItems(items);
        ASSERT_TRUE(waitFor([this] { return ! panel->getConverter().adding && panel->statusLine().startsWith("Added"); }));
    }

    void convertAndWait()
    {
        panel->convertAll();
        ASSERT_TRUE(waitFor([this] { return panel->isSummaryShown(); }, 120000));
    }

    juce::Button& button(const juce::String& caption)
    {
        auto* found = findChild<juce::Button>(*panel, [&](juce::Button& b) { return b.getButtonText() == caption; });
        if (found == nullptr)
            throw std::runtime_error(("no " + caption).toStdString());
        return *found;
    }

    juce::ComboBox& comboBox(const juce::String& tooltip)
    {
        auto* found = findChild<juce::ComboBox>(*panel, [&](juce::ComboBox& b) { return b.getTooltip() == tooltip; });
        if (found == nullptr)
            throw std::runtime_error(("no box " + tooltip).toStdString());
        return *found;
    }

    juce::ComboBox& formatBox() { return comboBox("What the files are converted to"); }
    juce::ComboBox& qualityBox() { return comboBox("The bit rate (the encoder uses the nearest it offers)"); }

    juce::ListBox& list()
    {
        auto* found = findChild<juce::ListBox>(*panel, [](juce::ListBox& l) { return l.getName() == "Files"; });
        if (found == nullptr)
            throw std::runtime_error("no list");
        return *found;
    }

    const batch::Converter::Job* jobFor(const juce::String& name)
    {
        for (const auto& job : panel->shownJobs())
            if (job.source.getFileName() == name)
                return &job;
        return nullptr;
    }

    ScratchFolder scratch;
    juce::File sources, output;
    ui::TapeLookAndFeel look;
    std::unique_ptr<ui::BatchConvertPanel> panel;
};

TEST_F(BatchPanel, AFolderOfRealFilesListsConvertsAndReportsWithoutTouchingASource)
{
    makeSources();
    const auto before = contentsOf(sources);
    openPanel(output);
    EXPECT_EQ(panel->statusLine(), "Add files or a folder, or drop files here.");

    addAndWait({ sources });
    EXPECT_EQ(panel->statusLine(),
              "Added 3 files, 1 can't be converted (it says why), 1 file that is not a sound file was passed over.");
    ASSERT_EQ(panel->shownJobs().size(), 3u);
    EXPECT_EQ(list().getModel()->getNumRows(), 3);
    ASSERT_NE(jobFor("tagged.mp3"), nullptr);
    EXPECT_EQ(jobFor("tagged.mp3")->info.format, "MP3");
    ASSERT_NE(jobFor("broken.wav"), nullptr);
    EXPECT_EQ(jobFor("broken.wav")->state, JobState::unreadable);
    EXPECT_TRUE(button("CONVERT ALL").isEnabled());
    EXPECT_TRUE(button("CLEAR").isEnabled());
    EXPECT_FALSE(button("REMOVE").isEnabled());
    EXPECT_FALSE(button("OPEN OUTPUT FOLDER").isVisible());
    // The rows paint in every state they go through.
    paintComponent(*panel);

    convertAndWait();
    EXPECT_EQ(panel->statusLine(), "Converted 2 files, 1 could not be read. Hover over a file for why.");
    EXPECT_EQ(jobFor("song.wav")->state, JobState::done);
    EXPECT_EQ(jobFor("tagged.mp3")->state, JobState::done);
    EXPECT_EQ(jobFor("song.wav")->output, output.getChildFile("song.mp3"));
    EXPECT_EQ(jobFor("tagged.mp3")->output, output.getChildFile("tagged.mp3"));
    EXPECT_TRUE(output.getChildFile("song.mp3").existsAsFile());
    EXPECT_TRUE(output.getChildFile("tagged.mp3").existsAsFile());
    EXPECT_TRUE(contentsOf(sources) == before);

    // The summary shows the folder key and a full overall bar in the skin's wave colour.
    EXPECT_TRUE(button("OPEN OUTPUT FOLDER").isVisible());
    std::vector<juce::File> opened;
    panel->openFolder = [&opened](const juce::File& folder) { opened.push_back(folder); };
    button("OPEN OUTPUT FOLDER").triggerClick();
    runMessagesFor(50);
    EXPECT_EQ(opened, std::vector<juce::File> { output });
    EXPECT_TRUE(button("CONVERT ALL").isVisible());
    EXPECT_FALSE(button("CONVERT ALL").isEnabled()); // nothing left that is not done or unreadable
    const auto image = paintComponent(*panel);
    const int barY = button("CONVERT ALL").getY() + 14;
    EXPECT_PIXEL_NEAR(image, 100, barY, ui::skin().wave, 8);
    // A done row carries the tick sticker in the display colour.
    const auto& jobs = panel->shownJobs();
    const int songRow = (int) (jobFor("song.wav") - jobs.data());
    const auto rowArea = list().getRowPosition(songRow, true).translated(list().getX(), list().getY());
    const auto tickColour = ui::skin().vfd.darker(0.3f);
    EXPECT_GT(countPixels(image, rowArea.withWidth(200), [&](juce::Colour c) { return closeColours(c, tickColour, 40); }),
              20);
    EXPECT_TRUE(list().getModel()->getTooltipForRow(songRow).startsWith(
        sources.getChildFile("song.wav").getFullPathName() + "\n-> " + output.getChildFile("song.mp3").getFullPathName()));
}

// With no thread to be had for the converter, an add says so at once and the panel waits for
// nothing; once threads can be had, the same add lists the files. Runs in a copy of the test
// program of its own.
TEST_F(BatchPanel, AnAddWithoutAThreadSaysSoAndTheNextOneLists)
{
    writeTone(sources.getChildFile("song.wav"), 1.0);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            {
                const NoNewThreads refused;
                openPanel(output);
                panel->addItems({ sources });
            }
            panel->poll();
            std::fprintf(stderr, "said: %s|adding %d|add key %d\n", panel->statusLine().toRawUTF8(),
                         (int) panel->getConverter().adding.load(), (int) button("ADD FILES...").isEnabled());
            addAndWait({ sources });
            std::fprintf(stderr, "then: %s\n", panel->statusLine().toRawUTF8());
            panel.reset();
            scratch.folder.deleteRecursively();
            endCopyOfTestProgram(0);
        },
        ::testing::ExitedWithCode(0),
        ::testing::HasSubstr("said: Wendloft can't start adding the files - your computer is out of resources. "
                             "Close some programs and try again.|adding 0|add key 1\nthen: Added 1 file.\n"));
}

TEST_F(BatchPanel, ConvertingIntoTheSourcesOwnFolderNeverReplacesASource)
{
    makeSources();
    const auto before = contentsOf(sources);
    openPanel(sources);
    addAndWait({ sources.getChildFile("tagged.mp3"), sources.getChildFile("song.wav") });
    EXPECT_EQ(panel->statusLine(), "Added 2 files.");
    convertAndWait();
    EXPECT_EQ(panel->statusLine(), "Converted 2 files.");
    EXPECT_EQ(jobFor("tagged.mp3")->output, sources.getChildFile("tagged (2).mp3"));
    EXPECT_EQ(jobFor("song.wav")->output, sources.getChildFile("song.mp3"));
    auto after = contentsOf(sources);
    for (const auto& [path, bytes] : before)
        EXPECT_TRUE(after[path] == bytes) << path;
    EXPECT_EQ(after.size(), before.size() + 2);

    // A second round converts nothing again, and an added file already listed is counted.
    addAndWait({ sources.getChildFile("song.wav") });
    EXPECT_EQ(panel->statusLine(), "Added 0 files, 1 already on the list.");
}

TEST(BatchSummaries, CountsReadAsSentencesInTheirSingularAndPlural)
{
    using Summary = batch::Converter::Summary;
    using Added = batch::Converter::Added;
    const std::pair<Summary, const char*> conversions[] {
        { Summary { 3, 1, 0, 0, 0 }, "Converted 3 files, 1 failed. Hover over a file for why." },
        { Summary { 1, 0, 2, 0, 0 }, "Converted 1 file, 2 cancelled." },
        { Summary { 0, 0, 0, 2, 0 }, "Converted 0 files, 2 could not be read. Hover over a file for why." },
    };
    for (const auto& [summary, sentence] : conversions)
        EXPECT_EQ(ui::BatchConvertPanel::conversionSummary(summary), sentence);
    const std::pair<Added, const char*> adds[] {
        { Added { 1, 0, 0, 2 }, "Added 1 file, 2 files that are not sound files were passed over." },
        { Added { 4, 2, 2, 1 },
          "Added 4 files, 2 already on the list, 2 can't be converted (they say why), 1 file that is not a sound "
          "file was passed over." },
    };
    for (const auto& [added, sentence] : adds)
        EXPECT_EQ(ui::BatchConvertPanel::addSummary(added), sentence);
}

TEST_F(BatchPanel, TheQualityBoxPicksTheNearestRateAndHidesForLosslessFormats)
{
    struct Case
    {
        int storedFormat, storedKbps;
        juce::String shown;
        int selectedKbps; // 0: the box is hidden
        int handedKbps;
    };
    const Case cases[] {
        { 3, 224, "MP3", 192, 192 },        // a tie keeps the lower rate
        { 4, 100, "Ogg Vorbis", 96, 96 },
        { 5, 1000, "AAC (.m4a)", 192, 192 },
        { 0, 128, "WAV 16-bit", 0, 320 },
        { 7, 128, "FLAC 24-bit (lossless)", 0, 320 },
        { 9, 320, "MP3", 320, 320 },        // an unknown stored format shows MP3
        { -1, 256, "MP3", 256, 256 },
    };
    for (const auto& c : cases)
    {
        panel.reset();
        session->getSettings().setValue("batchFormat", c.storedFormat);
        session->getSettings().setValue("batchKbps", c.storedKbps);
        openPanel(output);
        SCOPED_TRACE(c.shown + " " + juce::String(c.storedKbps));
        EXPECT_EQ(formatBox().getText(), c.shown);
        EXPECT_EQ(qualityBox().isVisible(), c.selectedKbps > 0);
        EXPECT_EQ(qualityBox().getSelectedId(), c.selectedKbps);
        EXPECT_EQ(panel->currentSettings().kbps, c.handedKbps);
        // The stored rate is kept by a format change; the format is stored at once.
        EXPECT_EQ(session->getSettings().getIntValue("batchKbps"), c.storedKbps);
        EXPECT_EQ(session->getSettings().getIntValue("batchFormat"), (int) panel->currentFormat());
    }

    // Picking a rate stores it; switching to WAV hands 320 and the folder chosen.
    formatBox().setSelectedId(7, juce::sendNotificationSync);
    qualityBox().setSelectedId(256, juce::sendNotificationSync);
    EXPECT_EQ(session->getSettings().getIntValue("batchKbps"), 256);
    formatBox().setSelectedId(1, juce::sendNotificationSync);
    EXPECT_EQ(session->getSettings().getIntValue("batchFormat"), (int) SaveFormat::wav16);
    EXPECT_FALSE(qualityBox().isVisible());
    const auto settings = panel->currentSettings();
    EXPECT_EQ(settings.format, SaveFormat::wav16);
    EXPECT_EQ(settings.kbps, 320);
    EXPECT_EQ(settings.folder, output);
}

TEST_F(BatchPanel, SwitchesAreStoredAndRemoveFollowsTheSelection)
{
    makeSources();
    openPanel(output);
    button("INCLUDE SUBFOLDERS").triggerClick();
    button("MIX DOWN TO STEREO").triggerClick();
    runMessagesFor(50);
    EXPECT_TRUE(session->getSettings().getBoolValue("batchSubfolders"));
    EXPECT_TRUE(session->getSettings().getBoolValue("batchDownmix"));
    EXPECT_TRUE(panel->currentSettings().mixDownToStereo);

    // Dropped files are added like chosen ones.
    EXPECT_TRUE(panel->isInterestedInFileDrag({ sources.getChildFile("song.wav").getFullPathName() }));
    panel->filesDropped({ sources.getChildFile("song.wav").getFullPathName(),
                          sources.getChildFile("tagged.mp3").getFullPathName() },
                        10, 10);
    ASSERT_TRUE(waitFor([this] { return panel->statusLine().startsWith("Added"); }));
    EXPECT_EQ(panel->statusLine(), "Added 2 files.");
    EXPECT_FALSE(button("REMOVE").isEnabled());
    list().selectRow(1);
    EXPECT_TRUE(button("REMOVE").isEnabled());
    list().deselectAllRows();
    EXPECT_FALSE(button("REMOVE").isEnabled());

    list().selectRow(0);
    EXPECT_TRUE(panel->keyPressed(juce::KeyPress(juce::KeyPress::backspaceKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE(panel->keyPressed(juce::KeyPress('a')));
    ASSERT_TRUE(waitFor([this] { return panel->shownJobs().size() == 1; }, 5000));
    EXPECT_EQ(panel->shownJobs()[0].source.getFileName(), "tagged.mp3");
    EXPECT_EQ(panel->statusLine(), "Added 2 files."); // the add's summary stays until the next action

    button("CLEAR").triggerClick();
    runMessagesFor(50);
    ASSERT_TRUE(waitFor([this] { return panel->shownJobs().empty(); }, 5000));
    EXPECT_EQ(panel->statusLine(), "Add files or a folder, or drop files here.");
    EXPECT_FALSE(button("CONVERT ALL").isEnabled());
}

class LongBatch : public BatchPanel
{
protected:
    // Two files long enough to be caught in the middle of converting.
    void startLongConversion()
    {
        writeTone(sources.getChildFile("long one.wav"), 240.0, 2);
        writeTone(sources.getChildFile("long two.wav"), 30.0, 2);
        before = contentsOf(sources);
        // JUCE's timer thread, once started, stays for the rest of the program.
        juce::Timer::callAfterDelay(1, [] {});
        runMessagesFor(20);
        threadsBefore = threadIds();
        openPanel(output);
        addAndWait({ sources });
        ASSERT_EQ(panel->shownJobs().size(), 2u);
        panel->convertAll();
        ASSERT_TRUE(waitFor([this] {
            const auto now = panel->getConverter().getConvertingProgress();
            return now && now->second > 0.0;
        }));
    }

    std::map<juce::String, juce::MemoryBlock> before;
    std::set<juce::String> threadsBefore;
};

TEST_F(LongBatch, ProgressShowsWhileConvertingAndWaitsWhileTheSessionRecords)
{
    startLongConversion();
    const auto line = panel->statusLine();
    if (panel->getConverter().converting)
    {
        EXPECT_TRUE(line.startsWith("Converting 1 of 2 - ") && line.endsWith("%")) << line;
    }
    EXPECT_TRUE(button("CANCEL").isVisible());
    EXPECT_FALSE(button("CONVERT ALL").isVisible());
    EXPECT_FALSE(button("ADD FILES...").isEnabled());
    EXPECT_FALSE(panel->isInterestedInFileDrag({ sources.getChildFile("long two.wav").getFullPathName() }));
    paintComponent(*panel);

    // While the Session records, the converter holds the file and the panel says why.
    SessionProbe::setMode(*session, Session::Mode::recording);
    panel->poll();
    EXPECT_TRUE(panel->getConverter().paused);
    EXPECT_EQ(panel->statusLine(),
              "Waiting: Wendloft is recording. Converting goes on by itself when the recording stops.");
    runMessagesFor(300);
    const auto held = panel->getConverter().getConvertingProgress();
    runMessagesFor(300);
    ASSERT_TRUE(held);
    EXPECT_EQ(panel->getConverter().getConvertingProgress(), held);
    paintComponent(*panel);
    SessionProbe::setMode(*session, Session::Mode::stopped);
    panel->poll();
    EXPECT_FALSE(panel->getConverter().paused);

    button("CANCEL").triggerClick();
    ASSERT_TRUE(waitFor([this] { return panel->isSummaryShown(); }));
    EXPECT_EQ(panel->statusLine(), "Converted 0 files, 2 cancelled.");
    EXPECT_TRUE(contentsOf(sources) == before);
    EXPECT_TRUE(contentsOf(output).empty());
}

TEST_F(LongBatch, ThePanelGoingMidFileEndsTheConverterThreadAndLeavesNothingBehind)
{
    startLongConversion();
    EXPECT_FALSE(threadsSince(threadsBefore).empty()); // the converter's
    panel.reset();
    EXPECT_TRUE(threadsLeftSince(threadsBefore).empty());
    EXPECT_TRUE(contentsOf(sources) == before);
    EXPECT_TRUE(contentsOf(output).empty());
    // Nothing the thread could still post arrives afterwards.
    runMessagesFor(300);
}

// The window as the desk holds it, on the test display.
class BatchWindowOnTestDisplay : public BatchPanel
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(testDisplay().empty()) << missingService("WENDLOFT_TEST_DISPLAY", "The test display (Xvfb)");
        // The look and feel set above connected JUCE already, to whatever DISPLAY said then.
        onTestDisplay.emplace(testDisplay());
        ASSERT_TRUE(onTestDisplay->connected());
        ui::DeckBase::inputLister = [] { return std::vector<InputDevice> {}; };
        juce::Timer::callAfterDelay(1, [] {});
        runMessagesFor(20);
    }
    void TearDown() override
    {
        desk.reset();
        ui::DeckBase::inputLister = [] { return listInputDevices(); };
        onTestDisplay.reset();
    }

    ui::BatchConvertWindow& openWindow()
    {
        desk = std::make_unique<ui::Desk>(*session, false);
        desk->showBatchConvert();
        if (desk->getBatchWindow() == nullptr)
            throw std::runtime_error("no batch window");
        return *desk->getBatchWindow();
    }

    // A conversion of a long file, caught in the middle.
    void startLongConversion(ui::BatchConvertPanel& batch)
    {
        batch.addItems({ sources.getChildFile("long.wav") });
        ASSERT_TRUE(waitFor([&] { return ! batch.getConverter().adding && batch.shownJobs().size() == 1; }));
        batch.convertAll();
        ASSERT_TRUE(waitFor([&] {
            const auto now = batch.getConverter().getConvertingProgress();
            return now && now->second > 0.0;
        }));
    }

    // The open question box's button with that text.
    static juce::Button* questionButton(const juce::String& text)
    {
        auto* box = dynamic_cast<juce::AlertWindow*>(juce::Component::getCurrentlyModalComponent());
        if (box == nullptr)
            return nullptr;
        return findChild<juce::Button>(*box, [&](juce::Button& b) { return b.getButtonText() == text; });
    }

    XErrorsLogged xErrors;
    std::optional<JuceOnTestDisplay> onTestDisplay;
    std::unique_ptr<ui::Desk> desk;
};

TEST_F(BatchWindowOnTestDisplay, AnIdleWindowClosesAtOnceAndTheDeskLetsItGo)
{
    auto& window = openWindow();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.getName(), "Batch Convert - Wendloft");
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE(display, nullptr);
    const auto size = ui::BatchConvertWindow::firstSize(display->userArea);
    EXPECT_EQ(window.getWidth(), size.x);
    EXPECT_EQ(window.getHeight(), size.y);
    desk->showBatchConvert();
    EXPECT_EQ(desk->getBatchWindow(), &window); // the same window, brought to the front

    window.closeButtonPressed();
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(waitFor([this] { return desk->getBatchWindow() == nullptr; }, 5000));
}

TEST_F(BatchWindowOnTestDisplay, ClosingMidRunAsksAndStopAndCloseEndsTheWorker)
{
    writeTone(sources.getChildFile("long.wav"), 240.0, 2);
    const auto sourcesBefore = contentsOf(sources);
    const auto threadsBefore = threadIds();
    session->getSettings().setValue("batchFolder", output.getFullPathName());
    auto& window = openWindow();
    startLongConversion(window.getPanel());

    window.closeButtonPressed();
    runMessagesFor(100);
    auto* keep = questionButton("Keep converting");
    ASSERT_NE(keep, nullptr);
    keep->triggerClick();
    runMessagesFor(200);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.getPanel().getConverter().converting);

    window.closeButtonPressed();
    runMessagesFor(100);
    auto* stop = questionButton("Stop and close");
    ASSERT_NE(stop, nullptr);
    stop->triggerClick();
    ASSERT_TRUE(waitFor([this] { return desk->getBatchWindow() == nullptr; }, 30000));
    EXPECT_TRUE(threadsLeftSince(threadsBefore).empty());
    EXPECT_TRUE(contentsOf(sources) == sourcesBefore);
    EXPECT_TRUE(contentsOf(output).empty());
}

TEST_F(BatchWindowOnTestDisplay, TheDeskGoingMidRunEndsTheWorker)
{
    writeTone(sources.getChildFile("long.wav"), 240.0, 2);
    const auto threadsBefore = threadIds();
    session->getSettings().setValue("batchFolder", output.getFullPathName());
    startLongConversion(openWindow().getPanel());
    desk.reset();
    EXPECT_TRUE(threadsLeftSince(threadsBefore).empty());
    EXPECT_TRUE(contentsOf(output).empty());
    runMessagesFor(200); // the window's posted close, if any, finds no desk
}
} // namespace
} // namespace wendloft::test
