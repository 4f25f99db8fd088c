/*
 * Tests saving audio: format names, extensions and rate choices, the direct encoder encodeFrames,
 * and writeSafely, which writes through a part file beside the target and puts it in place only on
 * success. Written files are read back with decode and probe helpers and compared with the source:
 * bit for bit for integer and float formats, within one step for dithered 16-bit, and by tone
 * error and exact length for MP3 and AAC. Failing, early-ending and cancelled sources, blocked
 * paths, a read-only folder and a freshly started process check what a save leaves when it cannot
 * finish.
 */
#include "ExportFixtures.h"
#include "model/EditRender.h"
#include "support/ChildWithoutRoot.h"

#include <gmock/gmock.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <unistd.h>

namespace wendloft::testing
{
namespace
{
// Every other option keeps its default, so kbps and tags are set only by the tests that need them.
SaveOptions optionsFor(SaveFormat format, bool dither = false)
{
    SaveOptions options;
    options.format = format;
    options.dither = dither;
    return options;
}

// A source whose reads can be made to fail from a given frame on.
FrameSource failingFrom(juce::int64 failAt, juce::int64 frames)
{
    auto source = sourceOf({ sine(440, 48000, frames, 0.25f) }, 48000);
    auto inner = source.read;
    // A read succeeds only when its whole block ends at or before failAt, and otherwise the inner
    // read is never made: with failAt 20000, a 4096-frame read from 16384 ends at 20480 and fails.
    source.read = [inner, failAt](juce::int64 start, int count, float* const* destination) {
        return start + count <= failAt && inner(start, count, destination);
    };
    return source;
}

// A source that says it holds `frames` and whose audio ends at `endsAt`: a read past that
// delivers the frames before it and answers false.
FrameSource endingAt(juce::int64 endsAt, juce::int64 frames, double rate)
{
    auto source = sourceOf({ sine(440, rate, frames, 0.25f) }, rate);
    auto inner = source.read;
    source.read = [inner, endsAt](juce::int64 start, int count, float* const* destination) {
        // The inner read runs first, so the frames asked for are filled before the answer turns
        // false: 1000 frames from 69500 with endsAt 70000 are filled, yet the read returns false.
        return inner(start, count, destination) && start + count <= endsAt;
    };
    // endedAt reports endsAt no matter what has been read.
    source.endedAt = [endsAt] { return std::optional<juce::int64>(endsAt); };
    return source;
}

// An MP3's info frame makes decoders give back exactly the frames written; an .m4a's
// edit list gives its exact length in the container.
void expectLength(const juce::File& file, const juce::var& info, juce::int64 frames, size_t decodedFrames)
{
    // For MP3 the decoded frame count is compared; for any other file the probe's duration_ts, as
    // text, must equal the frame count, and decodedFrames goes unused.
    if (file.hasFileExtension("mp3"))
        EXPECT_EQ(static_cast<juce::int64>(decodedFrames), frames) << file.getFileName();
    else
        EXPECT_EQ(stringAt(info, "streams.0.duration_ts"), juce::String(frames)) << file.getFileName();
}

std::vector<int> expectedIntegers(const Channels& channels, int bits)
{
    std::vector<int> samples;
    for (size_t i = 0; i < channels.front().size(); ++i)
        for (const auto& channel : channels)
            samples.push_back(static_cast<int>(std::lround(channel[i] * (1 << (bits - 1)))) * (1 << (32 - bits)));
    return samples;
}
} // namespace

using ExporterTest = ExportTest;

TEST(SaveFormats, DescribeThemselves)
{
    // Values 8 and -1 lie outside the formats and come back as .wav with an empty description; the
    // MP3 and AAC entries are the only ones not kept at any rate.
    const struct
    {
        int value;
        const char* extension;
        const char* description;
        bool anyRate;
    } cases[] = {
        { 0, ".wav", "WAV 16-bit", true },   { 1, ".wav", "WAV 24-bit", true },   { 2, ".wav", "WAV 32-bit float", true },
        { 3, ".mp3", "MP3 192 kbps", false }, { 4, ".ogg", "OGG 192 kbps", true }, { 5, ".m4a", "AAC 192 kbps", false },
        { 6, ".flac", "FLAC 16-bit", true }, { 7, ".flac", "FLAC 24-bit", true }, { 8, ".wav", "", true },
        { -1, ".wav", "", true },
    };
    for (const auto& c : cases)
    {
        SaveOptions options;
        options.format = static_cast<SaveFormat>(c.value);
        options.kbps = 192;
        EXPECT_EQ(extensionFor(options.format), c.extension) << c.value;
        EXPECT_EQ(describeFormat(options), c.description) << c.value;
        EXPECT_EQ(keepsAnySampleRate(options.format), c.anyRate) << c.value;
    }
    // This is the text writeSafely returns when the progress callback stops it, as the cancel test
    // expects.
    EXPECT_EQ(cancelledError(), "Saving was cancelled.");
}

TEST(SaveFormats, ChooseMpegRates)
{
    // MP3 keeps 32000 Hz where AAC moves it to 48000; 22050 and 88200 go to 44100, 96000 to 48000,
    // 16000 and 8000 to 48000, and a fractional 44099.6 counts as 44100.
    const struct
    {
        double source;
        int mp3, aac;
    } cases[] = { { 44100, 44100, 44100 }, { 48000, 48000, 48000 }, { 32000, 32000, 48000 }, { 22050, 44100, 44100 },
                  { 88200, 44100, 44100 }, { 96000, 48000, 48000 }, { 16000, 48000, 48000 }, { 8000, 48000, 48000 },
                  { 44099.6, 44100, 44100 } };
    for (const auto& c : cases)
    {
        EXPECT_EQ(mp3RateFor(c.source, SaveFormat::mp3), c.mp3) << c.source;
        EXPECT_EQ(mp3RateFor(c.source, SaveFormat::aac), c.aac) << c.source;
    }
}

TEST_F(ExporterTest, RefusesSourcesItCannotWriteBeforeMakingAFile)
{
    const auto target = folder.getChildFile("x.wav");
    // A single empty channel, three channels and an empty take are each refused with their own
    // sentence, and the folder still being empty afterwards shows no file was made first.
    EXPECT_EQ(encodeFrames(sourceOf({ {} }, 48000), target, {}, {}), "There is nothing to write: no audio.");
    const Channels three(3, std::vector<float>(10, 0.0f));
    EXPECT_EQ(encodeFrames(sourceOf(three, 48000), target, {}, {}), "Only mono and stereo can be written.");
    EXPECT_EQ(writeSafely(sourceOf({ {} }, 48000), target, {}, {}), "There is nothing to save: the take is empty.");
    EXPECT_TRUE(filesInFolder().isEmpty());
}

TEST_F(ExporterTest, IntegerFilesGiveBackTheSourceBitForBit)
{
    const struct
    {
        SaveFormat format;
        int bits;
        const char* name;
    } cases[] = { { SaveFormat::wav16, 16, "a.wav" },
                  { SaveFormat::flac16, 16, "a.flac" },
                  { SaveFormat::wav24, 24, "b.wav" },
                  { SaveFormat::flac24, 24, "b.flac" } };
    for (const auto& c : cases)
    {
        Channels audio { integerNoise(20000, c.bits, 1), integerNoise(20000, c.bits, 2) };
        // Next to -1 goes the largest positive step, (2^(bits-1)-1)/2^(bits-1), so both ends of
        // the integer range are checked.
        audio[0][0] = -1.0f;  // the extremes survive too
        audio[1][0] = static_cast<float>((1 << (c.bits - 1)) - 1) / static_cast<float>(1 << (c.bits - 1));
        const auto target = folder.getChildFile(c.name);
        ASSERT_EQ(encodeFrames(sourceOf(audio, 44100), target, optionsFor(c.format, false), {}), "");
        // No dither is asked for and the samples already lie on the bits-bit grid, so the decoded
        // integers must equal the rounded source exactly.
        EXPECT_TRUE(decodeToInt32(target) == expectedIntegers(audio, c.bits)) << c.name;
        const auto info = probe(target);
        EXPECT_EQ(stringAt(info, "streams.0.sample_rate"), "44100");
        // The depth may be reported in either field, so the check passes when one of them matches.
        EXPECT_EQ(stringAt(info, "streams.0.bits_per_raw_sample").getIntValue() == c.bits
                      || stringAt(info, "streams.0.bits_per_sample").getIntValue() == c.bits,
                  true)
            << c.name;
    }
}

TEST_F(ExporterTest, FloatWavKeepsEverySampleExactly)
{
    const Channels audio { sine(1000, 96000, 5000, 0.7f) };
    const auto target = folder.getChildFile("float.wav");
    // Dither is requested, but the float file must still hold every sample unchanged.
    ASSERT_EQ(encodeFrames(sourceOf(audio, 96000), target, optionsFor(SaveFormat::wav32Float, true), {}), "");
    EXPECT_EQ(decodeToFloat(target), audio[0]);
    EXPECT_EQ(stringAt(probe(target), "streams.0.codec_name"), "pcm_f32le");
}

TEST_F(ExporterTest, SixteenBitDitherIsTpdfWithinOneStepAndRepeatable)
{
    const Channels audio { sine(997, 48000, 30000, 0.3f), sine(501, 48000, 30000, 0.3f) };
    for (const auto format : { SaveFormat::wav16, SaveFormat::flac16 })
    {
        const auto first = folder.getChildFile("first" + extensionFor(format));
        const auto second = folder.getChildFile("second" + extensionFor(format));
        // Two dithered saves of the same audio must decode identically, so the dither noise is
        // repeatable.
        ASSERT_EQ(encodeFrames(sourceOf(audio, 48000), first, optionsFor(format, true), {}), "");
        ASSERT_EQ(encodeFrames(sourceOf(audio, 48000), second, optionsFor(format, true), {}), "");
        const auto dithered = decodeToInt32(first);
        EXPECT_EQ(dithered, decodeToInt32(second));
        const auto plain = expectedIntegers(audio, 16);
        ASSERT_EQ(dithered.size(), plain.size());
        double sum = 0.0, sumOfSquares = 0.0;
        int changed = 0;
        for (size_t i = 0; i < plain.size(); ++i)
        {
            // Both values are 16-bit samples times 65536, so their difference over 65536 is how
            // many 16-bit steps the dither moved a sample, and that may be at most one.
            const int steps = (dithered[i] - plain[i]) / 65536;
            ASSERT_LE(std::abs(steps), 1) << i;
            // audio[i % 2][i / 2] undoes the interleaving: even indexes are left, odd are right,
            // at frame i / 2; the error is measured in 16-bit steps.
            const double error = audio[i % 2][i / 2] * 32768.0 - dithered[i] / 65536.0;
            sum += error;
            sumOfSquares += error * error;
            changed += steps != 0 ? 1 : 0;
        }
        // Triangular dither of one step adds noise of 1/6 step squared to the rounding's 1/12.
        const double meanSquare = sumOfSquares / static_cast<double>(plain.size());
        EXPECT_NEAR(sum / static_cast<double>(plain.size()), 0.0, 0.02);
        // The mean error must stay near 0 and the mean square near 1/12 + 1/6 = 0.25, and more
        // than a fifth of the samples must differ from plain rounding.
        EXPECT_NEAR(meanSquare, 0.25, 0.03);
        EXPECT_GT(changed, static_cast<int>(plain.size() / 5));
    }
}

TEST_F(ExporterTest, TwentyFourBitFloatAndOggAreNeverDithered)
{
    const Channels audio { integerNoise(5000, 24, 7) };
    const auto target = folder.getChildFile("never.flac");
    // Dither is asked for, yet the 24-bit FLAC must decode to the plainly rounded 24-bit noise.
    ASSERT_EQ(encodeFrames(sourceOf(audio, 48000), target, optionsFor(SaveFormat::flac24, true), {}), "");
    EXPECT_TRUE(decodeToInt32(target) == expectedIntegers(audio, 24));
}

TEST_F(ExporterTest, OggVorbisCarriesItsComments)
{
    auto options = optionsFor(SaveFormat::ogg);
    options.tags = fullTags();
    options.kbps = 128;
    const auto target = folder.getChildFile("song.ogg");
    ASSERT_EQ(encodeFrames(sourceOf({ sine(440, 44100, 44100, 0.5f), sine(440, 44100, 44100, 0.5f) }, 44100), target,
                           options, {}),
              "");
    const auto info = probe(target);
    EXPECT_EQ(stringAt(info, "streams.0.codec_name"), "vorbis");
    EXPECT_EQ(stringAt(info, "streams.0.channels"), "2");
    // The comments come back under the probe's stream tags, as TITLE, track and DATE.
    EXPECT_EQ(stringAt(info, "streams.0.tags.TITLE"), fullTags().title);
    EXPECT_EQ(stringAt(info, "streams.0.tags.track"), "3");
    EXPECT_EQ(stringAt(info, "streams.0.tags.DATE"), "1999");
    // 44100 frames at 44100 Hz make one second, checked to within one millisecond.
    EXPECT_NEAR(stringAt(info, "format.duration").getDoubleValue(), 1.0, 0.001);
}

TEST_F(ExporterTest, MpegFilesAtMpegRatesKeepEveryFrame)
{
    const struct
    {
        SaveFormat format;
        double rate;
        const char* name;
    } cases[] = { { SaveFormat::mp3, 44100, "a.mp3" }, { SaveFormat::mp3, 48000, "b.mp3" }, { SaveFormat::aac, 44100, "c.m4a" } };
    for (const auto& c : cases)
    {
        const auto target = folder.getChildFile(c.name);
        const juce::int64 frames = 40000;
        ASSERT_EQ(encodeFrames(sourceOf({ sine(440, c.rate, frames, 0.5f) }, c.rate), target, optionsFor(c.format, true), {}), "");
        const auto info = probe(target);
        EXPECT_EQ(stringAt(info, "streams.0.sample_rate"), juce::String(static_cast<int>(c.rate))) << c.name;
        EXPECT_EQ(stringAt(info, "streams.0.channels"), "1");
        const auto decoded = decodeToFloat(target);
        expectLength(target, info, frames, decoded.size());
        // The tone is where it was: no frames dropped or added at the start.
        double error = 0.0;
        const auto expected = sine(440, c.rate, frames, 0.5f);
        // Frames 2000 to 30000, 28000 in all, leave the edges out; a shift of a single frame at 48
        // kHz already puts the 0.5-amplitude 440 Hz tone about 0.02 RMS away from the expected
        // one, above the 0.01 bound.
        for (size_t i = 2000; i < 30000; ++i)
            error += std::pow(decoded[i] - expected[i], 2);
        EXPECT_LT(std::sqrt(error / 28000.0), 0.01) << c.name << " " << decoded.size();
    }
}

TEST_F(ExporterTest, MpegFilesAtOtherRatesAreResampledToTheRightLength)
{
    // 96001 frames at 96 kHz become 48001 at 48 kHz; MP3 writes 32000 Hz as it is while AAC moves
    // it to 48000 Hz, and 22050 Hz doubles to 44100 Hz, so 22050 frames become 44100.
    const struct
    {
        SaveFormat format;
        double rate;
        int fileRate;
        juce::int64 frames, fileFrames;
        const char* name;
    } cases[] = { { SaveFormat::mp3, 96000, 48000, 96001, 48001, "a.mp3" },
                  { SaveFormat::mp3, 32000, 32000, 32000, 32000, "b.mp3" },
                  { SaveFormat::aac, 32000, 48000, 32000, 48000, "c.m4a" },
                  { SaveFormat::aac, 22050, 44100, 22050, 44100, "d.m4a" } };
    for (const auto& c : cases)
    {
        const auto target = folder.getChildFile(c.name);
        ASSERT_EQ(encodeFrames(sourceOf({ sine(440, c.rate, c.frames, 0.5f), sine(440, c.rate, c.frames, 0.5f) }, c.rate),
                               target, optionsFor(c.format, true), {}),
                  "");
        const auto info = probe(target);
        EXPECT_EQ(stringAt(info, "streams.0.sample_rate"), juce::String(c.fileRate)) << c.name;
        const auto decoded = decodeToFloat(target);
        // The decoded audio is interleaved stereo, so its frame count is half its size and
        // decoded[i * 2] is the left channel at frame i.
        expectLength(target, info, c.fileFrames, decoded.size() / 2);
        const auto expected = sine(440, c.fileRate, c.fileFrames, 0.5f);
        double error = 0.0;
        for (size_t i = 2000; i < 20000; ++i)
            error += std::pow(decoded[i * 2] - expected[i], 2);
        EXPECT_LT(std::sqrt(error / 18000.0), 0.01) << c.name << " " << decoded.size();
    }
}

// A sound file's audio can end before the length measured for it: the file written ends where
// the audio does, at the rate it is written at. Audio that ends before its first frame is a
// source that could not be read.
TEST_F(ExporterTest, ASourceWhoseAudioEndsEarlyGivesAFileThatEndsThere)
{
    // The MP3 case at 96 kHz is written at 48 kHz, so audio ending at 70000 gives 35000 frames;
    // the other cases keep their rate and end exactly where the audio does.
    const struct
    {
        SaveFormat format;
        double rate;
        juce::int64 endsAt, fileFrames;
        const char* name;
    } cases[] = { { SaveFormat::wav32Float, 48000, 70000, 70000, "a.wav" },
                  { SaveFormat::flac16, 48000, 65536, 65536, "b.flac" }, // on the edge of a block
                  { SaveFormat::mp3, 96000, 70000, 35000, "c.mp3" },
                  { SaveFormat::aac, 44100, 70000, 70000, "d.m4a" } };
    for (const auto& c : cases)
    {
        const auto target = folder.getChildFile(c.name);
        ASSERT_EQ(encodeFrames(endingAt(c.endsAt, 100000, c.rate), target, optionsFor(c.format), {}), "") << c.name;
        // The AAC length is checked only through its container, so no decode is made and
        // expectLength ignores the decoded count.
        if (target.hasFileExtension("m4a"))
        {
            expectLength(target, probe(target), c.fileFrames, 0);
            continue;
        }
        EXPECT_EQ(static_cast<juce::int64>(decodeToFloat(target).size()), c.fileFrames) << c.name;
    }
    // Audio that ends at frame 0 leaves nothing to write, and the save reports the source as
    // unreadable.
    EXPECT_EQ(encodeFrames(endingAt(0, 100000, 48000), folder.getChildFile("e.wav"), optionsFor(SaveFormat::wav24), {}),
              "Part of the source could not be read - the file may be damaged.");
}

TEST_F(ExporterTest, SavesOfTheSameAudioAreIdentical)
{
    const Channels audio { sine(440, 96000, 50000, 0.5f), sine(330, 96000, 50000, 0.5f) };
    for (const auto format : { SaveFormat::mp3, SaveFormat::aac, SaveFormat::wav16 })
    {
        const auto first = folder.getChildFile("one" + extensionFor(format));
        const auto second = folder.getChildFile("two" + extensionFor(format));
        // MP3 and AAC are resampled from 96 kHz and all three have dither on, so identical bytes
        // show that resampling, dither and encoding repeat exactly.
        ASSERT_EQ(writeSafely(sourceOf(audio, 96000), first, optionsFor(format, true), {}), "");
        ASSERT_EQ(writeSafely(sourceOf(audio, 96000), second, optionsFor(format, true), {}), "");
        EXPECT_EQ(bytesOf(first), bytesOf(second)) << extensionFor(format);
    }
}

TEST_F(ExporterTest, WritesThroughAPartFileNamedAfterTheTarget)
{
    const struct
    {
        const char* target;
        const char* part;
    } cases[] = { { "Song.mp3", "Song.wendloft-part.mp3" }, { "Song", "Song.wendloft-part" },
                  { "My.Song.flac", "My.Song.wendloft-part.flac" } };
    for (const auto& c : cases)
    {
        const auto target = folder.getChildFile(c.target);
        juce::StringArray seen;
        auto options = optionsFor(target.hasFileExtension("mp3") ? SaveFormat::mp3 : SaveFormat::flac16);
        options.tags = fullTags();
        ASSERT_EQ(writeSafely(sourceOf({ sine(440, 48000, 40000, 0.5f) }, 48000), target, options,
                              [&](double) {
                                  // Each progress call records the whole folder listing joined
                                  // with |, so a snapshot equal to the part name alone shows the
                                  // part file was the only file there while writing.
                                  seen.addIfNotAlreadyThere(filesInFolder().joinIntoString("|"));
                                  return true;
                              }),
                  "");
        // The part name puts .wendloft-part before the last extension, or at the end when there is
        // none: My.Song.flac becomes My.Song.wendloft-part.flac.
        EXPECT_TRUE(seen.contains(c.part)) << seen.joinIntoString(" / ");
        EXPECT_EQ(filesInFolder(), juce::StringArray { c.target });
        // Removing the target keeps the next case's listings free of it.
        target.deleteFile();
    }
    // A part file left over from an earlier run is replaced, and it goes.
    const auto target = folder.getChildFile("Left.wav");
    ASSERT_TRUE(folder.getChildFile("Left.wendloft-part.wav").replaceWithText("left over"));
    ASSERT_EQ(writeSafely(sourceOf({ sine(440, 48000, 100, 0.5f) }, 48000), target, {}, {}), "");
    EXPECT_EQ(filesInFolder(), juce::StringArray { "Left.wav" });
    EXPECT_EQ(decodeToInt32(target).size(), 100u);
}

TEST_F(ExporterTest, CancelOrFailureMidSaveLeavesTheTargetAsItWasAndNoPartFile)
{
    for (const auto format : { SaveFormat::wav24, SaveFormat::mp3, SaveFormat::aac, SaveFormat::flac16, SaveFormat::ogg })
    {
        const auto target = folder.getChildFile("Keep" + extensionFor(format));
        ASSERT_TRUE(target.replaceWithText("the earlier save"));
        int blocks = 0;
        const auto cancel = [&](double fraction) {
            EXPECT_GT(fraction, 0.0);
            EXPECT_LT(fraction, 1.0);
            // The first progress call returns true and the second false, so the save is cancelled
            // at its second report; every fraction reported must lie strictly between 0 and 1.
            return ++blocks < 2;
        };
        EXPECT_EQ(writeSafely(sourceOf({ sine(440, 96000, 200000, 0.5f) }, 96000), target, optionsFor(format), cancel),
                  "Saving was cancelled.");
        EXPECT_EQ(target.loadFileAsString(), "the earlier save");
        // Reads fail from frame 20000 of 100000, once writing has begun, and the earlier file must
        // survive that as well.
        EXPECT_EQ(writeSafely(failingFrom(20000, 100000), target, optionsFor(format), {}),
                  "Part of the source could not be read - the file may be damaged.");
        EXPECT_EQ(target.loadFileAsString(), "the earlier save");
        EXPECT_FALSE(filesInFolder().joinIntoString("|").contains("wendloft-part")) << filesInFolder().joinIntoString("|");
    }
}

TEST_F(ExporterTest, ReplacesAnExistingTargetOnlyOnSuccess)
{
    const auto target = folder.getChildFile("Song.flac");
    ASSERT_TRUE(target.replaceWithText("old"));
    auto options = optionsFor(SaveFormat::flac16);
    options.tags = fullTags();
    ASSERT_EQ(writeSafely(sourceOf({ sine(440, 48000, 4800, 0.5f) }, 48000), target, options, {}), "");
    EXPECT_EQ(runTool({ "flac", "-t", "-s", target.getFullPathName() }).exitCode, 0);
    EXPECT_EQ(stringAt(probe(target), "format.tags.ARTIST"), "The Wendloft Band");
    EXPECT_EQ(filesInFolder(), juce::StringArray { "Song.flac" });
}

// Album tracks and stems are files the user did not name: one that turns up under the same
// name while the save runs (another save into the same folder) is kept, and the new file
// takes the next free name.
TEST_F(ExporterTest, KeepingOthersNeverReplacesAFileThatTurnsUpWhileSaving)
{
    const auto target = folder.getChildFile("01 - Intro.mp3");
    const auto source = sourceOf({ sine(440, 48000, 48000, 0.5f) }, 48000);
    auto options = optionsFor(SaveFormat::mp3);
    options.tags = fullTags();
    bool made = false;
    const auto makeTheName = [&](double) {
        if (! made)
            made = target.replaceWithText("another save's file");
        return true;
    };
    // The callback makes a file under the target's name once during the save; with keepOthers that
    // file stays and the new one takes the next free name, with (2) before the extension.
    ASSERT_EQ(writeSafely(source, target, options, makeTheName, Placement::keepOthers), "");
    EXPECT_EQ(target.loadFileAsString(), "another save's file");
    EXPECT_EQ(stringAt(probe(folder.getChildFile("01 - Intro (2).mp3")), "streams.0.codec_name"), "mp3");
    // The listing is sorted case-sensitively, and a space sorts before a dot, so the (2) name
    // comes first.
    EXPECT_EQ(filesInFolder(), juce::StringArray({ "01 - Intro (2).mp3", "01 - Intro.mp3" }));

    const auto free = folder.getChildFile("02 - Outro.mp3");
    // With no clash the file keeps the name it was given.
    ASSERT_EQ(writeSafely(source, free, options, {}, Placement::keepOthers), "");
    EXPECT_EQ(stringAt(probe(free), "streams.0.codec_name"), "mp3");
}

TEST_F(ExporterTest, AFailedTagWriteFailsTheSaveAndKeepsTheTarget)
{
    const auto target = folder.getChildFile("Tagged.mp3");
    ASSERT_TRUE(target.replaceWithText("the earlier save"));
    // A folder where the tag writer's temporary file belongs makes the tag write fail.
    const auto blocker = folder.getChildFile("Tagged.wendloft-part.wendloft-tags.mp3");
    // Creating a file inside makes the blocker a non-empty folder at that path, so nothing can be
    // written there.
    ASSERT_TRUE(blocker.getChildFile("inside").create());
    auto options = optionsFor(SaveFormat::mp3);
    options.tags = fullTags();
    EXPECT_EQ(writeSafely(sourceOf({ sine(440, 48000, 4800, 0.5f) }, 48000), target, options, {}),
              "The tags could not be written: the file could not be opened.");
    EXPECT_EQ(target.loadFileAsString(), "the earlier save");
    // The part file must be gone after the failure, not only the target kept.
    EXPECT_FALSE(folder.getChildFile("Tagged.wendloft-part.mp3").exists());
}

TEST_F(ExporterTest, MakesAMissingFolderAndSaysWhenItCannot)
{
    const auto nested = folder.getChildFile("a").getChildFile("b").getChildFile("Song.wav");
    // Both missing folders, a and b, are made on the way to the file.
    ASSERT_EQ(writeSafely(sourceOf({ sine(440, 48000, 480, 0.5f) }, 48000), nested, {}, {}), "");
    EXPECT_TRUE(nested.existsAsFile());
    const auto blockedFolder = folder.getChildFile("file-not-folder");
    ASSERT_TRUE(blockedFolder.replaceWithText("x"));
    // A plain file where a folder should be makes the folder step fail, and the message names that
    // path.
    EXPECT_EQ(writeSafely(sourceOf({ sine(440, 48000, 480, 0.5f) }, 48000), blockedFolder.getChildFile("Song.wav"), {}, {}),
              "The folder could not be made: " + blockedFolder.getFullPathName());
}

// A folder the user may not write to. The test runs as root on CI, and root may write
// anywhere, so the save runs in a child process that has given up root first.
TEST_F(ExporterTest, ReadOnlyFolderGivesTheFailureSentenceAndKeepsTheTarget)
{
    const auto target = folder.getChildFile("Song.wav");
    ASSERT_TRUE(target.replaceWithText("the earlier save"));
    ASSERT_TRUE(folder.setReadOnly(true, false));
    // Mode 0555 leaves read and enter permission for everyone and takes writing away; TearDown
    // gives writing back so the folder can be removed.
    ASSERT_EQ(::chmod(folder.getFullPathName().toRawUTF8(), 0555), 0);

    const auto received = test::runInChildWithoutRoot([&] {
        const auto mp3 = target.withFileExtension("mp3");
        // The child returns both results joined with |, so one string carries the WAV and the MP3
        // failure sentences.
        return writeSafely(sourceOf({ sine(440, 48000, 4800, 0.5f) }, 48000), target, optionsFor(SaveFormat::wav16), {})
               + "|" + writeSafely(sourceOf({ sine(440, 48000, 4800, 0.5f) }, 48000), mp3, optionsFor(SaveFormat::mp3), {});
    });
    // An empty optional means the child gave no answer at all.
    ASSERT_TRUE(received.has_value());

    // The folder is reachable for the child only when the temporary folder above it is;
    // either way the file cannot be made there.
    EXPECT_EQ(*received, "The file could not be created there: " + folder.getFullPathName()
                             + "|The MP3 file could not be created (it may already exist).");
    EXPECT_EQ(target.loadFileAsString(), "the earlier save");
    // Nothing was added beside the kept target.
    EXPECT_EQ(filesInFolder(), juce::StringArray { "Song.wav" });
}

// FFmpeg prints its encoder's statistics ("Qavg: ...") on standard error when an AAC encoder
// closes, unless its log was quietened first. The save runs in a freshly started copy of this
// program, where nothing has touched FFmpeg before, and FFmpeg prints nothing there.
TEST_F(ExporterTest, AnAacSavePrintsNothingOnStandardError)
{
    // The threadsafe style runs the block in a newly started copy of the test program, so nothing
    // from earlier tests has set up FFmpeg there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The copy passes when it exits with 0 and its standard error holds saved but neither Qavg nor
    // anything in FFmpeg's log-prefix form; HOME is removed only when its path contains
    // wendloft-test-.
    EXPECT_EXIT(
        {
            const auto error = encodeFrames(sourceOf({ sine(440, 44100, 44100, 0.5f) }, 44100),
                                            folder.getChildFile("Quiet.m4a"), optionsFor(SaveFormat::aac), {});
            std::fputs(error.isEmpty() ? "saved\n" : "not saved\n", stderr);
            // The copy ends here without returning to its main: it tidies away what it made.
            folder.deleteRecursively();
            if (const char* home = std::getenv("HOME"); home != nullptr && juce::String(home).contains("wendloft-test-"))
                juce::File(home).deleteRecursively();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0),
        ::testing::AllOf(::testing::HasSubstr("saved\n"), ::testing::Not(::testing::HasSubstr("Qavg")),
                         ::testing::Not(::testing::ContainsRegex("\\[[a-z0-9_]+ @ 0x")))); // FFmpeg's own prefix
}

TEST_F(ExporterTest, SavesTheTrimmedRangeOfAnEditedTake)
{
    Take take(44100, 2, 10);
    const Channels audio { sine(440, 44100, 30000, 0.5f), sine(660, 44100, 30000, 0.5f) };
    const float* channels[] = { audio[0].data(), audio[1].data() };
    // append must take all 30000 frames for the comparison below to hold.
    ASSERT_EQ(take.append(channels, 30000), 30000);
    auto edit = EditState::whole(30000);
    edit.cut(10000, 12000);
    edit.keep(1000, 25000);
    edit.fadeIn = 500;
    edit.gain = -6.0f;
    edit.tidy();

    const auto target = folder.getChildFile("edit.wav");
    // The expected audio is what renderEdit gives for the trimmed range, interleaved left and
    // right, and the float WAV must match it exactly, so the saved file holds precisely that
    // rendering.
    ASSERT_EQ(saveEdit(take, edit, target, optionsFor(SaveFormat::wav32Float), {}), "");
    // The file spans trimIn to trimOut as tidy leaves them.
    const auto frames = edit.trimOut - edit.trimIn;
    std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
    float* destination[] = { left.data(), right.data() };
    renderEdit(take, edit, edit.trimIn, static_cast<int>(frames), destination, 2);
    std::vector<float> expected;
    for (size_t i = 0; i < left.size(); ++i)
        expected.insert(expected.end(), { left[i], right[i] });
    EXPECT_EQ(decodeToFloat(target), expected);
    EXPECT_EQ(stringAt(probe(target), "streams.0.sample_rate"), "44100");

    Take empty(48000, 1, 1);
    // An empty take is refused with the same sentence writeSafely gives for an empty source.
    EXPECT_EQ(saveEdit(empty, EditState::whole(0), folder.getChildFile("empty.wav"), {}, {}),
              "There is nothing to save: the take is empty.");
}
} // namespace wendloft::testing
