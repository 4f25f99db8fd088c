// LOAD, opening and saving tapes, SAVE of the take and the mix, the background jobs' outcome
// and unsaved flags, jobs that get no thread, EJECT and the drag renders, on a headless Session.
#include "support/ExternalTools.h"
#include "support/MediaTools.h"
#include "support/NamedPipe.h"
#include "support/SessionHarness.h"
#include "support/TapeFixtures.h"
#include "support/ThreadsRefused.h"

#include "io/TapeFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <ostream>
#include <thread>

namespace wendloft::test
{
namespace
{
// A sine WAV of its own: `seconds` long at `rate`, one or two channels.
juce::File writeWav(const juce::File& file, double rate, int channels, double seconds, float level = 0.25f)
{
    // Frames are rounded from rate times seconds: 44100 × 1.5 gives 66150 and 48000 × 1.5 gives
    // 72000, the same figures the loading test expects as the take's length.
    const int frames = (int) std::lround(rate * seconds);
    juce::AudioBuffer<float> buffer(channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int f = 0; f < frames; ++f)
            buffer.setSample(c, f, level * std::sin(2.0f * juce::MathConstants<float>::pi * 440.0f * (float) f / (float) rate));
    // A JUCE FileOutputStream writes after whatever the file already holds, so any earlier file of
    // this name is deleted first to keep each WAV fresh.
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(new juce::FileOutputStream(file), rate, (unsigned) channels, 24, {}, 0));
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only compile in functions that
    // return void and this one returns the file.
    EXPECT_NE(writer, nullptr);
    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer(buffer, 0, frames);
    return file;
}

// Walks a dotted path through a parsed report: a part made only of digits indexes an array, and
// any other part names a property. For example "streams.0.codec_name" reads
// object["streams"][0]["codec_name"]. A digit part on something that is not an array, or a missing
// name, gives a void var, whose text is empty.
juce::String stringAt(const juce::var& object, const char* path)
{
    juce::var v = object;
    for (const auto& part : juce::StringArray::fromTokens(path, ".", ""))
        v = part.containsOnly("0123456789") ? (v.isArray() ? v[part.getIntValue()] : juce::var())
                                            : v[juce::Identifier(part)];
    return v.toString();
}

// Fixture for file commands on a headless Session. It keeps a scratch folder for the files each
// test writes, plus the questions and the last yes-action caught by catchQuestions.
class SessionFiles : public SessionTest
{
protected:
    // Ticks the Session as its timer would until it leaves `mode` (at most 20 s).
    void waitWhile(Session::Mode mode)
    {
        // The deadline is 20 s on the high-resolution millisecond counter, so a job that never
        // ends fails the test instead of hanging it.
        const auto until = juce::Time::getMillisecondCounterHiRes() + 20000.0;
        while (session->getMode() == mode && juce::Time::getMillisecondCounterHiRes() < until)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            // Jobs finish on their own threads, but the Session's mode and status only move on
            // when update runs, so the loop calls it as the timer would, every 2 ms.
            session->update();
        }
        // ASSERT in a helper only returns from the helper, so the calling test goes on after a
        // timeout with the failure already recorded.
        ASSERT_NE(session->getMode(), mode) << "still " << (int) mode << ": " << session->getStatus();
    }

    // Starts a LOAD and waits until the Session leaves the loading mode. A load that is refused at
    // once never enters that mode, and then the wait returns straight away.
    void load(const juce::File& file)
    {
        session->loadFile(file);
        waitWhile(Session::Mode::loading);
    }

    // Writes settings for the next Session to read at its start.
    void store(std::initializer_list<std::pair<const char*, const char*>> values)
    {
        // The settings go to settingsFile as XML. The PropertiesFile writes its values out when it
        // is destroyed at the end of this function, so they are on disk before the next
        // startSession reads them.
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        juce::PropertiesFile file(settingsFile, options);
        for (const auto& [key, value] : values)
            file.setValue(key, value);
    }

    // The view is stored before the Session starts, so the new Session opens in the advanced view.
    // In the tests below, that view's tape has three tracks.
    void useAdvancedView()
    {
        store({ { "view", "advanced" } });
        startSession();
    }

    // Marks the work unsaved as an edit would.
    void edit() { session->setTape(session->getTape(), true); }

    // A confirm hook that remembers the question and the yes-action.
    void catchQuestions()
    {
        // Only the last question's yes-action is kept, and it is not run. A command that asks
        // therefore does nothing until the test calls yes(), and calling yes() twice runs the same
        // action twice.
        session->confirm = [this](const juce::String& question, std::function<void()> onYes) {
            questions.add(question);
            yes = std::move(onYes);
        };
    }

    ScratchFolder scratch;
    juce::StringArray questions;
    std::function<void()> yes;
};

// Each case loads a WAV of its own rate and channel count and checks the status sentence, the
// take's length and trim, the take's name and the saved flag.
TEST_F(SessionFiles, LoadingAWavReportsItsLengthRateAndChannels)
{
    startSession();
    struct Case
    {
        double rate;
        int channels;
        const char* ending;
    };
    // 1.5 s is shown as 00:01.5, and the rate and channel count follow: 44100 Hz reads as 44.1 kHz
    // and 48000 Hz as 48 kHz.
    for (const auto& c : { Case { 44100.0, 2, ": 00:01.5, 44.1 kHz stereo." }, Case { 48000.0, 1, ": 00:01.5, 48 kHz mono." } })
    {
        // The rate is part of the file name, so the second case writes a new file rather than one
        // the first case has loaded.
        const auto file = writeWav(scratch.file("Song " + juce::String(c.rate) + ".wav"), c.rate, c.channels, 1.5);
        load(file);
        EXPECT_EQ(session->getMode(), Session::Mode::stopped);
        EXPECT_FALSE(session->isStatusError());
        EXPECT_TRUE(session->getStatus().startsWith("Loaded " + file.getFileName())) << session->getStatus();
        EXPECT_TRUE(session->getStatus().endsWith(c.ending)) << session->getStatus();
        const auto& first = session->getTape().tracks.front();
        ASSERT_NE(first.take, nullptr);
        EXPECT_EQ(first.take->getLength(), (int64_t) std::lround(c.rate * 1.5));
        // A freshly loaded take is untrimmed: its out point is its full length.
        EXPECT_EQ(first.edit.trimOut, first.take->getLength());
        EXPECT_EQ(first.takeName, file.getFileNameWithoutExtension());
        EXPECT_FALSE(session->isTakeDirty()); // a loaded file is saved already
    }
    // The folder of the last LOAD is remembered in the settings under loadFolder.
    EXPECT_EQ(session->getSettings().getValue("loadFolder"), scratch.folder.getFullPathName());
}

TEST_F(SessionFiles, ADamagedFileIsAnErrorAndLeavesTheTakeAlone)
{
    startSession();
    load(writeWav(scratch.file("Good.wav"), 48000.0, 2, 0.5));
    const auto before = session->getTape().tracks.front().take;

    auto damaged = scratch.file("Damaged.wav");
    // The text here is not valid WAV content, so the reader must fail on it.
    damaged.replaceWithText("RIFF\x10\x00\x00\x00WAVEfmt garbage that is no sound at all");
    session->loadFile(damaged);
    // A damaged file may be refused before any loading starts. The wait is only needed if the
    // loading mode was entered.
    if (session->getMode() == Session::Mode::loading)
        waitWhile(Session::Mode::loading);

    EXPECT_TRUE(session->isStatusError()) << session->getStatus();
    EXPECT_NE(session->getMode(), Session::Mode::loading);
    // The comparison is of take pointers: a failed load leaves the earlier take object in place,
    // not a copy of it.
    EXPECT_EQ(session->getTape().tracks.front().take, before);
    EXPECT_EQ(session->getMode(), Session::Mode::stopped);
}

TEST_F(SessionFiles, PipesAndDevicesAreRefusedWithTheLoadsOwnSentenceWithoutBeingOpened)
{
    startSession();
    // The two named pipes carry a sound ending and a tape ending. wasOpened later tells whether
    // anything opened them.
    NamedPipe sound(scratch.file("a.wav"));
    NamedPipe tape(scratch.file("b.wendloft"));
    ASSERT_TRUE(sound.made() && tape.made());
    const auto device = scratch.file("zero.wav");
    // A symbolic link named like a WAV that leads to a device, so a check on the file name alone
    // cannot tell it apart from real audio.
    ASSERT_TRUE(juce::File("/dev/zero").createSymbolicLink(device, true));
    const auto cannotRead = [](const juce::String& name) {
        return "Wendloft can't read " + name + " - try WAV, MP3, FLAC, AIFF, Ogg or M4A / AAC / ALAC.";
    };

    // LOAD, a file named on the command line or handed over by a later start.
    for (const auto& file : { sound.file, device })
    {
        session->loadFile(file);
        if (session->getMode() == Session::Mode::loading)
            waitWhile(Session::Mode::loading);
        EXPECT_EQ(session->getStatus(), cannotRead(file.getFileName()));
        EXPECT_TRUE(session->isStatusError());
        // The Session had no take before these loads, so each refusal leaves it in noTake.
        EXPECT_EQ(session->getMode(), Session::Mode::noTake);
    }

    // A drop on the deck.
    session->importFiles({ sound.file, device }, 0, 0.0);
    waitWhile(Session::Mode::loading);
    // The import's status is the count, then each file's refusal sentence, joined by "; ".
    EXPECT_EQ(session->getStatus(), "Imported 0 audio files. " + cannotRead("a.wav") + "; " + cannotRead("zero.wav"));
    EXPECT_TRUE(session->isStatusError());

    // A tape from LOAD, the command line or a later start.
    session->openTape(tape.file);
    waitWhile(Session::Mode::loading);
    EXPECT_EQ(session->getStatus(), "b.wendloft is not a Wendloft tape.");
    EXPECT_TRUE(session->isStatusError());

    // Pipes are never opened for reading. Opening a FIFO for reading blocks until something writes
    // to it, so opening one could hang the load.
    EXPECT_FALSE(sound.wasOpened()) << "the sound file's pipe was opened";
    EXPECT_FALSE(tape.wasOpened()) << "the tape's pipe was opened";
    EXPECT_EQ(session->getTape().tracks.front().take, nullptr);
}

TEST_F(SessionFiles, LoadIsRefusedWhileBusyAndImportsAreLimited)
{
    startSession();
    // SessionProbe sets the mode directly, with no job behind it. This is enough to see the busy
    // refusal, and the mode is put back by hand afterwards.
    SessionProbe::setMode(*session, Session::Mode::busy);
    session->loadFile(scratch.file("x.wav"));
    EXPECT_EQ(session->getStatus(), "Stop first, then LOAD.");
    SessionProbe::setMode(*session, Session::Mode::noTake);

    // Seventeen copies of a path that does not exist. The refusal names the limit of 16, so the
    // count is checked before any file is looked at.
    std::vector<juce::File> seventeen(17, scratch.file("x.wav"));
    session->importFiles(seventeen, 0, 0.0);
    EXPECT_EQ(session->getStatus(), "Drop up to 16 audio files at a time.");
    EXPECT_TRUE(session->isStatusError());
    EXPECT_EQ(session->getMode(), Session::Mode::noTake);
    // A refused import leaves no undo step.
    EXPECT_FALSE(session->canUndo());
}

TEST_F(SessionFiles, ImportPlacesFilesOnEmptyOrNewTracksAndReportsFailures)
{
    useAdvancedView();
    const auto a = writeWav(scratch.file("A.wav"), 48000.0, 2, 0.3);
    const auto b = writeWav(scratch.file("B.wav"), 48000.0, 1, 0.2);
    auto bad = scratch.file("Bad.wav");
    bad.replaceWithText("not a sound");
    // The drop lands on track 1 at -5 s, with an unreadable file between two readable ones.
    session->importFiles({ a, bad, b }, 1, -5.0);
    waitWhile(Session::Mode::loading);

    const auto& tape = session->getTape();
    ASSERT_EQ(tape.tracks.size(), 3u);
    // Track 0 is left alone. A goes on the dropped track and B on the next one, because the
    // unreadable file takes no track.
    EXPECT_EQ(tape.tracks[0].take, nullptr);
    EXPECT_EQ(tape.tracks[1].takeName, "A");
    EXPECT_EQ(tape.tracks[2].takeName, "B");
    EXPECT_EQ(tape.tracks[1].offset, 0); // a negative drop time starts at 0
    EXPECT_EQ(session->getSelectedTrack(), 1);
    EXPECT_TRUE(session->getStatus().startsWith("Imported 2 audio files. Wendloft can't read Bad.wav")) << session->getStatus();
    EXPECT_TRUE(session->isStatusError());
    EXPECT_TRUE(session->canUndo());
    EXPECT_EQ(session->getMode(), Session::Mode::stopped);

    // Once the import is over, LOAD is a single load again.
    const auto c = writeWav(scratch.file("C.wav"), 48000.0, 2, 0.2);
    // A track is selected before the load, so LOAD names the track it loads onto.
    SessionProbe::select(*session, 0, 0);
    load(c);
    EXPECT_TRUE(session->getStatus().startsWith("Loaded C.wav onto ")) << session->getStatus();
}

TEST_F(SessionFiles, ATapeSavedAndOpenedAgainComesBackWhole)
{
    useAdvancedView();
    // The import marks the tape as unsaved, which the assert below checks before saving.
    session->importFiles({ writeWav(scratch.file("A.wav"), 44100.0, 2, 0.4) }, 0, 0.0);
    waitWhile(Session::Mode::loading);
    ASSERT_TRUE(session->isTapeDirty());

    const auto tapeFile = scratch.file("Session.wendloft");
    session->saveTape(tapeFile);
    // The save runs as a background job. The Session is busy and names the job kind as soon as
    // saveTape returns.
    EXPECT_EQ(session->getMode(), Session::Mode::busy);
    EXPECT_EQ(session->getJobKind(), "tape");
    waitWhile(Session::Mode::busy);
    EXPECT_FALSE(session->isStatusError()) << session->getStatus();
    // The status names the tape without its ending, then the folder it went to.
    EXPECT_TRUE(session->getStatus().startsWith("Saved the tape Session in " + scratch.folder.getFullPathName() + "."))
        << session->getStatus();
    EXPECT_FALSE(session->isTapeDirty());
    EXPECT_EQ(session->getTapeFile(), tapeFile);
    EXPECT_EQ(session->getSettings().getValue("tapeFolder"), scratch.folder.getFullPathName());

    // A fresh Session reads the same settings file, so the reopened tape is checked against a new
    // Session and not against the one that saved it.
    startSession();
    session->openTape(tapeFile);
    // The opening status, with 0%, is set before saveTape... before openTape returns, ahead of the
    // first tick.
    EXPECT_EQ(session->getStatus(), "Opening Session.wendloft (0%)... STOP cancels.");
    waitWhile(Session::Mode::loading);
    EXPECT_EQ(session->getStatus(), "Opened the tape Session.wendloft: 3 tracks.");
    EXPECT_EQ(session->getView(), Session::View::advanced);
    EXPECT_EQ(session->getMode(), Session::Mode::stopped);
    const auto& first = session->getTape().tracks.front();
    ASSERT_NE(first.take, nullptr);
    // 0.4 s at 44100 Hz is 17640 frames, so the take came back at its full length.
    EXPECT_EQ(first.take->getLength(), 17640);
    EXPECT_EQ(session->getTapeFile(), tapeFile);
    EXPECT_FALSE(session->isTapeDirty());
    // An opened tape starts unsaved-free and with no undo history.
    EXPECT_FALSE(session->canUndo());

    auto broken = scratch.file("Broken.wendloft");
    // Text that is not a tape. Opening it must fail and keep the current tape.
    broken.replaceWithText("no zip");
    session->openTape(broken);
    waitWhile(Session::Mode::loading);
    EXPECT_TRUE(session->isStatusError());
    EXPECT_EQ(session->getTape().tracks.front().take, first.take); // the tape stays
}

// While a tape is read the status line shows how far the reading got and that STOP cancels;
// STOP ends the reading, which is news, not an error, and the tape stays as it was.
TEST_F(SessionFiles, OpeningATapeShowsItsProgressAndStopCancelsIt)
{
    useAdvancedView();
    session->importFiles({ writeWav(scratch.file("A.wav"), 44100.0, 1, 0.1) }, 0, 0.0);
    waitWhile(Session::Mode::loading);
    const auto before = session->getTape().tracks.front().take;
    ASSERT_NE(before, nullptr);

    // The reading reports nothing until the test has seen the status at its start: the reading
    // thread may otherwise report before the status line is first filled.
    auto go = std::make_shared<std::atomic<bool>>(false);
    auto reported = std::make_shared<std::atomic<bool>>(false);
    // openTapeWith puts this reader in place of the real one, so Big.wendloft does not have to
    // exist. The reader waits for the go flag, then reports 0.257 every millisecond until told to
    // stop.
    SessionProbe::openTapeWith(*session, scratch.file("Big.wendloft"), [go, reported](TapeState&, const TapeFile::Progress& progress) {
        for (int i = 0; i < 10000 && ! go->load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (int i = 0; i < 10000; ++i) // never more than about ten seconds
        {
            // Reporting returns false once STOP was asked. The reader then returns the text that
            // becomes the status line.
            if (! progress(0.257))
                return juce::String("Opening was cancelled.");
            reported->store(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Reached only if STOP never got through in about ten seconds. The test then fails on the
        // status.
        return juce::String("The reading was never told to stop.");
    });
    EXPECT_EQ(session->getMode(), Session::Mode::loading);
    EXPECT_EQ(session->getStatus(), "Opening Big.wendloft (0%)... STOP cancels.");
    go->store(true);
    // Spins until the reader has reported once, so the next tick is sure to find a progress value.
    while (! reported->load())
        std::this_thread::yield();
    session->update();
    // 0.257 is shown as 25%: the percentage is cut down, not rounded up to 26.
    EXPECT_EQ(session->getStatus(), "Opening Big.wendloft (25%)... STOP cancels.");
    EXPECT_DOUBLE_EQ(session->getProgress(), 0.257);

    // STOP during an open cancels through the progress callback. Once the reader returns, the
    // status is its sentence and is not marked as an error.
    session->stop();
    waitWhile(Session::Mode::loading);
    EXPECT_EQ(session->getStatus(), "Opening was cancelled.");
    EXPECT_FALSE(session->isStatusError());
    EXPECT_EQ(session->getMode(), Session::Mode::stopped);
    EXPECT_EQ(session->getTape().tracks.front().take, before);
}

// A save format paired with the codec name that ffprobe is expected to report for the saved file.
struct FormatCase
{
    SaveFormat format;
    const char* codec;
};

class SessionSaveFormats : public SessionFiles, public ::testing::WithParamInterface<FormatCase>
{
};

// Saves a loaded 0.5 s stereo take in each deck format, then checks the codec, the channel count
// and the length with ffprobe.
TEST_P(SessionSaveFormats, TheTakeSavesInTheDeckFormat)
{
    startSession();
    load(writeWav(scratch.file("Take.wav"), 48000.0, 2, 0.5));
    SaveOptions options;
    options.format = GetParam().format;
    // The bit rate is set in every case. The assertions below look only at codec, channels and
    // duration.
    options.kbps = 192;
    const auto file = scratch.file("Saved" + extensionFor(options.format));
    // false saves the take alone. The mix test passes true for the mix and its stems.
    session->saveTo(file, options, false);
    ASSERT_EQ(session->getJobKind(), "take");
    waitWhile(Session::Mode::busy);
    EXPECT_EQ(session->getStatus(), "Saved " + file.getFileName() + " in " + scratch.folder.getFullPathName() + ".");
    EXPECT_FALSE(session->isStatusError());
    const auto info = testing::probe(file);
    EXPECT_EQ(stringAt(info, "streams.0.codec_name"), GetParam().codec);
    EXPECT_EQ(stringAt(info, "streams.0.channels"), "2");
    // A small tolerance on the duration, because some formats do not report exactly 0.5 s.
    EXPECT_NEAR(stringAt(info, "format.duration").getDoubleValue(), 0.5, 0.06);
    // After a save the take is named after the saved file.
    EXPECT_EQ(session->getTape().tracks.front().takeName, "Saved");
    // The chosen format is remembered in the settings as its integer value.
    EXPECT_EQ(session->getSettings().getIntValue("saveFormat"), (int) options.format);
}

// The codec name is used as the test name, which keeps each instance readable in the output.
INSTANTIATE_TEST_SUITE_P(DeckFormats, SessionSaveFormats,
                         ::testing::Values(FormatCase { SaveFormat::wav16, "pcm_s16le" },
                                           FormatCase { SaveFormat::wav24, "pcm_s24le" },
                                           FormatCase { SaveFormat::wav32Float, "pcm_f32le" },
                                           FormatCase { SaveFormat::mp3, "mp3" },
                                           FormatCase { SaveFormat::ogg, "vorbis" },
                                           FormatCase { SaveFormat::aac, "aac" }),
                         [](const auto& test) { return std::string(test.param.codec); });

TEST_F(SessionFiles, AnEncoderThatFailsSaysSoWithItsOwnCode)
{
    startSession();
    load(writeWav(scratch.file("Take.wav"), 48000.0, 2, 0.5));
    // A folder that is not empty where the export writes its part file: the encoder cannot
    // create its file there.
    const auto target = scratch.file("Blocked.m4a");
    // The export first writes to a part file beside the target. A non-empty folder already sits at
    // that path, so the encoder cannot create its file there.
    ASSERT_TRUE(scratch.file("Blocked.wendloft-part.m4a").getChildFile("inside.txt").create());
    SaveOptions options;
    options.format = SaveFormat::aac;
    options.kbps = 192;
    session->saveTo(target, options, false);
    waitWhile(Session::Mode::busy);
    EXPECT_TRUE(session->isStatusError());
    // A file operation that fails under the encoder gives its errno.
    EXPECT_TRUE(session->getStatus().contains("The AAC file could not be created (encoder error "
                                              + juce::String(EEXIST) + ")."))
        << session->getStatus();
    // A failed save leaves no file under the chosen name.
    EXPECT_FALSE(target.exists());
}

TEST_F(SessionFiles, TheMixAndStemsOfTracksWithOneNameGetFilesOfTheirOwn)
{
    useAdvancedView();
    session->importFiles({ writeWav(scratch.file("A.wav"), 48000.0, 2, 0.5),
                           writeWav(scratch.file("B.wav"), 48000.0, 2, 0.5),
                           writeWav(scratch.file("C.wav"), 48000.0, 2, 0.5) },
                         0, 0.0);
    waitWhile(Session::Mode::loading);
    // All three tracks get one name so that their stems clash. The copy goes back with setTape,
    // marked unsaved.
    auto copy = session->getTape();
    for (auto& track : copy.tracks)
        track.name = "Voice";
    copy.tracks[2].mix.mute = true; // muted tracks get no stem
    session->setTape(copy, true);

    // This FLAC path is never saved to. It is only checked at the end to show that nothing but the
    // chosen WAV name is used for the mix.
    const auto mix = scratch.file("Mix.flac");
    SaveOptions options;
    options.format = SaveFormat::wav16;
    const auto wavMix = scratch.file("Mix.wav");
    // true saves the mix plus one stem per unmuted track. The job kind counts two tracks because
    // one track is muted.
    session->saveTo(wavMix, options, true);
    EXPECT_EQ(session->getJobKind(), "mix and 2 tracks");
    waitWhile(Session::Mode::busy);
    EXPECT_EQ(session->getStatus(), "Saved the mix and 2 tracks: Mix.wav in " + scratch.folder.getFullPathName() + ".");
    EXPECT_TRUE(wavMix.existsAsFile());
    // Stems are named "<mix name> - <track name>". A second stem with the same name gets " (2)".
    EXPECT_TRUE(scratch.file("Mix - Voice.wav").existsAsFile());
    EXPECT_TRUE(scratch.file("Mix - Voice (2).wav").existsAsFile());
    EXPECT_FALSE(scratch.file("Mix - Voice (3).wav").exists());
    EXPECT_FALSE(mix.exists());
    // The mix and stems are exports, so the tape's unsaved flag stays set.
    EXPECT_TRUE(session->isTapeDirty()); // saving the mix is not saving the tape
}

TEST_F(SessionFiles, StemsNeverReplaceAFileBesideTheMix)
{
    useAdvancedView();
    session->importFiles({ writeWav(scratch.file("A.wav"), 48000.0, 2, 0.3) }, 0, 0.0);
    waitWhile(Session::Mode::loading);
    auto copy = session->getTape();
    copy.tracks[0].name = "Vocals";
    session->setTape(copy, true);

    const auto mix = scratch.file("Demo.wav");
    // The mix path already exists, as if the user had agreed to replace it, and a stem of the same
    // name also lies beside it.
    ASSERT_TRUE(mix.replaceWithText("the mix the user agreed to replace"));
    ASSERT_TRUE(scratch.file("Demo - Vocals.wav").replaceWithText("an earlier stem"));
    SaveOptions options;
    options.format = SaveFormat::wav16;
    session->saveTo(mix, options, true);
    waitWhile(Session::Mode::busy);
    EXPECT_FALSE(session->isStatusError()) << session->getStatus();
    // The earlier stem is kept, and the new stem goes to the next free name. Only the chosen mix
    // file itself is replaced.
    EXPECT_EQ(scratch.file("Demo - Vocals.wav").loadFileAsString(), "an earlier stem");
    EXPECT_FALSE(testing::decodeToFloat(scratch.file("Demo - Vocals (2).wav")).empty());
    EXPECT_FALSE(testing::decodeToFloat(mix).empty()) << "the mix itself is replaced";
}

TEST_F(SessionFiles, WorkChangedWhileItWasSavedStaysUnsaved)
{
    startSession();
    load(writeWav(scratch.file("Take.wav"), 48000.0, 2, 1.0));
    edit();
    ASSERT_TRUE(session->isTakeDirty());

    SaveOptions options;
    session->saveTo(scratch.file("Kept.wav"), options, false);
    // The gain is changed after the save has started but before its job ends, so the saved file no
    // longer matches the take.
    auto changed = session->getTape();
    changed.tracks.front().edit.gain = -6.0f;
    session->setTape(changed, true);
    waitWhile(Session::Mode::busy);
    // The take stays unsaved and the status says it changed during the save. The edit is kept.
    EXPECT_TRUE(session->isTakeDirty());
    EXPECT_TRUE(session->getStatus().contains("changed while it was saved")) << session->getStatus();
    EXPECT_EQ(session->getTape().tracks.front().edit.gain, -6.0f);

    // A second save with no change in between clears the unsaved flag.
    session->saveTo(scratch.file("Kept again.wav"), options, false);
    waitWhile(Session::Mode::busy);
    EXPECT_FALSE(session->isTakeDirty());
}

TEST_F(SessionFiles, AJobThatFailsIsAnErrorEvenWhenCancelWasAsked)
{
    startSession();
    load(writeWav(scratch.file("Take.wav"), 48000.0, 2, 1.0));
    SaveOptions options;
    // The target lies inside an existing file, so the save cannot create it.
    session->saveTo(scratch.file("Take.wav").getChildFile("Inside a file.wav"), options, false);
    // 1.5 s is long enough for the failure to have happened before STOP arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500)); // the save fails at once
    session->cancelSave(); // STOP comes after the failure, before the tick that reports it
    waitWhile(Session::Mode::busy);
    // The failure outranks the later STOP: the status is still an error.
    EXPECT_TRUE(session->isStatusError()) << session->getStatus();

    // A job told to stop reports its stop as news.
    load(writeWav(scratch.file("Long.wav"), 48000.0, 2, 8.0));
    edit();
    session->saveTape(scratch.file("Long.wendloft"));
    session->cancelSave();
    waitWhile(Session::Mode::busy);
    EXPECT_FALSE(session->isStatusError()) << session->getStatus();
    EXPECT_TRUE(session->isTapeDirty());
    // A stopped tape save leaves no file and keeps the tape unsaved.
    EXPECT_FALSE(scratch.file("Long.wendloft").exists());
}

TEST_F(SessionFiles, AnsweringYesToARefusedCommandKeepsTheWorkUnsaved)
{
    startSession();
    load(writeWav(scratch.file("Take.wav"), 48000.0, 2, 0.5));
    edit();
    catchQuestions();
    const auto other = writeWav(scratch.file("Other.wav"), 48000.0, 2, 0.5);

    session->loadFile(other);
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions[0], "Load Other.wav?\n\n\"Take\" has not been saved.");
    // The mode turns busy between the question and the answer, so the yes-action meets a Session
    // that cannot load.
    SessionProbe::setMode(*session, Session::Mode::busy); // something started before the answer
    yes();
    // The yes-action checks the mode again when it runs, refuses, and keeps the take unsaved.
    EXPECT_EQ(session->getStatus(), "Stop first, then LOAD.");
    EXPECT_TRUE(session->isTakeDirty());
    SessionProbe::setMode(*session, Session::Mode::stopped);

    // Yes with nothing in the way loads the file without asking again.
    yes();
    waitWhile(Session::Mode::loading);
    EXPECT_EQ(questions.size(), 1);
    EXPECT_EQ(session->getTape().tracks.front().takeName, "Other");
}

TEST_F(SessionFiles, OpeningATapeOverAnUnsavedSimpleTakeAsksFirst)
{
    startSession();
    load(writeWav(scratch.file("Take.wav"), 48000.0, 2, 0.5));
    edit();
    catchQuestions();
    // The tape file does not exist. The question comes before any reading, so its absence does not
    // matter here.
    session->openTape(scratch.file("Any.wendloft"));
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].startsWith("Open Any.wendloft?"));
    // Nothing is opened before the answer, and the take is still unsaved.
    EXPECT_NE(session->getMode(), Session::Mode::loading);
    EXPECT_TRUE(session->isTakeDirty());
}

TEST_F(SessionFiles, ScrappingTheTapeAsksAboutUnsavedWorkAndCanBeUndone)
{
    useAdvancedView();
    session->importFiles({ writeWav(scratch.file("A.wav"), 48000.0, 2, 0.3) }, 0, 0.0);
    waitWhile(Session::Mode::loading);
    catchQuestions();

    session->scrapTape();
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(session->hasTake()); // nothing happens before the answer
    EXPECT_TRUE(session->isTapeDirty());

    yes();
    EXPECT_FALSE(session->hasTake());
    EXPECT_FALSE(session->isTapeDirty());
    EXPECT_EQ(session->getMode(), Session::Mode::noTake);
    // Scrapping empties the tracks but keeps all three of them. It is one undo step.
    EXPECT_EQ(session->getTape().tracks.size(), 3u);
    EXPECT_TRUE(session->canUndo());
}

TEST_F(SessionFiles, ScrappingOneTrackNamesWhatWent)
{
    useAdvancedView();
    session->importFiles({ writeWav(scratch.file("A.wav"), 48000.0, 2, 0.3) }, 0, 0.0);
    waitWhile(Session::Mode::loading);
    session->scrapTrack(0);
    // The status names the take and the track, counting tracks from 1.
    EXPECT_TRUE(session->getStatus().startsWith("Scrapped \"A\" from Track 1")) << session->getStatus();
    // With its only take gone, the Session has no take.
    EXPECT_EQ(session->getMode(), Session::Mode::noTake);
    // An index past the last track does nothing, so the status is still the earlier one.
    session->scrapTrack(5); // no such track: nothing
    EXPECT_TRUE(session->getStatus().startsWith("Scrapped \"A\""));
}

TEST_F(SessionFiles, DragRendersTracksAndTheMixButNeverAGrowingTake)
{
    useAdvancedView();
    juce::String error;
    // Index -1 renders the mix. With nothing on the tape, both calls return an empty File and fill
    // in the error.
    EXPECT_EQ(session->renderForDrag(-1, error), juce::File());
    EXPECT_EQ(error, "The tape is empty.");
    EXPECT_EQ(session->renderForDrag(1, error), juce::File());
    EXPECT_EQ(error, "Track 2 has nothing on it.");

    session->importFiles({ writeWav(scratch.file("A.wav"), 48000.0, 2, 0.3) }, 0, 0.0);
    waitWhile(Session::Mode::loading);
    auto copy = session->getTape();
    // A track name with a colon and a slash in it.
    copy.tracks[0].name = "Lead: vocal/1";
    session->setTape(copy, true);

    const auto track = session->renderForDrag(0, error);
    EXPECT_TRUE(error.isEmpty()) << error;
    // The file is named "<track name> - <take name>.wav", with the colon and slash dropped from
    // the track name.
    EXPECT_EQ(track.getFileName(), "Lead vocal1 - A.wav");
    EXPECT_EQ(track.getParentDirectory().getFileName(), "Drag");
    // Drag renders are 24-bit PCM WAV.
    EXPECT_EQ(stringAt(testing::probe(track), "streams.0.codec_name"), "pcm_s24le");
    const auto mix = session->renderForDrag(-1, error);
    // The mix render is named after the tape with " (mix)" added.
    EXPECT_EQ(mix.getFileName(), "New tape (mix).wav");

    // Names that JUCE would read as a home folder ("~", "~user") stay in the drag folder.
    copy.tracks[0].name = "~";
    copy.tracks[0].takeName = "~nobody";
    session->setTape(copy, true);
    const auto tilde = session->renderForDrag(0, error);
    EXPECT_TRUE(error.isEmpty()) << error;
    EXPECT_EQ(tilde.getParentDirectory(), track.getParentDirectory()) << tilde.getFullPathName();
    // The lone "~" track name is left out, and the name starts with "- ". "~nobody" keeps its
    // tilde because it no longer starts the file name.
    EXPECT_EQ(tilde.getFileName(), "- ~nobody.wav");

    // While loading, the drag refuses with an empty File and names STOP.
    SessionProbe::setMode(*session, Session::Mode::loading);
    EXPECT_EQ(session->renderForDrag(-1, error), juce::File());
    EXPECT_EQ(error, "Stop first, then drag the audio out.");
    SessionProbe::setMode(*session, Session::Mode::stopped);
}

TEST_F(SessionFiles, DragRendersOfATakeNamedFromOutsideStayInTheDragFolder)
{
    startSession();
    load(writeWav(scratch.file("Take.wav"), 48000.0, 2, 0.5));
    auto copy = session->getTape();
    copy.tracks.front().takeName = "~"; // a song title from the player, say
    session->setTape(copy, true);
    // The selection is 9600 frames at 48 kHz, or 0.2 s, which gives the part's file name "0m0.0s -
    // 0m0.2s".
    session->setSelection({ 0, 9600 });

    juce::String error;
    const auto mix = session->renderForDrag(-1, error);
    EXPECT_TRUE(error.isEmpty()) << error;
    // The take's "~" name is not used: the mix is named "Wendloft mix (mix)".
    EXPECT_EQ(mix.getFileName(), "Wendloft mix (mix).wav");
    const auto part = session->renderSelectionForDrag(error);
    EXPECT_TRUE(error.isEmpty()) << error;
    EXPECT_EQ(part.getFileName(), "0m0.0s - 0m0.2s.wav");
    for (const auto& file : { mix, part })
    {
        EXPECT_EQ(file.getParentDirectory().getFileName(), "Drag") << file.getFullPathName();
        EXPECT_TRUE(file.existsAsFile());
    }
}

TEST_F(SessionFiles, LoudnessIsMeasuredAndSetAsOneUndoableStep)
{
    startSession();
    load(writeWav(scratch.file("Tone.wav"), 48000.0, 2, 3.0)); // 440 Hz at -12 dBFS: about -12.7 LUFS
    // The undo count is read before measuring, so each later step can be counted from here.
    const auto steps = SessionProbe::undoCount(*session);
    session->measureLoudnessNow();
    EXPECT_EQ(session->getStatus(), "Measuring the loudness...");
    EXPECT_EQ(session->getJobKind(), "loudness");
    waitWhile(Session::Mode::busy);
    EXPECT_TRUE(session->getStatus().startsWith("Loudness -12.")) << session->getStatus();
    EXPECT_TRUE(session->getStatus().contains("LUFS, loudest moment -12.0 dBFS")) << session->getStatus();
    // Measuring alone adds no undo step.
    EXPECT_EQ(SessionProbe::undoCount(*session), steps);

    session->normalizeLoudness(-14.0f);
    waitWhile(Session::Mode::busy);
    // A -14 LUFS target from about -12.7 LUFS is a gain of about -1.3 dB, set as one undo step.
    EXPECT_NEAR(session->getTape().tracks.front().edit.gain, -1.3f, 0.15f) << session->getStatus();
    EXPECT_TRUE(session->getStatus().contains("LUFS now (volume -1.")) << session->getStatus();
    EXPECT_EQ(SessionProbe::undoCount(*session), steps + 1);
    EXPECT_TRUE(session->isTakeDirty());

    const float gain = session->getTape().tracks.front().edit.gain;
    // STOP straight after starting: the status says nothing changed, and the gain is as before.
    session->normalizeLoudness(-23.0f);
    session->cancelSave();
    waitWhile(Session::Mode::busy);
    EXPECT_EQ(session->getStatus(), "Measuring was stopped; nothing was changed.");
    EXPECT_FALSE(session->isStatusError());
    EXPECT_EQ(session->getTape().tracks.front().edit.gain, gain);
}

TEST_F(SessionFiles, CleanUpPutsTheCleanedTakeInPlaceOrReportsItWasStopped)
{
    startSession();
    // With no take, CLEAN UP refuses before looking at its settings.
    session->cleanUp({});
    EXPECT_EQ(session->getStatus(), "Record or load a take first, then CLEAN UP.");

    load(writeWav(scratch.file("Tone.wav"), 48000.0, 1, 2.0));
    // Empty settings choose nothing to take out, so CLEAN UP asks for a choice.
    session->cleanUp({});
    EXPECT_EQ(session->getStatus(), "Choose what to take out first: hum, clicks or hiss.");

    const auto source = session->getTape().tracks.front().take;
    CleanUpSettings settings;
    settings.hissDb = 12.0f;
    session->cleanUp(settings);
    // Stopped at once, the clean-up keeps the source take object.
    session->cancelSave();
    waitWhile(Session::Mode::busy);
    EXPECT_EQ(session->getStatus(), "CLEAN UP was stopped; the take is as it was.");
    EXPECT_FALSE(session->isStatusError());
    EXPECT_EQ(session->getTape().tracks.front().take, source);

    // A steady tone has no hiss to learn: nothing changes and the note is an error.
    const auto steps = SessionProbe::undoCount(*session);
    session->cleanUp(settings);
    EXPECT_EQ(session->getJobKind(), "cleanup");
    waitWhile(Session::Mode::busy);
    // A steady tone gives the hiss learner nothing. The status is an error, with no new take and
    // no undo step.
    EXPECT_TRUE(session->getStatus().startsWith("Cleaned up: Nothing was found to clean up. ")) << session->getStatus();
    EXPECT_TRUE(session->isStatusError());
    EXPECT_EQ(SessionProbe::undoCount(*session), steps);
    EXPECT_EQ(session->getTape().tracks.front().take, source);

    // Clicks on the tone are repaired into a new take, one undo step.
    auto clicky = scratch.file("Clicky.wav");
    // A 1.5 s tone at 0.1, 72000 frames, which is rewritten below with clicks in it.
    writeWav(clicky, 48000.0, 1, 1.5, 0.1f);
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(new juce::FileInputStream(clicky), true));
        juce::AudioBuffer<float> buffer(1, (int) reader->lengthInSamples);
        reader->read(&buffer, 0, buffer.getNumSamples(), 0, true, false);
        // The reader is released before the file is deleted and rewritten, so the file is no
        // longer held open for reading.
        reader.reset();
        // Single samples at 12000, 36000 and 60000 (0.25, 0.75 and 1.25 s) are set to 0.95, far
        // above the tone's 0.1.
        for (int at : { 12000, 36000, 60000 })
            buffer.setSample(0, at, 0.95f);
        // Deleted before writing, because FileOutputStream would otherwise write after the old
        // content.
        clicky.deleteFile();
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(new juce::FileOutputStream(clicky), 48000.0, 1, 24, {}, 0));
        writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples());
    }
    load(clicky);
    const auto clickySource = session->getTape().tracks.front().take;
    const auto before = SessionProbe::undoCount(*session);
    CleanUpSettings clicks;
    clicks.clicks = 2;
    session->cleanUp(clicks);
    waitWhile(Session::Mode::busy);
    EXPECT_TRUE(session->getStatus().contains(" fixed.")) << session->getStatus();
    EXPECT_TRUE(session->getStatus().contains("UNDO puts it back as it was.")) << session->getStatus();
    // Repairing the clicks makes a new take and one undo step.
    EXPECT_EQ(SessionProbe::undoCount(*session), before + 1);
    EXPECT_NE(session->getTape().tracks.front().take, clickySource);
}

// -- No thread to be had ------------------------------------------------------------------------------

// A command whose work runs on a thread of its own, given while the deck plays an unsaved take
// (the advanced view's tape also saved once as Old.wendloft).
struct ThreadlessJob
{
    // The test name shown for this case.
    const char* name;
    // true runs the command in the advanced view, with the tape saved once as Old.wendloft.
    bool advanced;
    // Gives the command to the Session. The folder is the scratch folder, where any file the
    // command writes should land.
    void (*command)(Session& session, const juce::File& folder);
    const char* doing;     // what the refusal says could not start
    const char* doneStart; // how the status starts once the command has run to its end
};

// gtest prints parameters through PrintTo, so a failing case shows the job's name instead of the
// struct's raw bytes.
void PrintTo(const ThreadlessJob& job, std::ostream* out)
{
    *out << job.name;
}

// Each entry's doneStart is the start of the status when the command runs on its second try, with
// threads available.
const ThreadlessJob threadlessJobs[] = {
    { "SaveTake", false,
      [](Session& s, const juce::File& folder) { s.saveTo(folder.getChildFile("Keep.wav"), SaveOptions {}, false); },
      "saving Keep.wav", "Saved Keep.wav in " },
    { "SaveTape", true, [](Session& s, const juce::File& folder) { s.saveTape(folder.getChildFile("Keep.wendloft")); },
      "saving Keep.wendloft", "Saved the tape Keep in " },
    { "OpenTape", true, [](Session& s, const juce::File& folder) { s.openTape(folder.getChildFile("Old.wendloft")); },
      "opening Old.wendloft", "Opened the tape Old.wendloft: " },
    { "CleanUp", false,
      [](Session& s, const juce::File&) {
          // Click repair, so that CLEAN UP has something to do on the second run.
          CleanUpSettings clicks;
          clicks.clicks = 2;
          s.cleanUp(clicks);
      },
      "cleaning up the take", "Cleaned up: " },
    { "MeasureLoudness", false, [](Session& s, const juce::File&) { s.measureLoudnessNow(); }, "measuring the loudness",
      "Loudness -" },
};

// Fixture for commands given while no thread can be started. Each case runs in a copy of the test
// program and reports through stderr.
class SessionJobWithoutAThread : public SessionFiles, public ::testing::WithParamInterface<ThreadlessJob>
{
protected:
    // Builds the state every job is given in: an unsaved take, a divider, and the deck playing.
    void playAnUnsavedTake(const ThreadlessJob& job)
    {
        if (job.advanced)
        {
            useAdvancedView();
            session->importFiles({ writeWav(scratch.file("A.wav"), 44100.0, 2, 0.5) }, 0, 0.0);
            waitWhile(Session::Mode::loading);
            // The advanced path saves Old.wendloft, because the OpenTape job needs a tape to open
            // on its second run.
            session->saveTape(scratch.file("Old.wendloft"));
            waitWhile(Session::Mode::busy);
        }
        else
        {
            startSession();
            load(writeWav(scratch.file("A.wav"), 44100.0, 2, 0.5));
        }
        edit();
        // A divider at 4410 frames, 0.1 s at 44100 Hz. The check after the refusal expects it
        // still there.
        SessionProbe::setDividers(*session, { 4410 });
        // The player is prepared before play so that the deck is in its playing mode when the
        // command comes.
        preparePlayer(*session);
        session->play();
    }

    // In a copy of the test program of its own: the command while no thread can be had, then
    // once more when threads can be had again.
    void giveTheCommandWithoutAndWithAThread(const ThreadlessJob& job)
    {
        playAnUnsavedTake(job);
        const auto take = session->getTape().tracks.front().take;
        const bool takeDirty = session->isTakeDirty(), tapeDirty = session->isTapeDirty();
        const auto playing = session->getMode();
        {
            // Thread creation is refused only while this object lives. It is destroyed before the
            // checks so that the second command can get its threads.
            const NoNewThreads refused;
            job.command(*session, scratch.folder);
        }
        const auto said = session->getStatus();
        // kept is true only if the take is the same object, both unsaved flags are as before, the
        // divider list is unchanged, and no Keep file exists.
        const bool kept = session->getTape().tracks.front().take == take && session->isTakeDirty() == takeDirty
                          && session->isTapeDirty() == tapeDirty
                          && session->getDividers() == std::vector<int64_t> { 4410 }
                          && ! scratch.file("Keep.wav").exists() && ! scratch.file("Keep.wendloft").exists();
        // The results go to stderr as one line, which the EXPECT_EXIT matcher in the test reads
        // from the child.
        std::fprintf(stderr, "said: %s|error %d|still playing %d|kept %d\n", said.toRawUTF8(),
                     (int) session->isStatusError(), (int) (session->getMode() == playing), (int) kept);

        job.command(*session, scratch.folder);
        // Open goes into loading and the other jobs go busy. Waiting on a mode the Session is not
        // in returns at once, so both waits cover every job.
        waitWhile(Session::Mode::busy);
        waitWhile(Session::Mode::loading);
        std::fprintf(stderr, "then: %s\n", session->getStatus().toRawUTF8());
        // The folder is removed before the copy of the program ends with endCopyOfTestProgram.
        scratch.folder.deleteRecursively();
    }
};

// At the system's limit of threads or memory a command whose work needs a thread says it could
// not start and leaves everything as it was: the deck plays on, the take or tape stays unsaved
// and in place, the album's dividers stay, no file is written. Given again once threads can be
// had, it runs.
TEST_P(SessionJobWithoutAThread, SaysSoLeavesEverythingAsItWasAndCanBeGivenAgain)
{
    const auto& job = GetParam();
    // The threadsafe death-test style starts the test program again and runs only this test in it,
    // so the refused threads cannot touch the parent process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The expected text needs the refusal sentence, the error flag, playing on, everything kept,
    // and then the job's normal finishing status.
    EXPECT_EXIT(
        {
            giveTheCommandWithoutAndWithAThread(job);
            endCopyOfTestProgram(0);
        },
        ::testing::ExitedWithCode(0),
        ::testing::HasSubstr(std::string("said: Wendloft can't start ") + job.doing
                             + " - your computer is out of resources. Close some programs and try again.|error 1"
                               "|still playing 1|kept 1\nthen: "
                             + job.doneStart));
}

// Each instance is named after its job.
INSTANTIATE_TEST_SUITE_P(Jobs, SessionJobWithoutAThread, ::testing::ValuesIn(threadlessJobs),
                         [](const auto& param) { return std::string(param.param.name); });

// -- Import, opening and STOP: the view they leave behind ------------------------------------------

struct SimpleImportCase
{
    const char* name;
    // How many of A and B are dropped: 1 or 2.
    int files;
    // Whether track 1 holds audio before the drop.
    bool firstTrackHoldsAudio;
    // The drop time in seconds.
    double seconds;
    bool advanced;       // the import shows the advanced view
    int firstTrackUsed;  // where the first file lands (and the selection goes)
};

// In the simple view, a single file dropped at 0 on an empty track 1 stays simple. Two files, a
// later time or a filled track 1 each switch to the advanced view.
TEST_F(SessionFiles, ImportInTheSimpleViewShowsAdvancedWhenTheTakeIsNotAloneOnTrackOne)
{
    const SimpleImportCase cases[] = {
        { "one file at 0 onto the empty track 1", 1, false, 0.0, false, 0 },
        { "two files", 2, false, 0.0, true, 0 },
        { "one file later than 0", 1, false, 2.0, true, 0 },
        { "one file while track 1 holds audio", 1, true, 0.0, true, 1 },
    };
    const auto a = writeWav(scratch.file("A.wav"), 48000.0, 2, 0.2);
    const auto b = writeWav(scratch.file("B.wav"), 48000.0, 1, 0.2);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case starts a fresh Session, so the view from an earlier case does not carry over.
        startSession();
        if (c.firstTrackHoldsAudio)
            session->showDemoTape(tapeWith({ clipOf(sineTake(48000.0, 440.0, 4800)) }), "Old", Session::View::simple);
        std::vector<juce::File> files { a, b };
        // Resizing keeps A alone for one file, or A and B for two.
        files.resize((size_t) c.files);
        session->importFiles(files, 0, c.seconds);
        waitWhile(Session::Mode::loading);

        EXPECT_TRUE(session->getStatus().startsWith("Imported " + juce::String(c.files)
                                                    + (c.files == 1 ? " audio file." : " audio files.")))
            << session->getStatus();
        EXPECT_FALSE(session->isStatusError());
        EXPECT_EQ(session->getView(), c.advanced ? Session::View::advanced : Session::View::simple);
        EXPECT_EQ(session->getSettings().getValue("view", "simple"), c.advanced ? "advanced" : "simple");
        const auto& tape = session->getTape();
        // The advanced view's tape has three tracks, the simple view's only one.
        ASSERT_EQ(tape.tracks.size(), c.advanced ? 3u : 1u);
        EXPECT_EQ(tape.tracks[(size_t) c.firstTrackUsed].takeName, "A");
        // The file starts at the drop time in frames: 2.0 s × 48000 is 96000.
        EXPECT_EQ(tape.tracks[(size_t) c.firstTrackUsed].offset, (int64_t) (c.seconds * 48000.0));
        if (c.files == 2)
        {
            EXPECT_EQ(tape.tracks[1].takeName, "B");
        }
        EXPECT_EQ(session->getSelectedTrack(), c.firstTrackUsed);
        // The cursor moves to the drop time.
        EXPECT_EQ(SessionProbe::cursor(*session), (int64_t) (c.seconds * 48000.0));
        EXPECT_EQ(session->getMode(), Session::Mode::stopped);
        EXPECT_TRUE(session->canUndo());
    }
}

TEST_F(SessionFiles, OpeningATapeFromTheSimpleViewSwitchesViewsAsTheViewKeyDoes)
{
    TapeState saved = tapeWith({ clipOf(sineTake(48000.0, 440.0, 9600)) });
    const auto tapeFile = scratch.file("Band.wendloft");
    // TapeFile::save returns an empty string on success.
    ASSERT_EQ(TapeFile::save(saved, tapeFile, {}), "");

    // The simple view records from an input, so the song reader is off there; the advanced
    // view records system audio, which it names.
    store({ { "sourceKind", "input" } });
    startSession();
    ASSERT_EQ(session->getView(), Session::View::simple);
    ASSERT_FALSE(rig.nowPlaying->watching);
    // A pre-roll of 20 s, read back through the probe on the next line.
    session->setAlreadyRolling(20.0);
    ASSERT_EQ(SessionProbe::alreadyRolling(*session, 1), 20.0);

    session->openTape(tapeFile);
    waitWhile(Session::Mode::loading);
    EXPECT_EQ(session->getStatus(), "Opened the tape Band.wendloft: 3 tracks.");
    EXPECT_EQ(session->getView(), Session::View::advanced);
    EXPECT_EQ(session->getSettings().getValue("view"), "advanced");
    // Opening a tape switches to the advanced view, whose system-audio source turns the song
    // reader on.
    EXPECT_TRUE(rig.nowPlaying->watching) << "the song reader follows the advanced view's source";
    // The input pre-roll is cleared by the switch of view.
    EXPECT_EQ(SessionProbe::alreadyRolling(*session, 1), 0.0) << "the input pre-roll is forgotten";
    EXPECT_EQ(session->getTape().tracks.size(), 3u);
    EXPECT_EQ(session->getMode(), Session::Mode::stopped);
    // An opened tape has no undo history.
    EXPECT_FALSE(session->canUndo());

    // Back in the simple view the input source holds again.
    session->setView(Session::View::simple);
    EXPECT_FALSE(rig.nowPlaying->watching);
}

TEST_F(SessionFiles, StopDuringAnImportLeavesTheTracksAndTheNextLoadIsASingleLoad)
{
    useAdvancedView();
    const auto a = writeWav(scratch.file("A.wav"), 48000.0, 2, 2.0);
    const auto b = writeWav(scratch.file("B.wav"), 48000.0, 2, 2.0);
    auto bad = scratch.file("Bad.wav");
    bad.replaceWithText("not a sound");
    // A copy of the tape before the import, compared as a whole after STOP.
    const auto before = session->getTape();

    // The unreadable file comes first, so that its failure would show up later if the cancelled
    // import leaked into the next one.
    session->importFiles({ bad, a, b }, 0, 0.0);
    ASSERT_EQ(session->getMode(), Session::Mode::loading);
    // STOP takes effect at once: the status, mode and tape are checked without a tick in between.
    session->stop();
    EXPECT_EQ(session->getStatus(), "Import cancelled. Your tracks are unchanged.");
    EXPECT_FALSE(session->isStatusError());
    EXPECT_EQ(session->getMode(), Session::Mode::noTake);
    EXPECT_TRUE(session->getTape() == before);
    EXPECT_FALSE(session->canUndo());
    // Twenty ticks, in which reads that were still running must not place anything.
    for (int i = 0; i < 20; ++i) // the ticks after STOP place nothing
        session->update();
    EXPECT_TRUE(session->getTape() == before);

    const auto c = writeWav(scratch.file("C.wav"), 48000.0, 1, 0.3);
    load(c);
    EXPECT_TRUE(session->getStatus().startsWith("Loaded C.wav onto Track 1: ")) << session->getStatus();
    EXPECT_EQ(session->getTape().tracks[0].takeName, "C");
    EXPECT_EQ(session->getTape().tracks[1].take, nullptr);
    // Only the LOAD is in the undo history. The cancelled import left no step.
    EXPECT_EQ(SessionProbe::undoCount(*session), 1u);

    // A later import starts afresh: nothing of the cancelled one's failures or files.
    session->importFiles({ b }, 1, 0.0);
    waitWhile(Session::Mode::loading);
    EXPECT_TRUE(session->getStatus().startsWith("Imported 1 audio file.")) << session->getStatus();
    EXPECT_FALSE(session->getStatus().contains("Bad.wav")) << session->getStatus();
    EXPECT_FALSE(session->isStatusError());
    EXPECT_EQ(session->getTape().tracks[1].takeName, "B");
    EXPECT_EQ(session->getTape().tracks[2].take, nullptr);
}

// -- Album ----------------------------------------------------------------------------------------

// The tags in ffprobe's report of a file, from its container and its first stream, keys in
// lower case.
std::map<juce::String, juce::String> tagsIn(const juce::var& info)
{
    // Collects the container's tags first and then the first stream's, so a key found in both ends
    // up with the stream's value.
    std::map<juce::String, juce::String> tags;
    // A report without these keys gives void vars, which have no dynamic object and are skipped.
    for (const auto& where : { info["format"]["tags"], info["streams"][0]["tags"] })
        if (auto* object = where.getDynamicObject())
            for (const auto& property : object->getProperties())
                tags[property.name.toString().toLowerCase()] = property.value.toString();
    return tags;
}

// Builds a SongInfo with a title, an artist and an optional album.
SongInfo songOf(const juce::String& title, const juce::String& artist, const juce::String& album = {})
{
    SongInfo song;
    song.title = title;
    song.artist = artist;
    song.album = album;
    return song;
}

class SessionAlbumSave : public SessionFiles
{
protected:
    static constexpr double rate = 48000.0;
    static constexpr double songSeconds = 0.6;
    // 0.6 s at 48000 Hz is 28800 frames per album track.
    static constexpr int64_t songFrames = (int64_t) (songSeconds * rate);

    // A simple-view take of a tone with `songs` album tracks of the same length.
    void showAlbum(int songs)
    {
        startSession();
        // One tone long enough for every song. The dividers then cut it at each multiple of
        // songFrames, so `songs` tracks come out of the one take.
        session->showDemoTape(tapeWith({ clipOf(sineTake(rate, 440.0, songs * songFrames, 0.25f)) }), "Tape",
                              Session::View::simple);
        for (int s = 1; s < songs; ++s)
            session->addDivider(s * songFrames);
        // This ASSERT only ends the helper. The calling test still runs its own checks afterwards.
        ASSERT_EQ(session->getAlbumTracks().size(), (size_t) songs);
    }

    void nameThreeSongs()
    {
        // The first title has a colon and a slash, the second is empty, and the third has a
        // different artist.
        session->setAlbumSong(0, songOf("Dawn: Part 1/2", "Ana"));
        session->setAlbumSong(1, songOf("", "Ana"));
        session->setAlbumSong(2, songOf("Dusk", "Ben"));
    }
};

struct AlbumFormatCase
{
    SaveFormat format;
    // Whether the format stores an album artist tag. When false, that tag is not checked.
    bool albumArtistTag; // the format has a field for the album artist (not Ogg or WAV)
};

class SessionAlbumFormats : public SessionAlbumSave, public ::testing::WithParamInterface<AlbumFormatCase>
{
};

TEST_P(SessionAlbumFormats, AnAlbumOfThreeSongsIsThreeNumberedTaggedFiles)
{
    showAlbum(3);
    nameThreeSongs();
    const auto chosen = scratch.file("Chosen");
    ASSERT_TRUE(chosen.createDirectory().wasOk());
    SaveOptions options;
    options.format = GetParam().format;
    options.kbps = 192;
    const auto ext = extensionFor(options.format);

    // The album goes into a folder with the album's name inside the chosen folder. The status
    // names the first file as soon as the save starts.
    session->saveAlbum(chosen, "Night Songs", options);
    EXPECT_EQ(session->getJobKind(), "album of 3 tracks");
    // The colon and slash are dropped from the file name, giving "Dawn Part 12".
    EXPECT_EQ(session->getStatus(), "Saving 01 - Dawn Part 12" + ext + "...");
    waitWhile(Session::Mode::busy);

    const auto albumFolder = chosen.getChildFile("Night Songs");
    EXPECT_EQ(session->getStatus(), "Saved the album of 3 tracks: 01 - Dawn Part 12" + ext + " in "
                                        + albumFolder.getFullPathName() + ".");
    EXPECT_FALSE(session->isStatusError());
    // The settings remember the chosen folder, not the album folder inside it.
    EXPECT_EQ(session->getSettings().getValue("albumFolder"), chosen.getFullPathName());
    EXPECT_EQ(session->getSettings().getIntValue("saveFormat"), (int) options.format);
    // Lossy formats also remember their bit rate, under mp3Kbps.
    if (options.format == SaveFormat::mp3 || options.format == SaveFormat::ogg || options.format == SaveFormat::aac)
    {
        EXPECT_EQ(session->getSettings().getIntValue("mp3Kbps"), 192);
    }

    struct Expected
    {
        const char* file;
        const char* title;
        const char* artist;
    };
    // The second song has no title, so its tag reads "Track 2" and its file "02 - Track 02". The
    // title tag keeps the colon and slash.
    const Expected expected[] = { { "01 - Dawn Part 12", "Dawn: Part 1/2", "Ana" },
                                  { "02 - Track 02", "Track 2", "Ana" },
                                  { "03 - Dusk", "Dusk", "Ben" } };
    // Exactly three files, so nothing else is left in the album folder.
    EXPECT_EQ(albumFolder.getNumberOfChildFiles(juce::File::findFiles), 3);
    for (int i = 0; i < 3; ++i)
    {
        const auto file = albumFolder.getChildFile(expected[i].file + ext);
        SCOPED_TRACE(file.getFileName());
        ASSERT_TRUE(file.existsAsFile());
        const auto info = testing::probe(file);
        auto tags = tagsIn(info);
        EXPECT_EQ(tags["title"], expected[i].title);
        EXPECT_EQ(tags["artist"], expected[i].artist);
        EXPECT_EQ(tags["album"], "Night Songs");
        // getIntValue reads the leading number, so a track tag such as "1/3" still counts as 1.
        EXPECT_EQ(tags["track"].getIntValue(), i + 1) << tags["track"];
        if (GetParam().albumArtistTag)
        {
            // Formats name the album artist key with or without an underscore. Different artists
            // give "Various Artists".
            EXPECT_EQ(tags.count("album_artist") ? tags["album_artist"] : tags["albumartist"], "Various Artists");
        }
        EXPECT_NEAR(stringAt(info, "format.duration").getDoubleValue(), songSeconds, 0.06);
    }
}

// Each instance is named by its extension without the dot.
INSTANTIATE_TEST_SUITE_P(Formats, SessionAlbumFormats,
                         ::testing::Values(AlbumFormatCase { SaveFormat::mp3, true },
                                           AlbumFormatCase { SaveFormat::flac16, true },
                                           AlbumFormatCase { SaveFormat::ogg, false },
                                           AlbumFormatCase { SaveFormat::aac, true },
                                           AlbumFormatCase { SaveFormat::wav16, false }),
                         [](const auto& test) { return extensionFor(test.param.format).substring(1).toStdString(); });

TEST_F(SessionAlbumSave, AnAlbumNameOfDotsOrNothingStaysInsideTheChosenFolder)
{
    struct Case
    {
        const char* albumName;
        const char* folder;
    };
    // "~" would be the home folder and "~name" a user's home; a leading dot hides the folder.
    for (const auto& c : { Case { ".", "Album" }, Case { "..", "Album" }, Case { "", "Album" },
                           Case { "../Escape", "Escape" }, Case { "~", "Album" }, Case { "~/", "Album" },
                           Case { "~nobody here", "nobody here" } })
    {
        SCOPED_TRACE(c.albumName);
        showAlbum(2);
        // A new place for each case, so the counts below only see this case's folders.
        ScratchFolder place;
        const auto chosen = place.file("Chosen");
        ASSERT_TRUE(chosen.createDirectory().wasOk());
        SaveOptions options;
        options.format = SaveFormat::wav16;
        session->saveAlbum(chosen, c.albumName, options);
        waitWhile(Session::Mode::busy);

        EXPECT_FALSE(session->isStatusError()) << session->getStatus();
        EXPECT_TRUE(chosen.getChildFile(c.folder).getChildFile("01 - Track 01.wav").existsAsFile());
        EXPECT_TRUE(chosen.getChildFile(c.folder).getChildFile("02 - Track 02.wav").existsAsFile());
        // One entry in place and one in chosen show that nothing was written outside the album
        // folder.
        EXPECT_EQ(place.folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1) << "only the chosen folder";
        EXPECT_EQ(chosen.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1) << "only the album folder";
    }
}

TEST_F(SessionAlbumSave, ASecondAlbumOfTheSameNameWritesOverNothing)
{
    showAlbum(2);
    const auto albumFolder = scratch.folder.getChildFile("Live");
    // The first album's track already sits at the name the new album's first track would take.
    ASSERT_TRUE(albumFolder.createDirectory().wasOk());
    ASSERT_TRUE(albumFolder.getChildFile("01 - Track 01.wav").replaceWithText("the first album's track"));
    SaveOptions options;
    options.format = SaveFormat::wav16;
    session->saveAlbum(scratch.folder, "Live", options);
    // The taken name is moved on to " (2)" before the save starts, and the status already shows
    // it.
    EXPECT_EQ(session->getStatus(), "Saving 01 - Track 01 (2).wav...");
    waitWhile(Session::Mode::busy);

    EXPECT_EQ(session->getStatus(), "Saved the album of 2 tracks: 01 - Track 01 (2).wav in "
                                        + albumFolder.getFullPathName() + ".");
    EXPECT_EQ(albumFolder.getChildFile("01 - Track 01.wav").loadFileAsString(), "the first album's track");
    // The decoded sample count covers both channels: 2 × 28800 for one 0.6 s song.
    EXPECT_EQ(testing::decodeToFloat(albumFolder.getChildFile("01 - Track 01 (2).wav")).size(), (size_t) (2 * songFrames));
    EXPECT_TRUE(albumFolder.getChildFile("02 - Track 02.wav").existsAsFile()) << "a free name stays as it is";
    // The old file, the renamed first track, and the second track under its free name.
    EXPECT_EQ(albumFolder.getNumberOfChildFiles(juce::File::findFiles), 3);
}

// A title of many-byte characters makes a name that fits, with the part and tag files saving
// puts beside it; the whole album is written.
TEST_F(SessionAlbumSave, AlbumTracksWithLongTitlesAreSavedWhole)
{
    // Joins `times` copies of a UTF-8 character into one title.
    const auto repeat = [](const char* utf8, int times) {
        juce::String text;
        for (int i = 0; i < times; ++i)
            text += juce::String::fromUTF8(utf8);
        return text;
    };
    struct Case
    {
        SaveFormat format;
        juce::String title;
    };
    const Case cases[] = { { SaveFormat::mp3, repeat("\xe6\xad\x8c", 73) },      // 73 CJK characters
                           { SaveFormat::flac16, repeat("\xf0\x9f\x8e\xb5", 55) } }; // 55 emoji
    for (const auto& c : cases)
    {
        SCOPED_TRACE(extensionFor(c.format));
        showAlbum(2);
        session->setAlbumSong(0, songOf(c.title, "Ana"));
        session->setAlbumSong(1, songOf(c.title + "!", "Ana"));
        ScratchFolder place;
        SaveOptions options;
        options.format = c.format;
        session->saveAlbum(place.folder, c.title, options);
        waitWhile(Session::Mode::busy);
        EXPECT_FALSE(session->isStatusError()) << session->getStatus();

        // Exactly one album folder. Its name is the title shortened, so it is a prefix of the
        // title.
        const auto albums = place.folder.findChildFiles(juce::File::findDirectories, false);
        ASSERT_EQ(albums.size(), 1);
        EXPECT_TRUE(c.title.startsWith(albums[0].getFileName()));
        const auto files = albums[0].findChildFiles(juce::File::findFiles, false);
        // Exactly two files: the part and tag files written during the save do not remain.
        ASSERT_EQ(files.size(), 2) << "both album tracks, and nothing left beside them";
        for (const auto& file : files)
        {
            // Each file name is a prefix of its "NN - title" name.
            EXPECT_TRUE(("01 - " + c.title).startsWith(file.getFileNameWithoutExtension())
                        || ("02 - " + c.title).startsWith(file.getFileNameWithoutExtension()))
                << file.getFileName();
            // The title tag keeps at least the first four characters of the title.
            EXPECT_EQ(tagsIn(testing::probe(file))["title"].substring(0, 4), c.title.substring(0, 4));
        }
    }
}

TEST_F(SessionAlbumSave, TheAdvancedViewSavesTheSelectedTracksClipAloneFromWhereItStarts)
{
    useAdvancedView();
    // Track 1 holds a louder tone that must not reach the album; the album's take lies on
    // track 2 and starts 1 s into the tape.
    session->importFiles({ writeWav(scratch.file("Loud.wav"), rate, 2, 4.0, 0.5f) }, 0, 0.0);
    waitWhile(Session::Mode::loading);
    // The album's take, at 0.25, goes on track 1 starting at 1 s, so it runs from 1 s to 4 s of
    // the tape.
    session->importFiles({ writeWav(scratch.file("Songs.wav"), rate, 2, 3.0, 0.25f) }, 1, 1.0);
    waitWhile(Session::Mode::loading);
    ASSERT_EQ(session->getSelectedTrack(), 1);
    // Dividers at 2 s and 3 s of tape time cut the take into three 1 s album tracks: 1–2, 2–3 and
    // 3–4 s.
    session->addDivider((int64_t) (2 * rate));
    session->addDivider((int64_t) (3 * rate));
    ASSERT_EQ(session->getAlbumTracks().size(), 3u);

    SaveOptions options;
    options.format = SaveFormat::wav16;
    session->saveAlbum(scratch.folder, "Side B", options);
    waitWhile(Session::Mode::busy);
    EXPECT_FALSE(session->isStatusError()) << session->getStatus();
    for (const auto* name : { "01 - Track 01.wav", "02 - Track 02.wav", "03 - Track 03.wav" })
    {
        SCOPED_TRACE(name);
        const auto file = scratch.folder.getChildFile("Side B").getChildFile(name);
        ASSERT_TRUE(file.existsAsFile());
        const auto samples = testing::decodeToFloat(file);
        // 1 s of stereo at 48000 Hz is 96000 samples.
        EXPECT_EQ(samples.size(), (size_t) (2 * rate)) << "one second of stereo";
        float peak = 0.0f;
        for (const auto sample : samples)
            peak = std::max(peak, std::abs(sample));
        // A peak between 0.1 and 0.3 matches the 0.25 tone alone. Track 0's 0.5 tone mixed in
        // would push it higher.
        EXPECT_GT(peak, 0.1f) << "the track's own tone";
        EXPECT_LT(peak, 0.3f) << "nothing of the other track";
    }
}

TEST_F(SessionAlbumSave, AnAlbumFolderThatCannotBeMadeIsAnError)
{
    showAlbum(2);
    const auto notAFolder = scratch.file("Notes.txt");
    // A file sits where the album folder's parent should be, so the folder cannot be made.
    ASSERT_TRUE(notAFolder.replaceWithText("a file where a folder should be"));
    session->saveAlbum(notAFolder, "Live", {});
    waitWhile(Session::Mode::busy);
    EXPECT_EQ(session->getStatus(),
              "The album folder could not be made: " + notAFolder.getChildFile("Live").getFullPathName());
    EXPECT_TRUE(session->isStatusError());
}

TEST_F(SessionAlbumSave, OneAlbumTrackIsNoAlbum)
{
    showAlbum(1);
    // With a single album track the save is refused at once and never turns busy. No folder is
    // made.
    session->saveAlbum(scratch.folder, "One", {});
    EXPECT_EQ(session->getStatus(),
              "There is one track: find the gaps with ALBUM, or add dividers at the playhead, then save the album.");
    EXPECT_NE(session->getMode(), Session::Mode::busy);
    EXPECT_FALSE(scratch.file("One").exists());
}

TEST_F(SessionAlbumSave, AlbumTrackTagsNumberTheTracksAndShareWhatTheSongsAgreeOn)
{
    showAlbum(3);
    nameThreeSongs();
    // An empty title is filled in as "Track N", counting from 1.
    EXPECT_EQ(session->tagsForAlbumTrack(1, "Fallback").title, "Track 2");
    // With no typed title and no album of its own, the song's album is the fallback passed in.
    EXPECT_EQ(session->tagsForAlbumTrack(2, "Fallback").album, "Fallback");
    EXPECT_EQ(session->tagsForAlbumTrack(2, "Fallback").trackTotal, 3);

    // The album artist: different artists give "Various Artists", one artist (the others
    // unnamed) gives that artist, none gives nothing; a song's own album artist stays its own.
    struct ArtistCase
    {
        const char* artists[3];
        const char* ownAlbumArtist; // of the second song
        const char* expected[3];
    };
    // Cases: two artists against one, one artist with the others blank, all blank, and a song that
    // carries its own album artist.
    const ArtistCase artistCases[] = {
        { { "Ana", "Ana", "Ben" }, "", { "Various Artists", "Various Artists", "Various Artists" } },
        { { "Ana", "", "Ana" }, "", { "Ana", "Ana", "Ana" } },
        { { "", "", "" }, "", { "", "", "" } },
        { { "Ana", "Ben", "Ana" }, "Ben's Band", { "Various Artists", "Ben's Band", "Various Artists" } },
    };
    for (const auto& c : artistCases)
    {
        SCOPED_TRACE(juce::String(c.artists[0]) + "/" + c.artists[1] + "/" + c.artists[2]);
        for (int i = 0; i < 3; ++i)
        {
            auto song = songOf("Song", c.artists[i]);
            // Only the second song gets its own album artist, which it keeps in place of the
            // shared one.
            if (i == 1)
                song.albumArtist = c.ownAlbumArtist;
            session->setAlbumSong(i, song);
        }
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(session->tagsForAlbumTrack(i, {}).albumArtist, c.expected[i]) << "track " << i + 1;
    }

    // The album: the typed title first, then the song's own album, then the fallback.
    session->setAlbumSong(0, songOf("One", "Ana", "Their Album"));
    EXPECT_EQ(session->tagsForAlbumTrack(0, "Fallback").album, "Their Album");
    EXPECT_EQ(session->tagsForAlbumTrack(1, "Fallback").album, "Fallback");
    // A typed albumTitle wins over the song's own album, for every track.
    session->albumTitle = "Typed";
    EXPECT_EQ(session->tagsForAlbumTrack(0, "Fallback").album, "Typed");
    EXPECT_EQ(session->tagsForAlbumTrack(1, "Fallback").album, "Typed");
    // Cleared so that the cover checks below are not affected by the typed title.
    session->albumTitle.clear();

    // The cover: the song's own, else the first one of the album.
    const char png[] = "\x89PNG\r\n\x1a\n";
    const char other[] = "\xff\xd8\xff\xe0";
    auto withCover = songOf("Two", "Ana");
    // sizeof minus one leaves out the array's closing NUL, so only the bytes themselves form the
    // cover.
    withCover.artwork = juce::MemoryBlock(png, sizeof(png) - 1);
    session->setAlbumSong(1, withCover);
    auto withOther = songOf("Three", "Ana");
    withOther.artwork = juce::MemoryBlock(other, sizeof(other) - 1);
    session->setAlbumSong(2, withOther);
    // Track 0 has no cover of its own and takes the first cover in the album, which is track 1's.
    EXPECT_EQ(session->tagsForAlbumTrack(0, {}).cover, withCover.artwork);
    EXPECT_EQ(session->tagsForAlbumTrack(2, {}).cover, withOther.artwork);

    // Outside the album tracks: nothing at all.
    for (int index : { -1, 3 })
    {
        const auto none = session->tagsForAlbumTrack(index, "Fallback");
        EXPECT_TRUE(none.isEmpty()) << index;
        EXPECT_EQ(none.album, "") << index;
        EXPECT_EQ(none.trackTotal, 0) << index;
    }
}

TEST_F(SessionAlbumSave, AlbumTrackTagsFollowTheSongOfEachTrack)
{
    // A divider at the very start of the take closes no album track: the first track is the
    // second song's.
    showAlbum(3);
    // A divider at frame 0 closes no album track, so two tracks remain. The first song, "Before",
    // lies before any of them.
    SessionProbe::setDividers(*session, { 0, 2 * songFrames });
    SessionProbe::setAlbumSongs(*session, { songOf("Before", "A"), songOf("First", "B"), songOf("Second", "C") });
    ASSERT_EQ(session->getAlbumTracks().size(), 2u);
    EXPECT_EQ(session->tagsForAlbumTrack(0, {}).title, "First");
    EXPECT_EQ(session->tagsForAlbumTrack(0, {}).track, 1);
    EXPECT_EQ(session->tagsForAlbumTrack(1, {}).title, "Second");
    EXPECT_EQ(session->tagsForAlbumTrack(1, {}).trackTotal, 2);
    // The two album tracks have artists B and C, which differ, so the album artist is "Various
    // Artists".
    EXPECT_EQ(session->tagsForAlbumTrack(0, {}).albumArtist, "Various Artists");

    // One album track: no number, and an empty title stays empty.
    showAlbum(1);
    session->setAlbumSong(0, songOf("", "Ana"));
    const auto single = session->tagsForAlbumTrack(0, "Fallback");
    EXPECT_EQ(single.title, "");
    EXPECT_EQ(single.artist, "Ana");
    EXPECT_EQ(single.album, "Fallback");
    EXPECT_EQ(single.track, 0);
    EXPECT_EQ(single.trackTotal, 0);
    EXPECT_EQ(single.albumArtist, "");
}

TEST_F(SessionAlbumSave, ASimpleTakeWithOneNamedSongIsSavedWithItsTags)
{
    showAlbum(1);
    session->setAlbumSong(0, songOf("Tune", "Band", "Record"));
    SaveOptions options;
    options.format = SaveFormat::mp3;
    options.tags.comment = "typed in the save menu";
    const auto file = scratch.file("Tune.mp3");
    // With one named song and no dividers, the song's tags replace the save menu's tags entirely,
    // so the comment typed in the menu is gone.
    session->saveTo(file, options, false);
    waitWhile(Session::Mode::busy);
    auto tags = tagsIn(testing::probe(file));
    EXPECT_EQ(tags["title"], "Tune");
    EXPECT_EQ(tags["artist"], "Band");
    EXPECT_EQ(tags["album"], "Record");
    // A single song gets no track number.
    EXPECT_EQ(tags.count("track"), 0u) << tags["track"];
    EXPECT_EQ(tags.count("comment"), 0u) << "the song's tags replace the menu's";

    // With dividers the save menu's tags are used as they are.
    showAlbum(2);
    session->setAlbumSong(0, songOf("Tune", "Band", "Record"));
    const auto plain = scratch.file("Plain.mp3");
    session->saveTo(plain, options, false);
    waitWhile(Session::Mode::busy);
    tags = tagsIn(testing::probe(plain));
    EXPECT_EQ(tags.count("title"), 0u) << tags["title"];
    EXPECT_EQ(tags["comment"], "typed in the save menu");
}
} // namespace
} // namespace wendloft::test
