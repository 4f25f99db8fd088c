// The batch converter's thread: adding files and folders (twice, with other files, through a
// symbolic link cycle), the order of the list, removing rows, converting with pause, resume
// and cancel, and converting again.
#include "io/BatchConverter.h"

#include "BatchFixtures.h"
#include "support/NamedPipe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace wendloft::batch
{
namespace
{
using State = Converter::JobState;

// Polls every 10 ms until the condition holds or about timeoutMs of sleeping has passed, so the
// default allows up to 3000 polls. The check after the loop still counts a condition that became
// true during the last sleep.
template <typename Condition>
bool waitFor(Condition condition, int timeoutMs = 30000)
{
    for (int waited = 0; waited < timeoutMs; waited += 10)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

class BatchConverterTest : public ::testing::Test
{
protected:
    // Takes a snapshot of the change count first, so an earlier add can't satisfy the wait: it
    // returns only once adding has dropped and changes has moved past the snapshot. A failed
    // ASSERT here returns from this helper only, not from the calling test.
    void addAndWait(const juce::Array<juce::File>& files, bool subfolders = false)
    {
        const int before = converter.changes;
        converter.add(files, subfolders);
        ASSERT_TRUE(waitFor([&] { return ! converter.adding && converter.changes != before; }));
    }

    // Waits only on the converting flag, with 60 seconds rather than the default 30.
    void convertAndWait(const Settings& settings)
    {
        converter.convertAll(settings);
        ASSERT_TRUE(waitFor([&] { return ! converter.converting; }, 60000));
    }

    // Every run writes into the "out" child of the scratch folder, so the tests can count the
    // files a run left there.
    Settings settingsFor(SaveFormat format) const
    {
        Settings settings;
        settings.format = format;
        settings.folder = scratch.folder.getChildFile("out");
        return settings;
    }

    // File names in list order. Equal names stay as separate entries, which lets the tests check
    // both order and repeats.
    juce::StringArray names() const
    {
        juce::StringArray list;
        for (const auto& job : converter.getJobs())
            list.add(job.source.getFileName());
        return list;
    }

    test::ScratchFolder scratch;
    Converter converter;
};

// Without subfolders only the two top-level tones are listed, and "Track 2" comes before "Track
// 10", so numbers in names sort by value. The text file is counted as not sound, and the partial
// mp3 is never listed.
TEST_F(BatchConverterTest, AddingFoldersListsEachSoundFileOnce)
{
    const auto folder = scratch.file("in");
    folder.getChildFile("deeper").createDirectory();
    ASSERT_TRUE(test::makeTone(folder.getChildFile("Track 10.wav"), 8000, 1, 16));
    ASSERT_TRUE(test::makeTone(folder.getChildFile("Track 2.wav"), 8000, 1, 16));
    ASSERT_TRUE(test::makeTone(folder.getChildFile("deeper/Track 1.wav"), 8000, 1, 16));
    folder.getChildFile("notes.txt").replaceWithText("words");
    folder.getChildFile("Song.wendloft-part-0123abcd.mp3").replaceWithText("half a file");
    // A link back up the tree and a second way into the same folder.
    ASSERT_TRUE(folder.createSymbolicLink(folder.getChildFile("deeper/loop"), true));
    ASSERT_TRUE(folder.getChildFile("deeper").createSymbolicLink(folder.getChildFile("again"), true));

    addAndWait({ folder });
    EXPECT_EQ(names(), juce::StringArray({ "Track 2.wav", "Track 10.wav" }));
    auto added = converter.getLastAdded();
    EXPECT_EQ(added.added, 2);
    EXPECT_EQ(added.notSound, 1);
    EXPECT_EQ(added.alreadyListed, 0);

    // With subfolders only deeper/Track 1 is new, and the two already listed count as
    // alreadyListed. The loop link leads back to the top folder and "again" is a second way into
    // deeper, yet neither hangs the scan nor lists Track 1 twice.
    addAndWait({ folder }, true);
    EXPECT_EQ(names(), juce::StringArray({ "Track 2.wav", "Track 10.wav", "Track 1.wav" }));
    added = converter.getLastAdded();
    EXPECT_EQ(added.added, 1);
    EXPECT_EQ(added.alreadyListed, 2);

    const auto text = folder.getChildFile("notes.txt");
    // A non-sound file added by itself is listed as an unreadable row, unlike the folder scan,
    // which skipped it. It does not count among the three waiting jobs.
    addAndWait({ text });
    const auto jobs = converter.getJobs();
    ASSERT_EQ(jobs.size(), 4u);
    EXPECT_EQ(jobs[3].state, State::unreadable);
    EXPECT_TRUE(jobs[3].message.startsWith("Wendloft can't read this file"));
    EXPECT_EQ(converter.getLastAdded().unreadable, 1);
    EXPECT_EQ(converter.getSummary().unreadable, 1);
    EXPECT_EQ(converter.getSummary().waiting, 3);

    // Row indices refer to the list before removal: from [Track 2, Track 10, Track 1, notes.txt],
    // rows 1 and 3 go, leaving Track 2 and Track 1.
    converter.remove({ 1, 3 });
    EXPECT_EQ(names(), juce::StringArray({ "Track 2.wav", "Track 1.wav" }));
    // A removed file can be added again.
    addAndWait({ text });
    EXPECT_EQ(converter.getNumJobs(), 3);
    converter.clear();
    EXPECT_EQ(converter.getNumJobs(), 0);
}

// The pipe and the device link both carry sound extensions and are offered twice, once inside the
// folder and once directly, yet only Song.wav is listed. Opening a FIFO for reading blocks until a
// writer appears, which is why wasOpened matters.
TEST_F(BatchConverterTest, PipesAndDevicesAreNeverOpenedWhetherInAFolderOrAddedThemselves)
{
    const auto folder = scratch.file("in");
    ASSERT_TRUE(folder.createDirectory());
    ASSERT_TRUE(test::makeTone(folder.getChildFile("Song.wav"), 8000, 1, 16));
    test::NamedPipe pipe(folder.getChildFile("Pipe.flac"));
    ASSERT_TRUE(pipe.made());
    const auto device = folder.getChildFile("Zero.wav");
    ASSERT_TRUE(juce::File("/dev/zero").createSymbolicLink(device, true));

    addAndWait({ folder, pipe.file, device });
    EXPECT_EQ(names(), juce::StringArray({ "Song.wav" }));
    EXPECT_EQ(converter.getLastAdded().added, 1);
    EXPECT_FALSE(pipe.wasOpened()) << "the scan opened the pipe and waited on it";

    // The list is free again: nothing holds CONVERT, CLEAR or REMOVE back.
    convertAndWait(settingsFor(SaveFormat::wav16));
    EXPECT_EQ(converter.getSummary().done, 1);
    converter.clear();
    EXPECT_EQ(converter.getNumJobs(), 0);
}

// Folder a's files come before folder b's. The second Song.wav goes to the same output folder, so
// it gets "Song (2).flac".
TEST_F(BatchConverterTest, ConvertingAgainRetriesOnlyWhatDidNotConvert)
{
    const auto a = scratch.file("a");
    const auto b = scratch.file("b");
    ASSERT_TRUE(test::makeTone(a.getChildFile("Song.wav"), 8000, 2, 16));
    ASSERT_TRUE(test::makeTone(b.getChildFile("Song.wav"), 8000, 2, 16));
    // Four float channels at level 0.1. The flac16 run fails on these without a mixdown.
    ASSERT_TRUE(test::makeFloatWav(a.getChildFile("Surround.wav"), 8000, { 0.1f, 0.1f, 0.1f, 0.1f }, 0x33));
    addAndWait({ a, b });
    ASSERT_EQ(names(), juce::StringArray({ "Song.wav", "Surround.wav", "Song.wav" }));

    convertAndWait(settingsFor(SaveFormat::flac16));
    auto jobs = converter.getJobs();
    EXPECT_EQ(jobs[0].state, State::done);
    EXPECT_EQ(jobs[0].output.getFileName(), "Song.flac");
    EXPECT_EQ(jobs[1].state, State::failed);
    EXPECT_TRUE(jobs[1].message.startsWith("It has 4 channels."));
    EXPECT_EQ(jobs[2].output.getFileName(), "Song (2).flac");
    // Overall progress reaches 1.0 even though one job failed.
    EXPECT_DOUBLE_EQ(converter.getOverallProgress(), 1.0);

    auto settings = settingsFor(SaveFormat::flac16);
    settings.mixDownToStereo = true;
    // The second run with mixdown converts only the failed Surround.wav. The two done jobs keep
    // their first output names instead of gaining new numbered copies, so the folder ends with
    // exactly three files.
    convertAndWait(settings);
    jobs = converter.getJobs();
    EXPECT_EQ(jobs[0].output.getFileName(), "Song.flac");
    EXPECT_EQ(jobs[1].state, State::done);
    EXPECT_EQ(jobs[1].message, "4 channels (quad) mixed down to stereo");
    EXPECT_EQ(jobs[2].output.getFileName(), "Song (2).flac");
    EXPECT_EQ(converter.getSummary().done, 3);
    EXPECT_EQ(settings.folder.getNumberOfChildFiles(juce::File::findFiles), 3);
}

// Three 2-second stereo tones at 44.1 kHz, so each mp3 job runs long enough to pause and cancel
// in.
TEST_F(BatchConverterTest, PauseHoldsResumeFinishesCancelLeavesNothing)
{
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(test::makeTone(scratch.file("in/Song " + juce::String(i) + ".wav"), 44100, 2, 16, 2.0));
    addAndWait({ scratch.file("in") });
    const auto settings = settingsFor(SaveFormat::mp3);

    // Resume: the held job goes on and the run finishes.
    converter.paused = true;
    // Paused before the run starts: once a job is reported as converting, 300 ms later it has made
    // no progress ticks and its first value is still 0.
    converter.convertAll(settings);
    ASSERT_TRUE(waitFor([&] { return converter.getConvertingProgress().has_value(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(converter.progressTicks.load(), 0);
    EXPECT_EQ(converter.getConvertingProgress()->first, 0);
    converter.paused = false;
    ASSERT_TRUE(waitFor([&] { return ! converter.converting; }, 60000));
    EXPECT_EQ(converter.getSummary().done, 3);

    // Cancel during a pause: the held job is cancelled, the rest are not converted.
    converter.clear();
    // The output folder is deleted so the final count sees only what the cancelled run leaves
    // behind.
    ASSERT_TRUE(settings.folder.deleteRecursively());
    addAndWait({ scratch.file("in") });
    converter.paused = true;
    converter.convertAll(settings);
    ASSERT_TRUE(waitFor([&] { return converter.getConvertingProgress().has_value(); }));
    // Cancelling while paused: the held job gets its own message and leaves no file, and the two
    // not yet started are marked cancelled as well.
    converter.cancel();
    ASSERT_TRUE(waitFor([&] { return ! converter.converting; }));
    const auto jobs = converter.getJobs();
    ASSERT_EQ(jobs.size(), 3u);
    EXPECT_EQ(jobs[0].state, State::cancelled);
    EXPECT_EQ(jobs[0].message, "Cancelled: nothing was left of it.");
    for (size_t i = 1; i < 3; ++i)
    {
        EXPECT_EQ(jobs[i].state, State::cancelled);
        EXPECT_EQ(jobs[i].message, "Not converted: the batch was cancelled.");
    }
    EXPECT_EQ(converter.getSummary().cancelled, 3);
    EXPECT_EQ(settings.folder.getNumberOfChildFiles(juce::File::findFiles), 0);
    // Leaves paused off when the test ends.
    converter.paused = false;
}

TEST(BatchBitRates, OfferedPerFormat)
{
    EXPECT_EQ(bitRatesFor(SaveFormat::mp3), (std::vector<int> { 128, 192, 256, 320 }));
    EXPECT_EQ(bitRatesFor(SaveFormat::ogg), (std::vector<int> { 96, 128, 160, 192, 256, 320 }));
    EXPECT_EQ(bitRatesFor(SaveFormat::aac), (std::vector<int> { 96, 128, 160, 192 }));
    // A FLAC format offers no bit rates.
    EXPECT_TRUE(bitRatesFor(SaveFormat::flac24).empty());
}
} // namespace
} // namespace wendloft::batch
