// The take loader: what it makes of files of every shape, damaged and hostile ones included.
#include "DamagedCompressed.h"
#include "LoaderFixtures.h"
#include "support/MediaTools.h"
#include "support/NamedPipe.h"
#include "support/ThreadsRefused.h"
#include "io/TakeLoader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <random>

namespace wendloft
{
namespace
{
using test::loadAndWait;
using test::refusalOf;
using test::waitWhileOpening;
const juce::String partial = "Part of the file could not be read; Wendloft kept what it could.";
constexpr int blockFrames = 65536; // what the loader reads at a time

// Sample of channel c at frame f in the files written here: distinct per channel and frame.
int16_t pattern(int c, int64_t f) { return (int16_t) ((f * 7 + c * 1000) % 20000 - 10000); }

juce::File writeWav(const juce::File& file, double rate, int channels, int frames)
{
    std::vector<std::vector<int>> data((size_t) channels, std::vector<int>((size_t) frames));
    std::vector<const int*> pointers;
    for (int c = 0; c < channels; ++c)
    {
        for (int f = 0; f < frames; ++f)
            data[(size_t) c][(size_t) f] = (int) pattern(c, f) * 65536; // 16 bits, left-justified
        pointers.push_back(data[(size_t) c].data());
    }
    pointers.push_back(nullptr);
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    std::unique_ptr<juce::AudioFormatWriter> writer(
        juce::WavAudioFormat().createWriterFor(stream.get(), rate, (unsigned int) channels, 16, {}, 0));
    EXPECT_TRUE(writer != nullptr);
    stream.release();
    if (frames > 0)
        writer->write(pointers.data(), frames);
    return file;
}

int findChunk(const juce::MemoryBlock& bytes, const char* id)
{
    const auto* begin = static_cast<const char*>(bytes.getData());
    const auto* end = begin + bytes.getSize();
    const auto* at = std::search(begin, end, id, id + 4);
    return at == end ? -1 : (int) (at - begin);
}

float expected(int c, int64_t f) { return (float) pattern(c, f) / 32768.0f; }

class TakeLoaderTest : public ::testing::Test
{
protected:
    // Loads the file and checks the take against ffmpeg's decode of it, sample for sample, and
    // the loader's failure text.
    void expectLoadsAsFfmpegDecodes(const juce::File& file, int channels, const juce::String& failure)
    {
        const auto take = loadAndWait(loader, file, error);
        ASSERT_TRUE(take != nullptr) << error;
        EXPECT_EQ(loader.takeFailure(), failure);
        const auto reference = test::decodeWithFfmpeg(file, channels);
        ASSERT_EQ(reference.size(), (size_t) channels);
        ASSERT_GT(reference[0].size(), 65536u) << "the file ends in the take's second block";
        ASSERT_EQ(take->getLength(), (int64_t) reference[0].size());
        int64_t different = 0;
        for (int ch = 0; ch < channels; ++ch)
            for (int64_t f = 0; f < take->getLength(); ++f)
                different += take->getSample(ch, f) != reference[(size_t) ch][(size_t) f];
        EXPECT_EQ(different, 0);
    }

    test::ScratchFolder scratch;
    TakeLoader loader;
    juce::String error;
};

TEST_F(TakeLoaderTest, KeepsTheFirstTwoChannelsAndTheFilesOwnRate)
{
    struct Case { double rate; int fileChannels; int takeChannels; };
    for (const auto& c : { Case { 96000, 6, 2 }, Case { 44100, 1, 1 }, Case { 8000, 2, 2 } })
    {
        const auto file = writeWav(scratch.file("shape.wav"), c.rate, c.fileChannels, 70000);
        const auto take = loadAndWait(loader, file, error);
        ASSERT_TRUE(take != nullptr) << error;
        EXPECT_EQ(take->sampleRate, c.rate);
        EXPECT_EQ(take->channels, c.takeChannels);
        ASSERT_EQ(take->getLength(), 70000);
        for (int ch = 0; ch < c.takeChannels; ++ch)
            for (int64_t f : { 0, 1, 65535, 65536, 69999 })
                EXPECT_EQ(take->getSample(ch, f), expected(ch, f)) << "channel " << ch << " frame " << f;
        EXPECT_EQ(loader.takeFailure(), "");
    }
}

TEST_F(TakeLoaderTest, ReadsWaveInCapitalsThroughThePlainWavReader)
{
    const auto file = writeWav(scratch.file("take.wav"), 48000, 2, 1000);
    const auto wave = scratch.file("TAKE.WAVE");
    ASSERT_TRUE(file.moveFileTo(wave));
    const auto take = loadAndWait(loader, wave, error);
    ASSERT_TRUE(take != nullptr) << error;
    EXPECT_EQ(take->getLength(), 1000);
    EXPECT_EQ(take->getSample(1, 999), expected(1, 999));
}

TEST_F(TakeLoaderTest, SaysWhenAFileHoldsNoAudioOrCannotBeRead)
{
    writeWav(scratch.file("empty.wav"), 48000, 2, 0);
    EXPECT_EQ(refusalOf(loader, scratch.file("empty.wav")), "empty.wav holds no audio.");
    scratch.file("notes.mp3").replaceWithText("These are not the sounds you are looking for.\n");
    EXPECT_EQ(refusalOf(loader, scratch.file("notes.mp3")),
              "Wendloft can't read notes.mp3 - try WAV, MP3, FLAC, AIFF, Ogg or M4A / AAC / ALAC.");
    EXPECT_EQ(refusalOf(loader, scratch.file("missing.wav")),
              "Wendloft can't read missing.wav - try WAV, MP3, FLAC, AIFF, Ogg or M4A / AAC / ALAC.");

    // The file is opened on the loader's thread: starting never waits for it, and the
    // sentence comes with no take once the opening has ended.
    EXPECT_EQ(loader.start(scratch.file("notes.mp3")), "");
    waitWhileOpening(loader);
    EXPECT_EQ(loader.take, nullptr);
    EXPECT_TRUE(loader.takeFailure().startsWith("Wendloft can't read notes.mp3"));
}

// An MP3 whose info frame counts frames that are not there: its headers promise audio, and
// only reading the file through on the loader's thread finds none. No take is made of it.
TEST_F(TakeLoaderTest, AnMp3OfOnlyItsInfoFrameHoldsNoAudio)
{
    const auto wav = writeWav(scratch.file("tone.wav"), 44100, 2, 44100);
    const auto mp3 = scratch.file("tone.mp3");
    juce::String output;
    ASSERT_TRUE(test::runTool({ "lame", "--quiet", "-b", "128", wav.getFullPathName(), mp3.getFullPathName() }, &output)) << output;
    juce::MemoryBlock bytes;
    ASSERT_TRUE(mp3.loadFileAsData(bytes));
    const auto* data = static_cast<const unsigned char*>(bytes.getData());
    ASSERT_TRUE(bytes.getSize() > 4 && data[0] == 0xff && (data[1] & 0xe0) == 0xe0) << "no ID3 tag before the first frame";
    const bool padded = (data[2] & 0x02) != 0;
    const size_t infoFrame = 144 * 128000 / 44100 + (padded ? 1 : 0); // MPEG-1 layer III at 128 kbit/s
    mp3.replaceWithData(data, infoFrame);

    EXPECT_EQ(loadAndWait(loader, mp3, error), nullptr);
    EXPECT_EQ(error, "Wendloft can't read tone.mp3 - try WAV, MP3, FLAC, AIFF, Ogg or M4A / AAC / ALAC.");
}

TEST_F(TakeLoaderTest, APipeOrADeviceIsRefusedWithoutBeingOpened)
{
    test::NamedPipe pipe(scratch.file("pipe.wav"));
    ASSERT_TRUE(pipe.made());
    const auto device = scratch.file("zero.wave");
    ASSERT_TRUE(juce::File("/dev/zero").createSymbolicLink(device, true));
    EXPECT_EQ(refusalOf(loader, pipe.file), "Wendloft can't read pipe.wav - try WAV, MP3, FLAC, AIFF, Ogg or M4A / AAC / ALAC.");
    EXPECT_FALSE(pipe.wasOpened());
    EXPECT_EQ(refusalOf(loader, device), "Wendloft can't read zero.wave - try WAV, MP3, FLAC, AIFF, Ogg or M4A / AAC / ALAC.");
}

TEST_F(TakeLoaderTest, KeepsWhatACutOffWavHoldsAndSaysSo)
{
    const auto file = writeWav(scratch.file("cut.wav"), 48000, 2, 10000);
    const auto header = file.getSize() - 10000 * 4;
    ASSERT_EQ(truncate(file.getFullPathName().toRawUTF8(), header + 4000 * 4 + 2), 0);
    const auto take = loadAndWait(loader, file, error);
    ASSERT_TRUE(take != nullptr) << error;
    EXPECT_EQ(take->getLength(), 4000);
    EXPECT_EQ(take->getSample(0, 3999), expected(0, 3999));
    EXPECT_EQ(loader.takeFailure(), partial);
    EXPECT_EQ(loader.takeFailure(), "");
}

TEST_F(TakeLoaderTest, AHeaderClaimingHoursLoadsOnlyWhatIsThere)
{
    const auto file = writeWav(scratch.file("liar.wav"), 8000, 1, 100);
    juce::MemoryBlock bytes;
    file.loadFileAsData(bytes);
    auto* data = static_cast<char*>(bytes.getData());
    const auto dataChunk = findChunk(bytes, "data");
    ASSERT_GT(dataChunk, 0);
    juce::ByteOrder::littleEndian24BitToChars(0, data + dataChunk + 4);
    data[dataChunk + 7] = 0x7f; // 2 GB of data
    file.replaceWithData(bytes.getData(), bytes.getSize());
    const auto take = loadAndWait(loader, file, error);
    ASSERT_TRUE(take != nullptr) << error;
    EXPECT_EQ(take->getLength(), 100);
    EXPECT_EQ(loader.takeFailure(), partial);
}

TEST_F(TakeLoaderTest, RefusesAHeaderWithAbsurdChannelsOrRate)
{
    const auto file = writeWav(scratch.file("wide.wav"), 48000, 1, 100);
    juce::MemoryBlock bytes;
    file.loadFileAsData(bytes);
    const auto fmt = findChunk(bytes, "fmt ");
    ASSERT_GT(fmt, 0);
    auto patched = [&](int offset, std::initializer_list<unsigned char> value) {
        juce::MemoryBlock copy(bytes);
        std::copy(value.begin(), value.end(), static_cast<unsigned char*>(copy.getData()) + fmt + offset);
        return copy;
    };
    const auto channels = patched(10, { 0xff, 0xff });           // 65535 channels
    const auto rate = patched(12, { 0x00, 0x00, 0x00, 0x7f });   // 2 GHz
    for (const auto* block : { &channels, &rate })
    {
        file.replaceWithData(block->getData(), block->getSize());
        EXPECT_TRUE(refusalOf(loader, file).startsWith("Wendloft can't read wide.wav"));
    }
}

// An AIFF whose header gives its frames fewer than eight bits in all holds nothing a reader can
// step through (a file of that shape once ended the program when it was loaded).
TEST_F(TakeLoaderTest, RefusesAnAiffWhoseFramesHoldLessThanAByte)
{
    struct Case
    {
        short channels, bits;
    };
    for (const auto c : { Case { 1, 0 }, Case { 1, 4 }, Case { 2, 0 } })
    {
        juce::MemoryOutputStream chunks;
        chunks.write("COMM", 4);
        chunks.writeIntBigEndian(18);
        chunks.writeShortBigEndian(c.channels);
        chunks.writeIntBigEndian(53); // frames
        chunks.writeShortBigEndian(c.bits);
        const uint8_t rate44100[10] = { 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0 };
        chunks.write(rate44100, sizeof(rate44100));
        juce::MemoryOutputStream bytes;
        bytes.write("FORM", 4);
        bytes.writeIntBigEndian((int) (4 + chunks.getDataSize()));
        bytes.write("AIFF", 4);
        bytes << chunks.getMemoryBlock();
        const auto file = scratch.file("thin.aiff");
        ASSERT_TRUE(file.replaceWithData(bytes.getData(), bytes.getDataSize()));
        EXPECT_EQ(refusalOf(loader, file), "Wendloft can't read thin.aiff - try WAV, MP3, FLAC, AIFF, Ogg or M4A / AAC / ALAC.")
            << c.channels << " channels of " << c.bits << " bits";
    }
}

TEST_F(TakeLoaderTest, RandomBytesUnderEveryExtensionAreRefused)
{
    std::mt19937 random(20240611);
    for (auto pattern : juce::StringArray::fromTokens(TakeLoader::wildcard(), ";", ""))
    {
        if (pattern.isEmpty())
            continue;
        const auto name = "noise" + pattern.fromFirstOccurrenceOf("*", false, false);
        juce::MemoryBlock bytes(4096);
        for (size_t i = 0; i < bytes.getSize(); ++i)
            bytes[i] = (char) random();
        scratch.file(name).replaceWithData(bytes.getData(), bytes.getSize());
        EXPECT_EQ(refusalOf(loader, scratch.file(name)),
                  "Wendloft can't read " + name + " - try WAV, MP3, FLAC, AIFF, Ogg or M4A / AAC / ALAC.");
    }
}

TEST_F(TakeLoaderTest, TheTakeGrowsWhileItIsReadAndCancelKeepsWhatWasRead)
{
    const auto file = scratch.file("long.flac");
    ASSERT_TRUE(test::runTool({ "sox", "-n", "-r", "48000", "-c", "2", "-b", "16", file.getFullPathName(), "synth",
                                "40", "sine", "300", "sine", "500" }));
    ASSERT_EQ(loader.start(file), "");
    test::waitWhileOpening(loader);
    const auto take = loader.take;
    ASSERT_NE(take, nullptr);
    std::vector<int64_t> seen;
    while (loader.isThreadRunning())
    {
        const auto length = take->getLength();
        if (seen.empty() || length != seen.back())
            seen.push_back(length);
        if (length > 0)
        {
            EXPECT_FALSE(take->getMinMax(0, 0, length).isEmpty());
        }
        juce::Thread::sleep(1);
    }
    EXPECT_GE(seen.size(), 3u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(take->getLength(), 40 * 48000);
    EXPECT_EQ(loader.takeFailure(), "");

    ASSERT_EQ(loader.start(file), "");
    test::waitWhileOpening(loader);
    EXPECT_NE(loader.take, take); // a new take; the old one lives on where it was kept
    ASSERT_NE(loader.take, nullptr);
    loader.cancel();
    EXPECT_FALSE(loader.isThreadRunning());
    EXPECT_LT(loader.take->getLength(), 40 * 48000);
    EXPECT_EQ(loader.takeFailure(), "");
}

// A read that comes short keeps every frame it decoded: at the data's end the file simply ends
// there; a frame that fails to decode keeps everything before it and says so.
TEST_F(TakeLoaderTest, KeepsEveryFrameThatDecodesWhenAReadComesShort)
{
    struct Case
    {
        const char* name;
        int rate;
        int channels;
        juce::StringArray codec;
        std::function<bool(const juce::File&)> damage;
        juce::String failure;
    };
    const Case cases[] = {
        // Its first packet counts for 1024 frames and decodes to none: the length measured from
        // the packets is 1024 frames longer than the audio.
        { "first-packet-empty.aac", 44100, 2, { "-c:a", "aac", "-b:a", "96k" },
          [](const juce::File& f) { return test::addDataStreamOnlyPacket(f, test::PacketPlace::first); }, "" },
        { "broken-off.mp3", 22050, 1, { "-c:a", "libmp3lame", "-b:a", "64k" },
          [](const juce::File& f) { return test::breakOffWithOtherBytes(f, 0.8); }, partial },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto wav = scratch.file(juce::String(c.name) + ".wav");
        ASSERT_TRUE(test::runTool({ "sox", "-r", juce::String(c.rate), "-c", juce::String(c.channels), "-n", "-b", "16",
                                    wav.getFullPathName(), "synth", "4", "sine", "440", "sine", "1250", "vol", "0.4" }));
        const auto file = scratch.file(c.name);
        ASSERT_TRUE(test::transcode(wav, file, c.codec));
        ASSERT_TRUE(c.damage(file));
        expectLoadsAsFfmpegDecodes(file, c.channels, c.failure);
    }
}

// A mono MP3 of whole seconds at 44.1 kHz. The loader decodes up to half the length the file's
// headers give while it measures the exact length: from 4 s on, that is a whole first block.
juce::File writeMp3(const test::ScratchFolder& scratch, const juce::String& name, int seconds)
{
    const auto wav = scratch.file(name + ".wav");
    EXPECT_TRUE(test::runTool({ "sox", "-r", "44100", "-c", "1", "-n", "-b", "16", wav.getFullPathName(), "synth",
                                juce::String(seconds), "sine", "440", "vol", "0.4" }));
    const auto mp3 = scratch.file(name);
    EXPECT_TRUE(test::transcode(wav, mp3, { "-c:a", "libmp3lame", "-b:a", "64k" }));
    return mp3;
}

// The file is replaced by a shorter one while the start of the first is decoded: the length
// measured beside it ends before what was decoded, so the take is made again and read from the
// start (of the file the loader opened) up to the measured end.
TEST_F(TakeLoaderTest, ATakeDecodedPastTheMeasuredEndIsMadeAgain)
{
    const auto file = writeMp3(scratch, "song.mp3", 4);
    const auto opened = scratch.file("opened.mp3");
    ASSERT_TRUE(file.copyFileTo(opened));
    const auto shorter = writeMp3(scratch, "shorter.mp3", 1);
    test::MeasuringHeldBack held(loader, blockFrames, [&] {
        EXPECT_EQ(std::rename(shorter.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()), 0);
    });

    const auto take = loadAndWait(loader, file, error);
    ASSERT_TRUE(take != nullptr) << error;
    EXPECT_EQ(loader.takeFailure(), "");
    EXPECT_GE(held.decodedMeanwhile, blockFrames);
    EXPECT_NE(held.seen, take.get());
    ASSERT_EQ(take->getLength(), 44100); // the shorter file's length
    const auto reference = test::decodeWithFfmpeg(opened, 1);
    ASSERT_EQ(reference.size(), 1u);
    int64_t different = 0;
    for (int64_t f = 0; f < take->getLength(); ++f)
        different += take->getSample(0, f) != reference[0][(size_t) f];
    EXPECT_EQ(different, 0);
}

// Cancelling while the length is measured and the start decoded beside it ends both at once:
// no take, no failure, and the next load reads its file whole.
TEST_F(TakeLoaderTest, ACancelWhileTheLengthIsMeasuredEndsTheLoad)
{
    const auto file = writeMp3(scratch, "song.mp3", 4);
    std::atomic<bool> holding { false };
    {
        test::MeasuringHeldBack held(loader, blockFrames, [&] {
            holding = true;
            for (int waited = 0; ! loader.threadShouldExit() && waited < 60000; ++waited)
                juce::Thread::sleep(1);
        });
        ASSERT_EQ(loader.start(file), "");
        for (int waited = 0; ! holding && waited < 60000; ++waited)
            juce::Thread::sleep(1);
        ASSERT_TRUE(holding);
        EXPECT_GE(held.decodedMeanwhile, blockFrames);
        EXPECT_TRUE(loader.isOpening());
        loader.cancel();
        EXPECT_FALSE(loader.isThreadRunning());
    }
    EXPECT_FALSE(loader.isOpening());
    EXPECT_EQ(loader.take, nullptr);
    EXPECT_EQ(loader.takeFailure(), "");

    const auto take = loadAndWait(loader, file, error);
    ASSERT_TRUE(take != nullptr) << error;
    EXPECT_EQ(take->getLength(), 4 * 44100);
    EXPECT_EQ(loader.takeFailure(), "");
}

// With no thread to be had the load does not start, and says so, instead of a deck that shows
// "Loading..." until STOP. Runs in a copy of the test program where no thread can be started.
TEST_F(TakeLoaderTest, SaysSoWhenNoThreadCanBeStarted)
{
    const auto file = writeWav(scratch.file("take.wav"), 48000, 2, 1000);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            test::refuseNewThreads();
            const auto said = loader.start(file);
            std::fprintf(stderr, "said: %s|opening %d|running %d|take %d\n", said.toRawUTF8(), (int) loader.isOpening(),
                         (int) loader.isThreadRunning(), (int) (loader.take != nullptr));
            scratch.folder.deleteRecursively();
            test::endCopyOfTestProgram(0);
        },
        ::testing::ExitedWithCode(0),
        ::testing::HasSubstr("said: Wendloft can't start loading take.wav - your computer is out of resources. "
                             "Close some programs and try again.|opening 0|running 0|take 0\n"));
}

TEST(TakeLoaderPattern, MatchesLoadableNamesIgnoringCase)
{
    EXPECT_EQ(TakeLoader::wildcard(),
              "*.wav;*.wave;*.bwf;*.mp3;*.flac;*.aif;*.aiff;*.ogg;*.m4a;*.aac;*.mp4;*.m4b;*.caf;*.opus");
    for (const char* name : { "Song.FLAC", "book.m4b", "a.opus", "b.WAVE", "c.aif" })
        EXPECT_TRUE(TakeLoader::isAudioFile(juce::File("/tmp").getChildFile(name))) << name;
    for (const char* name : { "notes.txt", "old.wma", "flac", "x.wav.txt" })
        EXPECT_FALSE(TakeLoader::isAudioFile(juce::File("/tmp").getChildFile(name))) << name;
}
} // namespace
} // namespace wendloft
