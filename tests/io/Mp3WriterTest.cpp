/*
 * Tests the writer that encodes interleaved 16-bit samples to MP3 or to AAC in an M4A: which rates
 * and channel counts open accepts, which bit rate it settles on, and whether finished files probe
 * and decode elsewhere at their exact length. Each test writes into the fixture's folder.
 * writeWhole drives the order the writer needs: open, then getKbps, then writes in chunks, then
 * finish, stopping at the first error. Calls to write or finish before open or after finish only
 * report that the file is not open.
 */
#include "ExportFixtures.h"
#include "io/Mp3Writer.h"

namespace wendloft::testing
{
namespace
{
// The single refusal open gives for every unsupported rate or channel count in the first test,
// whichever codec was asked for.
const juce::String needsFormat = "The encoder needs mono or stereo at 44.1 or 48 kHz (MP3 also accepts 32 kHz).";

// Interleaved frames with every channel holding the same 440 Hz sine at 8000 of 32767, about a
// quarter of full scale; 48000 stereo frames make 96000 shorts.
std::vector<short> toneFrames(int frames, int channels, int rate)
{
    std::vector<short> samples(static_cast<size_t>(frames * channels));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            samples[static_cast<size_t>(i * channels + c)] =
                static_cast<short>(8000.0 * std::sin(2.0 * juce::MathConstants<double>::pi * 440.0 * i / rate));
    return samples;
}

// The settled rate is read right after open, before any write. Frames go in chunks of 16384 with
// the pointer stepped by done * channels because samples are interleaved: 48333 frames go as
// 16384, 16384 and 15565.
juce::String writeWhole(const juce::File& target, int rate, int channels, int kbps, Mp3Writer::Codec codec, int frames,
                        int* settledKbps = nullptr)
{
    Mp3Writer writer;
    auto error = writer.open(target, rate, channels, kbps, codec);
    if (error.isNotEmpty())
        return error;
    if (settledKbps != nullptr)
        *settledKbps = writer.getKbps();
    const auto samples = toneFrames(frames, channels, rate);
    for (int done = 0; done < frames && error.isEmpty(); done += 16384)
        error = writer.write(samples.data() + done * channels, std::min(16384, frames - done));
    // finish runs only when every write succeeded; an empty string means the whole file was
    // written.
    return error.isNotEmpty() ? error : writer.finish();
}
// Looks only at the first 600 bytes (fewer for a shorter file), where the first frame's tag would
// be.
bool startContains(const juce::File& file, const char* marker)
{
    const auto data = bytesOf(file);
    const auto* bytes = static_cast<const char*>(data.getData());
    const std::string head(bytes, std::min<size_t>(data.getSize(), 600));
    return head.find(marker) != std::string::npos;
}
} // namespace

using Mp3WriterTest = ExportTest;

// 32 kHz is accepted only for MP3, 22050 Hz for neither codec, and 3 or 0 channels never. An
// accepted open creates the file at once, and a refused one leaves none behind.
TEST_F(Mp3WriterTest, AcceptsOnlyMpegRatesAndMonoOrStereo)
{
    const struct
    {
        int rate, channels;
        Mp3Writer::Codec codec;
        bool accepted;
    } cases[] = {
        { 32000, 2, Mp3Writer::mp3, true },  { 32000, 2, Mp3Writer::aac, false }, { 22050, 2, Mp3Writer::mp3, false },
        { 22050, 1, Mp3Writer::aac, false }, { 44100, 3, Mp3Writer::mp3, false }, { 48000, 0, Mp3Writer::aac, false },
        { 44100, 1, Mp3Writer::aac, true },  { 48000, 2, Mp3Writer::mp3, true },
    };
    int n = 0;
    for (const auto& c : cases)
    {
        // A fresh name per case, because open refuses a file that already exists.
        const auto target = folder.getChildFile("case" + juce::String(n++) + (c.codec == Mp3Writer::aac ? ".m4a" : ".mp3"));
        Mp3Writer writer;
        const auto error = writer.open(target, c.rate, c.channels, 128, c.codec);
        EXPECT_EQ(error, c.accepted ? juce::String() : needsFormat) << c.rate << " Hz, " << c.channels << " channels";
        EXPECT_EQ(target.existsAsFile(), c.accepted);
    }
}

TEST_F(Mp3WriterTest, WritesMp3ThatOtherProgramsDecode)
{
    const auto target = folder.getChildFile("tone.mp3");
    int kbps = 0;
    // One second of stereo at 44.1 kHz, so an exact decode holds 44100 frames of two interleaved
    // samples.
    ASSERT_EQ(writeWhole(target, 44100, 2, 192, Mp3Writer::mp3, 44100, &kbps), "");
    EXPECT_EQ(kbps, 192);
    const auto info = probe(target);
    EXPECT_EQ(stringAt(info, "streams.0.codec_name"), "mp3");
    EXPECT_EQ(stringAt(info, "streams.0.sample_rate"), "44100");
    EXPECT_EQ(stringAt(info, "streams.0.channels"), "2");
    EXPECT_EQ(stringAt(info, "streams.0.bit_rate"), "192000");
    // The info frame carries the encoder delay and padding, so decoders give back exactly
    // the frames that went in.
    EXPECT_EQ(decodeToInt32(target).size(), 44100u * 2);
}

// Requests below 32 rise to 32, those above 320 drop to 320, and 128 is kept; only open is called,
// nothing is written.
TEST_F(Mp3WriterTest, ClampsTheBitRateAndReportsWhatLameChose)
{
    const struct
    {
        int requested, settled;
    } cases[] = { { 0, 32 }, { 16, 32 }, { 500, 320 }, { 128, 128 } };
    for (const auto& c : cases)
    {
        const auto target = folder.getChildFile("rate" + juce::String(c.requested) + ".mp3");
        Mp3Writer writer;
        ASSERT_EQ(writer.open(target, 48000, 2, c.requested, Mp3Writer::mp3), "");
        EXPECT_EQ(writer.getKbps(), c.settled) << c.requested;
    }
}

TEST_F(Mp3WriterTest, FinishedMp3StartsWithTheInfoFrameAndAnUnfinishedOneLacksIt)
{
    const auto finished = folder.getChildFile("finished.mp3");
    ASSERT_EQ(writeWhole(finished, 48000, 1, 128, Mp3Writer::mp3, 48000), "");
    const auto unfinished = folder.getChildFile("unfinished.mp3");
    {
        // This writer leaves its scope without finish, so its file never gets the info frame that
        // a finished file starts with.
        Mp3Writer writer;
        ASSERT_EQ(writer.open(unfinished, 48000, 1, 128, Mp3Writer::mp3), "");
        const auto samples = toneFrames(48000, 1, 48000);
        ASSERT_EQ(writer.write(samples.data(), 48000), "");
    }
    // A CBR stream's info frame is marked "Info" in the first frame.
    EXPECT_TRUE(startContains(finished, "Info"));
    EXPECT_FALSE(startContains(unfinished, "Info"));
    EXPECT_FALSE(startContains(unfinished, "Xing"));
}

// The same message comes before any open and after a finish; a write of zero frames counts as a
// valid call.
TEST_F(Mp3WriterTest, CallsOutOfOrderSayTheFileIsNotOpen)
{
    Mp3Writer never;
    const short sample[2] = {};
    EXPECT_EQ(never.write(sample, 1), "The encoded file is not open.");
    EXPECT_EQ(never.finish(), "The encoded file is not open.");

    for (auto codec : { Mp3Writer::mp3, Mp3Writer::aac })
    {
        const auto target = folder.getChildFile(codec == Mp3Writer::aac ? "twice.m4a" : "twice.mp3");
        Mp3Writer writer;
        ASSERT_EQ(writer.open(target, 48000, 2, 128, codec), "");
        EXPECT_EQ(writer.write(sample, 0), "");
        EXPECT_EQ(writer.write(sample, 1), "");
        EXPECT_EQ(writer.finish(), "");
        EXPECT_EQ(writer.finish(), "The encoded file is not open.");
        EXPECT_EQ(writer.write(sample, 1), "The encoded file is not open.");
    }
}

// For both codecs open refuses a target that exists and keeps its contents; the AAC message
// carries the encoder's error after a fixed prefix.
TEST_F(Mp3WriterTest, NeverTouchesAFileThatExists)
{
    for (auto codec : { Mp3Writer::mp3, Mp3Writer::aac })
    {
        const auto target = folder.getChildFile(codec == Mp3Writer::aac ? "kept.m4a" : "kept.mp3");
        ASSERT_TRUE(target.replaceWithText("precious"));
        Mp3Writer writer;
        const auto error = writer.open(target, 48000, 2, 128, codec);
        EXPECT_TRUE(codec == Mp3Writer::mp3 ? error == "The MP3 file could not be created (it may already exist)."
                                            : error.startsWith("The AAC file could not be created (encoder error "))
            << error;
        EXPECT_EQ(target.loadFileAsString(), "precious");
    }
}

TEST_F(Mp3WriterTest, WritesAacInAnM4aThatOtherProgramsRead)
{
    const auto target = folder.getChildFile("tone.m4a");
    int kbps = 0;
    // 48333 frames is not a whole number of 1024-frame AAC frames, so the decoded end may carry up
    // to 1023 frames of padding.
    ASSERT_EQ(writeWhole(target, 48000, 2, 256, Mp3Writer::aac, 48000 + 333, &kbps), "");
    EXPECT_EQ(kbps, 256);
    const auto info = probe(target);
    EXPECT_EQ(stringAt(info, "streams.0.codec_name"), "aac");
    EXPECT_EQ(stringAt(info, "streams.0.profile"), "LC");
    EXPECT_EQ(stringAt(info, "streams.0.sample_rate"), "48000");
    EXPECT_EQ(stringAt(info, "streams.0.channels"), "2");
    EXPECT_EQ(stringAt(info, "format.tags.major_brand").trim(), "M4A");
    EXPECT_EQ(stringAt(info, "format.tags.encoder"), "");  // no stamp of the muxer's own
    // The container's length is exact (its edit list hides the encoder's priming); ffmpeg
    // decodes the last packet whole, so the decoded end may carry the encoder's padding.
    EXPECT_EQ(stringAt(info, "streams.0.duration_ts"), "48333");
    // Halved because the decode holds two interleaved samples per frame.
    const auto decoded = decodeToInt32(target).size() / 2;
    EXPECT_GE(decoded, 48333u);
    EXPECT_LT(decoded, 48333u + 1024u);
}

// Per these cases the list tops out at 256 for mono, turns 100 into 96, raises 32 in stereo to 64
// and 0 in mono to 32; 4410 frames are a tenth of a second.
TEST_F(Mp3WriterTest, AacTakesTheNearestRateFromItsList)
{
    const struct
    {
        int channels, requested, settled;
    } cases[] = { { 1, 320, 256 }, { 2, 320, 320 }, { 2, 100, 96 }, { 2, 32, 64 }, { 1, 0, 32 } };
    for (const auto& c : cases)
    {
        const auto target = folder.getChildFile("aac" + juce::String(c.channels) + "-" + juce::String(c.requested) + ".m4a");
        int kbps = 0;
        ASSERT_EQ(writeWhole(target, 44100, c.channels, c.requested, Mp3Writer::aac, 4410, &kbps), "");
        EXPECT_EQ(kbps, c.settled) << c.channels << " channels at " << c.requested;
    }
}
} // namespace wendloft::testing
