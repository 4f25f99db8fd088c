// The format list and the readers of our own: ADPCM WAV, the system decoder format and Opus;
// and JUCE's FLAC reader on damaged files.
#include "DamagedFlac.h"
#include "support/MediaTools.h"
#include "io/CompressedWavReader.h"
#include "io/FfmpegAudioFormat.h"
#include "io/Mp3AudioFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

namespace wendloft
{
namespace
{
using test::runTool;

// The largest difference between `n` samples and those `flac -d` decoded from `start` on (JUCE
// and the test scale 16-bit samples by 2^31 - 1 and 2^15: they differ in the last bits).
double worstDifference(const float* samples, const std::vector<float>& decoded, int64_t start, int64_t n)
{
    double worst = 0;
    for (int64_t i = 0; i < n; ++i)
        worst = std::max(worst, (double) std::abs(samples[i] - decoded[(size_t) (start + i)]));
    return worst;
}

class Readers : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        scratch = std::make_unique<test::ScratchFolder>();
        ASSERT_TRUE(runTool({ "sox", "-n", "-r", "44100", "-c", "4", "-b", "16", source().getFullPathName(), "synth",
                              "0.6", "sine", "300", "sine", "500", "sine", "700", "sine", "900", "vol", "0.5" }));
    }
    static void TearDownTestSuite() { scratch.reset(); }
    static juce::File source() { return scratch->file("source.wav"); }

    static juce::File make(const juce::String& name, juce::StringArray codecArguments)
    {
        const auto out = scratch->file(name);
        juce::String output;
        EXPECT_TRUE(test::transcode(source(), out, codecArguments, &output)) << output;
        return out;
    }

    static std::unique_ptr<juce::AudioFormatReader> open(juce::AudioFormat& format, const juce::File& file)
    {
        return std::unique_ptr<juce::AudioFormatReader>(format.createReaderFor(file.createInputStream().release(), true));
    }

    static inline std::unique_ptr<test::ScratchFolder> scratch;
};

TEST_F(Readers, TheFormatListHoldsTheProgramsFormatsInOrder)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    FfmpegAudioFormat::registerWith(formats);
    juce::StringArray names;
    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
        names.add(formats.getKnownFormat(i)->getFormatName());
    EXPECT_EQ(names.joinIntoString("|"),
              "WAV file|AIFF file|FLAC file|Ogg-Vorbis file|Opus file|MP3 file|System decoder|Compressed WAV");
    EXPECT_EQ(formats.getDefaultFormat()->getFormatName(), "WAV file");
    EXPECT_EQ(FfmpegAudioFormat().getFileExtensions().joinIntoString(" "), ".m4a .aac .mp4 .m4b .caf .opus");
}

TEST_F(Readers, CompressedWavReadsOnlyAdpcmOfOneOrTwoChannels)
{
    CompressedWavFormat format;
    const auto ima = open(format, make("ima.wav", { "-ac", "1", "-c:a", "adpcm_ima_wav" }));
    ASSERT_TRUE(ima != nullptr);
    EXPECT_EQ(ima->metadataValues["codec"], "IMA ADPCM");
    EXPECT_EQ(ima->bitsPerSample, 32u);
    EXPECT_TRUE(ima->usesFloatingPointData);
    EXPECT_EQ(ima->numChannels, 1u);

    const auto ms = open(format, make("ms.wav", { "-ac", "2", "-c:a", "adpcm_ms" }));
    ASSERT_TRUE(ms != nullptr);
    EXPECT_EQ(ms->metadataValues["codec"], "Microsoft ADPCM");

    EXPECT_EQ(open(format, make("pcm.wav", { "-ac", "2", "-c:a", "pcm_s16le" })), nullptr);
    const auto four = scratch->file("four.wav");
    ASSERT_TRUE(runTool({ "sox", source().getFullPathName(), "-e", "ima-adpcm", four.getFullPathName() }));
    EXPECT_EQ(open(format, four), nullptr);
}

// Appends a LIST "INFO" chunk to a WAV file: each id with its value's bytes exactly as given
// (a terminating 00 only when the value holds one), padded to an even length.
void appendInfo(const juce::File& wav, const std::vector<std::pair<std::string, std::string>>& values)
{
    juce::MemoryOutputStream list;
    list.write("INFO", 4);
    for (const auto& [id, value] : values)
    {
        list.write(id.data(), 4);
        list.writeInt(static_cast<int>(value.size()));
        list.write(value.data(), value.size());
        if (value.size() % 2 != 0)
            list.writeByte(0);
    }
    juce::MemoryBlock bytes;
    ASSERT_TRUE(wav.loadFileAsData(bytes));
    bytes.append("LIST", 4);
    const auto listSize = juce::ByteOrder::swapIfBigEndian(static_cast<juce::uint32>(list.getDataSize()));
    bytes.append(&listSize, 4);
    bytes.append(list.getData(), list.getDataSize());
    const auto riffSize = juce::ByteOrder::swapIfBigEndian(static_cast<juce::uint32>(bytes.getSize() - 8));
    bytes.copyFrom(&riffSize, 4, 4);
    ASSERT_TRUE(wav.replaceWithData(bytes.getData(), bytes.getSize()));
}

std::vector<float> decoded(juce::AudioFormatReader& reader)
{
    juce::AudioBuffer<float> buffer(1, static_cast<int>(reader.lengthInSamples));
    EXPECT_TRUE(reader.read(&buffer, 0, buffer.getNumSamples(), 0, true, false));
    return { buffer.getReadPointer(0), buffer.getReadPointer(0) + buffer.getNumSamples() };
}

// Voice recorders write their ADPCM files with RIFF INFO tags: the reader hands them over as
// JUCE's WAV reader does for an uncompressed file (the ids it knows, in any letter case), and
// reading them leaves the audio as it is.
TEST_F(Readers, CompressedWavHandsOverItsInfoTags)
{
    CompressedWavFormat format;
    const auto plain = make("untagged-ima.wav", { "-ac", "1", "-c:a", "adpcm_ima_wav", "-fflags", "+bitexact" });
    const auto tagged = scratch->file("tagged-ima.wav");
    ASSERT_TRUE(plain.copyFileTo(tagged));
    appendInfo(tagged, { { "inam", std::string("Memo 12\0", 8) },
                         { "IART", std::string("Field Recorder\0", 15) },
                         { "IPRD", "Interviews" },
                         { "TRCK", std::string("3\0", 2) },
                         { "IGNR", std::string("Speech\0", 7) },
                         { "ZZZZ", std::string("x\0", 2) } });

    const auto reader = open(format, tagged);
    ASSERT_TRUE(reader != nullptr);
    const auto& metadata = reader->metadataValues;
    EXPECT_EQ(metadata["INAM"], "Memo 12");
    EXPECT_EQ(metadata["IART"], "Field Recorder");
    EXPECT_EQ(metadata["IPRD"], "Interviews");
    EXPECT_EQ(metadata["TRCK"], "3");
    EXPECT_EQ(metadata["codec"], "IMA ADPCM");
    EXPECT_EQ(metadata.size(), 5) << metadata.getDescription(); // IGNR and ZZZZ are not among JUCE's ids

    const auto untagged = open(format, plain);
    ASSERT_TRUE(untagged != nullptr);
    EXPECT_EQ(untagged->metadataValues.getAllKeys(), juce::StringArray("codec"));
    EXPECT_EQ(decoded(*reader), decoded(*untagged));
}

// A value that is a UTF-8 byte-order mark and nothing more (no 00 after it) is read within its
// three bytes, by JUCE's WAV reader as by the ADPCM one. (It comes last: JUCE's reader does not
// skip the pad byte after a value of odd length, and would misread what follows.)
TEST_F(Readers, AnInfoValueOfAByteOrderMarkAloneIsEmptyText)
{
    juce::WavAudioFormat wavFormat;
    CompressedWavFormat adpcmFormat;
    const struct
    {
        juce::AudioFormat& format;
        juce::StringArray codec;
    } cases[] = { { wavFormat, { "-ac", "1", "-c:a", "pcm_s16le", "-fflags", "+bitexact" } },
                  { adpcmFormat, { "-ac", "1", "-c:a", "adpcm_ms", "-fflags", "+bitexact" } } };
    for (const auto& c : cases)
    {
        const auto file = make("marked-" + c.format.getFormatName().replace(" ", "-") + ".wav", c.codec);
        appendInfo(file, { { "IART", "Artist" }, { "INAM", "\xef\xbb\xbf" } });
        const auto reader = open(c.format, file);
        ASSERT_TRUE(reader != nullptr) << c.format.getFormatName();
        EXPECT_TRUE(reader->metadataValues.containsKey("INAM"));
        EXPECT_EQ(reader->metadataValues["INAM"], juce::String());
        EXPECT_EQ(reader->metadataValues["IART"], juce::String("Artist"));
    }
}

// An AIFF's "cate" chunk lists category names; one that ends a byte or two after a capital
// letter must not be read past its end (a file of that shape once crashed the reader).
TEST(AiffCategories, AChunkEndingAfterACapitalIsReadWithinIt)
{
    const auto bigEndian = [](juce::MemoryOutputStream& out, uint32_t value) { out.writeIntBigEndian((int) value); };
    for (const char* names : { "A", "Ab", "Abc" })
    {
        const auto namesSize = (uint32_t) std::strlen(names);
        juce::MemoryOutputStream chunks;
        chunks.write("COMM", 4);
        bigEndian(chunks, 18);
        chunks.writeShortBigEndian(1);     // channels
        bigEndian(chunks, 0);              // frames
        chunks.writeShortBigEndian(16);    // bits
        const uint8_t rate44100[10] = { 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0 };
        chunks.write(rate44100, sizeof(rate44100));
        chunks.write("cate", 4);
        bigEndian(chunks, 4 + namesSize);
        bigEndian(chunks, 0); // what precedes the names
        chunks.write(names, namesSize);
        if ((namesSize & 1) != 0)
            chunks.writeByte(0);
        juce::MemoryOutputStream file;
        file.write("FORM", 4);
        bigEndian(file, (uint32_t) (4 + chunks.getDataSize()));
        file.write("AIFF", 4);
        file << chunks.getMemoryBlock();

        juce::AiffAudioFormat aiff;
        const std::unique_ptr<juce::AudioFormatReader> reader(
            aiff.createReaderFor(new juce::MemoryInputStream(file.getMemoryBlock(), true), true));
        ASSERT_TRUE(reader != nullptr) << names;
        EXPECT_EQ(reader->lengthInSamples, 0) << names;
    }
}

TEST_F(Readers, CompressedWavZeroFillsPastTheEndAndChannelsItLacks)
{
    CompressedWavFormat format;
    const auto reader = open(format, make("mono.wav", { "-ac", "1", "-c:a", "adpcm_ms" }));
    ASSERT_TRUE(reader != nullptr);
    juce::AudioBuffer<float> buffer(3, 100);
    buffer.clear();
    EXPECT_TRUE(reader->read(&buffer, 0, 100, 1000, true, true));
    EXPECT_NE(buffer.getMagnitude(0, 0, 100), 0.0f);
    buffer.applyGain(0.0f);
    buffer.setSample(0, 99, 5.0f);
    // 40 frames before the end and 60 beyond it.
    int* channels[] = { reinterpret_cast<int*>(buffer.getWritePointer(0)), reinterpret_cast<int*>(buffer.getWritePointer(1)) };
    buffer.setSample(1, 0, 5.0f);
    EXPECT_FALSE(reader->readSamples(channels, 2, 0, reader->lengthInSamples - 40, 100));
    EXPECT_EQ(buffer.getMagnitude(0, 40, 60), 0.0f);
    EXPECT_NE(buffer.getMagnitude(0, 0, 40), 0.0f);
    EXPECT_EQ(buffer.getMagnitude(1, 0, 100), 0.0f); // the file has one channel
}

TEST_F(Readers, SystemFormatNamesTheCodecInside)
{
    FfmpegAudioFormat format;
    struct Case { const char* file; juce::StringArray args; const char* codec; };
    const std::vector<Case> cases = {
        { "lossless.m4a", { "-ac", "2", "-c:a", "alac" }, "ALAC" },
        { "linear.caf", { "-ac", "2", "-c:a", "pcm_s24le" }, "CAF" },
        { "book.m4b", { "-ac", "2", "-c:a", "aac", "-f", "ipod" }, "AAC" },
        { "song.mp4", { "-ac", "2", "-c:a", "libmp3lame" }, "MP3" },
        { "voice.opus", { "-ac", "2", "-c:a", "libopus" }, "Opus" },
    };
    for (const auto& c : cases)
    {
        const auto reader = open(format, make(c.file, c.args));
        ASSERT_TRUE(reader != nullptr) << c.file;
        EXPECT_EQ(reader->metadataValues["codec"], c.codec) << c.file;
        EXPECT_EQ(reader->numChannels, 2u);
    }
    // Not only file streams are probed: an Apple Lossless file in memory is still "ALAC".
    juce::MemoryBlock bytes;
    scratch->file("lossless.m4a").loadFileAsData(bytes);
    std::unique_ptr<juce::AudioFormatReader> fromMemory(
        format.createReaderFor(new juce::MemoryInputStream(bytes, true), true));
    ASSERT_TRUE(fromMemory != nullptr);
    EXPECT_EQ(fromMemory->metadataValues["codec"], "ALAC");
}

TEST_F(Readers, SystemFormatSeeksToTheExactFrame)
{
    FfmpegAudioFormat format;
    const auto reader = open(format, make("seek.m4a", { "-ac", "2", "-c:a", "aac" }));
    ASSERT_TRUE(reader != nullptr);
    const int total = (int) reader->lengthInSamples;
    juce::AudioBuffer<float> whole(2, total);
    ASSERT_TRUE(reader->read(&whole, 0, total, 0, true, true));
    for (int start : { 20000, 5, 26000, 1023, 1024, total - 10 })
    {
        juce::AudioBuffer<float> part(2, 10);
        ASSERT_TRUE(reader->read(&part, 0, 10, start, true, true)) << start;
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(part.getSample(1, i), whole.getSample(1, start + i)) << start;
    }
    juce::AudioBuffer<float> beyond(2, 20);
    EXPECT_FALSE(reader->read(&beyond, 0, 20, total - 10, true, true));
    EXPECT_EQ(beyond.getMagnitude(0, 10, 10), 0.0f);
}

// A reader that leaves the length for later opens on the headers alone; once measured it has
// the exact length and samples of one that measured as it opened.
TEST_F(Readers, AReaderMeasuringLaterEndsUpAsOneMeasuringNow)
{
    FfmpegAudioFormat system;
    Mp3AudioFormat mp3;
    struct Case { const char* file; juce::StringArray args; ReadOnlyAudioFormat* format; };
    const std::vector<Case> cases = {
        { "later.m4a", { "-ac", "2", "-c:a", "aac" }, &system },
        { "later.aac", { "-ac", "2", "-c:a", "aac", "-f", "adts" }, &system },
        { "later.mp3", { "-ac", "2", "-c:a", "libmp3lame" }, &mp3 },
    };
    for (const auto& c : cases)
    {
        const auto file = make(c.file, c.args);
        const auto now = open(*c.format, file);
        std::unique_ptr<juce::AudioFormatReader> later(c.format->createReaderMeasuringLater(file.createInputStream().release()));
        ASSERT_TRUE(now != nullptr && later != nullptr) << c.file;
        EXPECT_EQ(later->sampleRate, now->sampleRate) << c.file;
        EXPECT_EQ(later->numChannels, now->numChannels) << c.file;
        EXPECT_GT(later->lengthInSamples, 0) << c.file << ": the container's estimate";

        auto* measuring = dynamic_cast<ReaderMeasuringLater*>(later.get());
        ASSERT_NE(measuring, nullptr) << c.file;
        juce::AudioBuffer<float> early(2, 10);
        EXPECT_FALSE(later->read(&early, 0, 10, 0, true, true)) << c.file << ": nothing before the length is known";
        EXPECT_FALSE(measuring->measureLength([] { return false; })) << c.file << ": a measuring told to stop";
        ASSERT_TRUE(measuring->measureLength({})) << c.file;
        ASSERT_EQ(later->lengthInSamples, now->lengthInSamples) << c.file;

        const int total = (int) now->lengthInSamples;
        juce::AudioBuffer<float> a(2, total), b(2, total);
        ASSERT_TRUE(now->read(&a, 0, total, 0, true, true));
        ASSERT_TRUE(later->read(&b, 0, total, 0, true, true));
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ(std::memcmp(a.getReadPointer(ch), b.getReadPointer(ch), sizeof(float) * (size_t) total), 0) << c.file;
    }
}

// A FLAC cut off or overwritten partway reads its decodable audio, as `flac -d -F` recovers it,
// and then fails: its length becomes where that audio ends, not its header's claim, and the
// audio the failed read reached reads again up to there. One with no decodable frame fails its
// first read. A whole one reads to its end.
TEST_F(Readers, FlacEndsWhereItsDecodableAudioEnds)
{
    constexpr int claimed = 3 * 44100;
    constexpr int block = 10000;
    constexpr int flacBlock = 4096; // the encoder's frames
    const auto whole = test::makeFlac(scratch->file("whole.flac"), 44100, 2, claimed);
    juce::MemoryBlock wholeBytes;
    ASSERT_TRUE(whole.loadFileAsData(wholeBytes));
    const auto audioStart = test::firstFrameOffset(wholeBytes);
    ASSERT_TRUE(audioStart.has_value());
    const auto fortyPercent = wholeBytes.getSize() * 4 / 10;

    struct Case
    {
        const char* name;
        size_t keptBytes;    // the file is cut here
        size_t zeroedFrom;   // and overwritten with zeros from here on
    };
    const Case cases[] = {
        { "whole", wholeBytes.getSize(), wholeBytes.getSize() },
        { "cut", fortyPercent, fortyPercent },
        { "overwritten", wholeBytes.getSize(), fortyPercent },
        { "nothing-decodable", wholeBytes.getSize(), *audioStart },
    };
    juce::FlacAudioFormat format;
    for (const auto& c : cases)
    {
        juce::MemoryBlock bytes(wholeBytes);
        bytes.setSize(c.keptBytes);
        std::memset(static_cast<char*>(bytes.getData()) + c.zeroedFrom, 0, c.keptBytes - c.zeroedFrom);
        const auto file = scratch->file(juce::String(c.name) + ".flac");
        ASSERT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize()));
        const auto recovered = test::recoveredByFlac(file, 2);
        ASSERT_EQ(recovered.size(), 2u) << c.name;
        const auto recoveredFrames = (int64_t) recovered[0].size();

        const auto reader = open(format, file);
        ASSERT_TRUE(reader != nullptr) << c.name;
        ASSERT_EQ(reader->lengthInSamples, claimed) << c.name;
        juce::AudioBuffer<float> buffer(2, block);
        std::vector<std::vector<float>> read(2);
        int64_t failedAt = -1;
        for (int64_t offset = 0; offset < claimed && failedAt < 0; offset += block)
        {
            const int n = (int) std::min<int64_t>(block, claimed - offset);
            if (! reader->read(&buffer, 0, n, offset, true, true))
            {
                // What the failed read held before the audio ended reads again, up to the new length.
                failedAt = offset;
                const auto before = (int) (reader->lengthInSamples - offset);
                EXPECT_TRUE(before <= 0 || reader->read(&buffer, 0, before, offset, true, true)) << c.name;
            }
            const auto good = (int) std::clamp<int64_t>(reader->lengthInSamples - offset, 0, n);
            for (int ch = 0; ch < 2; ++ch)
                read[(size_t) ch].insert(read[(size_t) ch].end(), buffer.getReadPointer(ch), buffer.getReadPointer(ch) + good);
        }
        const auto length = reader->lengthInSamples;
        if (c.keptBytes == c.zeroedFrom && c.keptBytes == wholeBytes.getSize())
        {
            EXPECT_EQ(failedAt, -1) << c.name;
            EXPECT_EQ(length, claimed) << c.name;
        }
        else
        {
            EXPECT_GE(failedAt, 0) << c.name << ": the read past the audio says it failed";
            EXPECT_NEAR((double) length, (double) recoveredFrames, flacBlock) << c.name;
            EXPECT_LT(length, claimed) << c.name;
        }
        if (c.zeroedFrom == *audioStart)
        {
            EXPECT_EQ(failedAt, 0) << c.name;
            EXPECT_EQ(length, 0) << c.name;
        }
        double worst = 0;
        for (int ch = 0; ch < 2; ++ch)
            for (size_t f = 0; f < std::min(read[(size_t) ch].size(), (size_t) recoveredFrames); ++f)
                worst = std::max(worst, (double) std::abs(read[(size_t) ch][f] - recovered[(size_t) ch][f]));
        EXPECT_LE(worst, 1.0e-6) << c.name;
    }
}

// Frames of another sample size, channel count or rate than the header states are never read
// by it: the reader reads the audio before the first of them, as `flac -d` decodes it, and then
// fails, its length shortened to that audio, and nothing of the failed read past it is
// delivered; the audio before reads again. A file whose first frame contradicts its header reads
// nothing. So whether the header states the length or leaves it to be counted.
TEST_F(Readers, FlacStopsAtAFrameThatContradictsItsHeader)
{
    constexpr int block = 5000;
    juce::FlacAudioFormat format;
    for (const auto& c : test::contradictingFlacs())
    {
        const auto file = c.make(scratch->file(juce::String(c.name) + ".flac"));
        ASSERT_TRUE(file.existsAsFile()) << c.name;
        const auto reader = open(format, file);
        ASSERT_TRUE(reader != nullptr) << c.name;
        const auto channels = (int) reader->numChannels;
        ASSERT_GT(reader->lengthInSamples, c.framesAgreeing()) << c.name << ": the header claims more";

        juce::AudioBuffer<float> buffer(channels, block);
        std::vector<std::vector<float>> read((size_t) channels);
        int64_t failedAt = -1;
        for (int64_t offset = 0; offset < reader->lengthInSamples && failedAt < 0; offset += block)
        {
            const int n = (int) std::min<int64_t>(block, reader->lengthInSamples - offset);
            buffer.clear();
            if (! reader->read(&buffer, 0, n, offset, true, true))
            {
                failedAt = offset;
                const auto after = (int) std::clamp<int64_t>(reader->lengthInSamples - offset, 0, n);
                for (int ch = 0; ch < channels; ++ch)
                    EXPECT_EQ(buffer.getMagnitude(ch, after, n - after), 0.0f) << c.name << ": past the good audio";
                EXPECT_TRUE(after == 0 || reader->read(&buffer, 0, after, offset, true, true)) << c.name;
            }
            const auto good = (int) std::clamp<int64_t>(reader->lengthInSamples - offset, 0, n);
            for (int ch = 0; ch < channels; ++ch)
                read[(size_t) ch].insert(read[(size_t) ch].end(), buffer.getReadPointer(ch), buffer.getReadPointer(ch) + good);
        }
        EXPECT_GE(failedAt, 0) << c.name << ": the read that reaches the contradiction fails";
        EXPECT_EQ(reader->lengthInSamples, c.framesAgreeing()) << c.name;
        if (c.framesAgreeing() == 0)
            continue;

        ASSERT_EQ(read[0].size(), (size_t) c.framesAgreeing()) << c.name;
        const auto decoded = test::recoveredByFlac(test::ContradictingFlac::firstPart(file), channels);
        ASSERT_EQ(decoded.size(), (size_t) channels) << c.name;
        ASSERT_EQ(decoded[0].size(), (size_t) c.framesAgreeing()) << c.name;
        for (int ch = 0; ch < channels; ++ch)
            EXPECT_LE(worstDifference(read[(size_t) ch].data(), decoded[(size_t) ch], 0, c.framesAgreeing()), 1.0e-6)
                << c.name << ", channel " << ch;
    }
}

// JUCE seeks to a multiple of 512 frames, and in a file of 1152-frame blocks (what the encoder
// writes at its fastest settings) a block may end between there and the asked start. A read
// anywhere in a whole file gives the samples `flac -d` decodes there and leaves the length as
// it is, whether the reader is new or was reading elsewhere. In a damaged file (cut off,
// overwritten partway or wholly, or going on in frames of another sample size, under a header
// that states its length or leaves it to be counted) the reads before the damage do the same,
// and reading on ends where the audio ends. A new reader whose first read starts past there fails that read,
// and its length ends where reading on ends; the audio before then reads as before.
TEST_F(Readers, FlacReadsFromAnyStart)
{
    constexpr int frames = 44100;
    constexpr int flacBlock = 1152;
    constexpr int block = 4096;
    const juce::StringArray blocks { "--blocksize=" + juce::String(flacBlock) };
    const auto whole = test::makeFlac(scratch->file("blocks-1152.flac"), 44100, 2, frames, 16, blocks);
    ASSERT_TRUE(whole.existsAsFile());
    juce::MemoryBlock bytes;
    ASSERT_TRUE(whole.loadFileAsData(bytes));
    const auto sixtyPercent = bytes.getSize() * 6 / 10;
    const auto overwritten = scratch->file("blocks-1152-overwritten.flac");
    std::memset(static_cast<char*>(bytes.getData()) + sixtyPercent, 0, bytes.getSize() - sixtyPercent);
    ASSERT_TRUE(overwritten.replaceWithData(bytes.getData(), bytes.getSize()));
    const auto cut = scratch->file("blocks-1152-cut.flac");
    ASSERT_TRUE(cut.replaceWithData(bytes.getData(), sixtyPercent));
    const auto audioStart = test::firstFrameOffset(bytes);
    ASSERT_TRUE(audioStart.has_value());
    const auto noAudio = scratch->file("blocks-1152-no-audio.flac");
    std::memset(static_cast<char*>(bytes.getData()) + *audioStart, 0, bytes.getSize() - *audioStart);
    ASSERT_TRUE(noAudio.replaceWithData(bytes.getData(), bytes.getSize()));
    const auto wider = test::makeFlac(scratch->file("blocks-1152-24-bit.flac"), 44100, 2, frames, 24, blocks);
    ASSERT_TRUE(wider.existsAsFile());
    const auto joined = scratch->file("blocks-1152-then-24-bit.flac");
    ASSERT_TRUE(test::joinFlacFrames({ whole, wider }, joined));
    const auto joinedCounted = scratch->file("blocks-1152-then-24-bit-length-counted.flac");
    ASSERT_TRUE(test::joinFlacFrames({ whole, wider }, joinedCounted, false));

    struct Case
    {
        const char* name;
        juce::File file;
        juce::File goodAudio; // what `flac -d` decodes as the file's audio before any damage
        int64_t claimed;      // the length the reader has when opened
    };
    const Case cases[] = {
        { "whole", whole, whole, frames },
        { "cut", cut, cut, frames },
        { "overwritten with zeros", overwritten, overwritten, frames },
        { "overwritten from its first frame", noAudio, noAudio, frames },
        { "then 24-bit", joined, whole, 2 * frames },
        // The count takes in the first frame that contradicts the header.
        { "then 24-bit, length counted", joinedCounted, whole, frames + flacBlock },
    };
    const int64_t starts[] = { 1200, 1153, 2303, 23000, 1024, 0, 40004, 511, 3457, 23040 };

    juce::FlacAudioFormat format;
    for (const auto& c : cases)
    {
        const auto decoded = test::recoveredByFlac(c.goodAudio, 2);
        ASSERT_EQ(decoded.size(), 2u) << c.name;
        const auto decodedFrames = (int64_t) decoded[0].size();
        // Reads `n` frames from `start`, which must give what `flac -d` decoded there.
        const auto readsTheAudio = [&](juce::AudioFormatReader& reader, int64_t start, int n)
        {
            juce::AudioBuffer<float> buffer(2, n);
            ASSERT_TRUE(reader.read(&buffer, 0, n, start, true, true)) << c.name << " at " << start;
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_LE(worstDifference(buffer.getReadPointer(ch), decoded[(size_t) ch], start, n), 1.0e-6)
                    << c.name << " at " << start << ", channel " << ch;
        };

        const auto readingOn = open(format, c.file); // reads every start in turn
        for (const auto start : starts)
        {
            const int n = (int) std::min<int64_t>(block, decodedFrames - start);
            if (n < block)
                continue; // past the damage
            const auto fresh = open(format, c.file);
            for (auto* reader : { fresh.get(), readingOn.get() })
            {
                readsTheAudio(*reader, start, n);
                EXPECT_EQ(reader->lengthInSamples, c.claimed) << c.name << " at " << start;
            }
        }
        if (c.file == whole)
        {
            EXPECT_EQ(decodedFrames, frames);
            continue;
        }
        const auto reader = open(format, c.file);
        juce::AudioBuffer<float> buffer(2, block);
        int64_t offset = starts[0];
        while (offset < c.claimed && reader->read(&buffer, 0, block, offset, true, true))
            offset += block;
        EXPECT_LT(offset, c.claimed) << c.name << ": the read past the damage fails";
        const auto audioEnd = reader->lengthInSamples;
        EXPECT_NEAR((double) audioEnd, (double) decodedFrames, flacBlock) << c.name;
        EXPECT_LE(audioEnd, decodedFrames) << c.name;

        const auto startingPast = open(format, c.file);
        const auto past = (decodedFrames + c.claimed) / 2;
        buffer.clear();
        EXPECT_FALSE(startingPast->read(&buffer, 0, block, past, true, true)) << c.name << " at " << past;
        EXPECT_EQ(startingPast->lengthInSamples, audioEnd) << c.name << ": a first read at " << past;
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ(buffer.getMagnitude(ch, 0, block), 0.0f) << c.name << " at " << past;
        std::vector<int64_t> before(std::begin(starts), std::end(starts));
        before.push_back(audioEnd - block);
        for (const auto start : before)
        {
            if (start < 0 || start + block > audioEnd)
                continue;
            readsTheAudio(*startingPast, start, block);
            EXPECT_EQ(startingPast->lengthInSamples, audioEnd) << c.name << " at " << start;
        }
    }
}

TEST_F(Readers, OpusPublishesItsTags)
{
    const auto file = make("tagged.opus", { "-ac", "2", "-c:a", "libopus", "-metadata", juce::String::fromUTF8("title=Nuit blanche \u00e9t\u00e9"),
                                            "-metadata", "artist=Les Ondes", "-metadata", "track=3" });
    juce::AudioFormatManager formats;
    FfmpegAudioFormat::registerWith(formats);
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    ASSERT_TRUE(reader != nullptr);
    EXPECT_EQ(reader->getFormatName(), "Opus file");
    EXPECT_EQ(reader->sampleRate, 48000.0);
    EXPECT_EQ(reader->metadataValues["id3title"], juce::String::fromUTF8("Nuit blanche \u00e9t\u00e9"));
    EXPECT_EQ(reader->metadataValues["id3artist"], "Les Ondes");
    EXPECT_EQ(reader->metadataValues["id3trackNumber"], "3");
}
} // namespace
} // namespace wendloft
