// Files on a disk that fails part-way (a failing disk, a USB stick pulled out, a network share
// that drops): loading, batch conversion, a tape's opening and the tag read say the file could
// not be read from the disk, with the system's reason. Nothing the disk failed to deliver is
// taken for silence, for the end of the file or for a fault of the file's format. And files on a
// filesystem that cannot map them read as on any other.
#include "FaultyDisk.h"
#include "LoaderFixtures.h"
#include "support/MediaTools.h"
#include "support/TapeFixtures.h"
#include "io/BatchConvert.h"
#include "io/TagsRead.h"
#include "io/TakeLoader.h"
#include "io/TapeFile.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <thread>

namespace wendloft
{
namespace
{
using test::ioErrorText;

constexpr int toneRate = 44100;
// Half a minute: the files that hold it uncompressed, or in FLAC, are several times the
// megabyte the readers buffer, and their audio runs over many of the loader's blocks.
constexpr int toneSeconds = 30;

struct FailingFormat
{
    const char* name;
    const char* extension;
    std::vector<const char*> encoderArguments;
    // The file is several times the megabyte the readers buffer, and opening it reads nothing
    // beyond its headers: a failure more than half-way in leaves the audio before it to keep.
    bool keepsTheAudioBeforeALateFailure = false;
};

std::ostream& operator<<(std::ostream& out, const FailingFormat& c) { return out << c.name; }

const std::vector<FailingFormat> failingFormats = {
    { "wav", "wav", { "-c:a", "pcm_s16le" }, true },
    { "aiff", "aiff", { "-c:a", "pcm_s16be" }, true },
    { "flac", "flac", { "-c:a", "flac" } },
    { "vorbis", "ogg", { "-c:a", "libvorbis", "-q:a", "5" } },
    { "opus", "opus", { "-c:a", "libopus", "-b:a", "128k" } },
    { "mp3", "mp3", { "-c:a", "libmp3lame", "-b:a", "192k" } },
    { "aac", "m4a", { "-c:a", "aac", "-b:a", "160k" } },
    // The index of an MPEG-4 file put first, so that a failure falls in the audio, not the index.
    { "aacIndexFirst", "m4a", { "-c:a", "aac", "-b:a", "160k", "-movflags", "+faststart" } },
};

// Where the disk fails: from a tenth into the file on (in the first megabyte, the first buffer
// the readers fill), from more than half of it on, or in a bad patch there with the file's end
// readable again.
enum class FailurePoint
{
    early,
    late,
    badPatch,
};

constexpr juce::int64 badPatchBytes = 4096;

std::unique_ptr<test::FaultyDisk> failingAt(const juce::File& file, FailurePoint point)
{
    using Reads = test::FaultyDisk::FailingReads;
    if (point == FailurePoint::early)
        return std::make_unique<test::FaultyDisk>(file, Reads { file.getSize() / 10 });
    if (point == FailurePoint::late)
        return std::make_unique<test::FaultyDisk>(file, Reads { file.getSize() * 6 / 10 });
    return std::make_unique<test::FaultyDisk>(file, Reads { file.getSize() * 6 / 10, badPatchBytes });
}

const char* failurePointName(FailurePoint point)
{
    switch (point)
    {
        case FailurePoint::early: return "Early";
        case FailurePoint::late: return "Late";
        default: return "BadPatch";
    }
}

// Runs `work` on a thread of its own and waits for it for half a minute: its result, or nothing
// when it is still running then (it is left to run: a reader that spins cannot be stopped).
template <typename Work>
auto finishedWithinHalfAMinute(Work work) -> std::optional<decltype(work())>
{
    auto result = std::make_shared<std::promise<decltype(work())>>();
    auto future = result->get_future();
    std::thread([result, work] { result->set_value(work()); }).detach();
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
        return std::nullopt;
    return future.get();
}

class FilesOnAFailingDisk : public ::testing::TestWithParam<std::tuple<FailingFormat, FailurePoint>>
{
protected:
    static void SetUpTestSuite()
    {
        scratch = std::make_unique<test::ScratchFolder>();
        // Two tones with a little noise, so that silence or misplaced frames show.
        ASSERT_TRUE(test::runTool({ "sox", "-n", "-r", juce::String(toneRate), "-c", "2", "-b", "16",
                                    scratch->file("source.wav").getFullPathName(), "synth",
                                    juce::String(toneSeconds), "sine", "440", "sine", "1250", "vol", "0.4",
                                    "dither", "-s" }));
    }
    static void TearDownTestSuite()
    {
        cleanLoads.clear();
        scratch.reset();
    }

    static const FailingFormat& format() { return std::get<0>(GetParam()); }
    static FailurePoint point() { return std::get<1>(GetParam()); }

    // The file of the case's format, encoded once for the suite.
    static juce::File encoded()
    {
        const auto file = scratch->file(juce::String(format().name) + "." + format().extension);
        if (! file.existsAsFile())
        {
            juce::StringArray codec;
            for (auto* argument : format().encoderArguments)
                codec.add(argument);
            juce::String output;
            EXPECT_TRUE(test::transcode(scratch->file("source.wav"), file, codec, &output)) << output;
        }
        return file;
    }

    // The take the loader makes of the file while the disk reads all of it.
    static std::shared_ptr<Take> cleanLoad(const juce::File& file)
    {
        auto& take = cleanLoads[file.getFullPathName()];
        if (take == nullptr)
        {
            TakeLoader loader;
            juce::String error;
            take = test::loadAndWait(loader, file, error);
            EXPECT_NE(take, nullptr) << error;
        }
        return take;
    }

    static inline std::unique_ptr<test::ScratchFolder> scratch;
    static inline std::map<juce::String, std::shared_ptr<Take>> cleanLoads;
};

// The loader either refuses the file or keeps the frames read before the failure, exactly as
// they are, and says which, within a bounded time (libFLAC asked for more bytes for ever).
TEST_P(FilesOnAFailingDisk, LoadKeepsOnlyWhatWasReadAndSaysTheDiskFailed)
{
    const auto file = encoded();
    const auto whole = cleanLoad(file);
    ASSERT_NE(whole, nullptr);

    auto loader = std::make_unique<TakeLoader>();
    const auto failing = failingAt(file, point());
    ASSERT_EQ(loader->start(file), "");
    for (int waited = 0; loader->isThreadRunning() && waited < 30000; waited += 5)
        juce::Thread::sleep(5);
    if (loader->isThreadRunning())
    {
        ADD_FAILURE() << "the loader is still reading after 30 s";
        (void) loader.release(); // its thread cannot be ended: leave it be
        return;
    }

    const auto failure = loader->takeFailure();
    const auto name = file.getFileName();
    const auto take = loader->take;
    if (take == nullptr)
    {
        EXPECT_EQ(failure, name + " could not be read from the disk: " + ioErrorText + ".");
        EXPECT_FALSE(format().keepsTheAudioBeforeALateFailure && point() != FailurePoint::early);
        return;
    }
    EXPECT_EQ(failure, "Part of " + name + " could not be read from the disk (" + ioErrorText
                           + "); Wendloft kept what it could.");
    const auto kept = take->getLength();
    EXPECT_LT(kept, whole->getLength());
    ASSERT_EQ(take->channels, whole->channels);
    bool same = true;
    for (int c = 0; c < take->channels; ++c)
        for (juce::int64 f = 0; f < kept && same; ++f)
            same = take->getSample(c, f) == whole->getSample(c, f);
    EXPECT_TRUE(same) << "the frames kept are not the file's";
}

// Batch conversion lists the file as failed for the disk, and leaves nothing behind.
TEST_P(FilesOnAFailingDisk, BatchConversionFailsForTheDiskAndLeavesNoOutput)
{
    const auto file = encoded();
    const auto out = scratch->file(juce::String("out-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    batch::Settings settings;
    settings.format = SaveFormat::wav16;
    settings.folder = out;

    const auto failing = failingAt(file, point());
    const auto outcome = finishedWithinHalfAMinute([file, settings] { return batch::convertFile(file, settings, {}, {}); });
    ASSERT_TRUE(outcome.has_value()) << "the conversion is still reading after 30 s";

    EXPECT_EQ(outcome->error, "It could not be read from the disk: " + ioErrorText + ".");
    EXPECT_EQ(out.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, FilesOnAFailingDisk,
                         ::testing::Combine(::testing::ValuesIn(failingFormats),
                                            ::testing::Values(FailurePoint::early, FailurePoint::late,
                                                              FailurePoint::badPatch)),
                         [](const auto& test) {
                             return std::string(std::get<0>(test.param).name) + failurePointName(std::get<1>(test.param));
                         });

class FaultyDiskTest : public ::testing::Test
{
protected:
    test::ScratchFolder scratch;
};

// A tape whose archive the disk fails to deliver, in an audio entry or in the directory at its
// end, is not called damaged or no tape at all.
TEST_F(FaultyDiskTest, ATapeTheDiskFailsToDeliverSaysSo)
{
    const auto file = scratch.file("song.wendloft");
    const auto tape = test::tapeOf({ test::sineTake(48000.0, 440.0, 480000) });
    ASSERT_EQ(TapeFile::save(tape, file, {}), "");
    for (const auto goodBytes : { file.getSize() * 4 / 10, file.getSize() - 40 })
    {
        const test::FaultyDisk failing(file, test::FaultyDisk::FailingReads { goodBytes });
        TapeState opened;
        EXPECT_EQ(TapeFile::load(file, opened, {}), "song.wendloft could not be read from the disk: " + ioErrorText + ".")
            << "good bytes: " << goodBytes;
    }
}

// A tag the disk fails to deliver is no tag: conversion is told why, instead of going on with
// part of a tag or none.
TEST_F(FaultyDiskTest, ATagTheDiskFailsToDeliverIsAFailureWithTheSystemsReason)
{
    const auto wav = scratch.file("tone.wav");
    const auto flac = scratch.file("tagged.flac");
    ASSERT_TRUE(test::runTool({ "sox", "-n", "-r", "44100", "-c", "1", wav.getFullPathName(), "synth", "0.5", "sine", "440" }));
    // A cover of noise, large enough that the tag spans several reads.
    juce::MemoryBlock cover(300000);
    juce::Random(7).fillBitsRandomly(cover.getData(), cover.getSize());
    const auto coverFile = scratch.file("cover.jpg");
    ASSERT_TRUE(coverFile.replaceWithData(cover.getData(), cover.getSize()));
    ASSERT_TRUE(test::runTool({ "flac", "-s", "--picture=3|image/jpeg||320x320x24|" + coverFile.getFullPathName(), "-T",
                                "TITLE=Song", "-o", flac.getFullPathName(), wav.getFullPathName() }));

    juce::String readFailure;
    EXPECT_EQ(readSourceTags(flac, {}, &readFailure).title, "Song");
    EXPECT_EQ(readFailure, "");

    const test::FaultyDisk failing(flac, test::FaultyDisk::FailingReads { 100000 });
    const auto tags = readSourceTags(flac, {}, &readFailure);
    EXPECT_EQ(readFailure, ioErrorText);
    EXPECT_TRUE(tags.isEmpty());
}

// The converted file is read back to check it; a disk that fails that read is named as the
// reason, not the conversion.
TEST_F(FaultyDiskTest, AConvertedFileTheDiskFailsToReadBackSaysSo)
{
    const auto source = scratch.file("tone.wav");
    ASSERT_TRUE(test::runTool({ "sox", "-n", "-r", "44100", "-c", "2", "-b", "16", source.getFullPathName(), "synth",
                                "1", "sine", "440" }));
    const auto out = scratch.file("out");
    ASSERT_TRUE(out.createDirectory());
    batch::Settings settings;
    settings.format = SaveFormat::flac16;
    settings.folder = out;

    const test::FaultyDisk failing(out, test::FaultyDisk::FailingReads { 10 });
    const auto outcome = batch::convertFile(source, settings, {}, {});

    EXPECT_EQ(outcome.error, "The converted file could not be read from the disk: " + ioErrorText + ".");
    EXPECT_EQ(out.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);
}

// A filesystem that cannot map files (some network and FUSE mounts) holds WAV and AIFF files as
// any other does: a whole one loads whole with nothing said, and one cut off loads what it holds
// and says that part could not be read.
TEST_F(FaultyDiskTest, UncompressedFilesOnAFilesystemThatCannotMapThemLoadAsAnywhere)
{
    constexpr int frames = 44100; // a second
    for (const auto* extension : { "wav", "aiff" })
    {
        for (const bool cutOff : { false, true })
        {
            const auto file = scratch.file(juce::String(cutOff ? "cut." : "whole.") + extension);
            ASSERT_TRUE(test::runTool({ "sox", "-n", "-r", "44100", "-c", "2", "-b", "16", file.getFullPathName(),
                                        "synth", "1", "sine", "440" }));
            // A cut in the middle of the audio, on a frame's edge: the last quarter is gone.
            const juce::int64 cutBytes = cutOff ? (frames / 4) * 4 : 0;
            if (cutOff)
            {
                ASSERT_EQ(::truncate(file.getFullPathName().toRawUTF8(), (off_t) (file.getSize() - cutBytes)), 0);
            }

            const test::FaultyDisk unmappable(scratch.folder, test::FaultyDisk::NoMapping {});
            TakeLoader loader;
            juce::String error;
            const auto take = test::loadAndWait(loader, file, error);
            ASSERT_NE(take, nullptr) << file.getFileName() << ": " << error;
            EXPECT_EQ(take->getLength(), frames - cutBytes / 4) << file.getFileName();
            EXPECT_EQ(loader.takeFailure(), cutOff ? "Part of the file could not be read; Wendloft kept what it could." : "")
                << file.getFileName();
        }
    }
}
} // namespace
} // namespace wendloft
