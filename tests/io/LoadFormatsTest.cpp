// Real files of every readable format, made at test time by ffmpeg and sox, loaded into takes.
#include "DamagedFlac.h"
#include "LoaderFixtures.h"
#include "support/MediaTools.h"
#include "io/TakeLoader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace wendloft
{
namespace
{
using test::loadAndWait;
using test::runTool;

constexpr int sourceRate = 48000;
constexpr int sourceFrames = 48000 + 12345; // not a whole number of codec frames

struct FormatCase
{
    const char* name;
    const char* extension;
    std::vector<const char*> encoderArguments;
    double sampleTolerance; // against ffmpeg's decode of the same file (0: the very same floats)
    int lengthTolerance;    // frames; MPEG-4 edit lists are written in milliseconds
    enum class Length
    {
        source,      // gapless: exactly the frames that were encoded
        reference,   // ADPCM keeps its last block's padding, as ffmpeg does
    } length = Length::source;
};

std::ostream& operator<<(std::ostream& out, const FormatCase& c) { return out << c.name; }

const std::vector<FormatCase> formatCases = {
    { "wav16", "wav", { "-c:a", "pcm_s16le" }, 1.0e-6, 0 },
    { "wav24", "wav", { "-c:a", "pcm_s24le" }, 1.0e-6, 0 },
    { "wav32f", "wav", { "-c:a", "pcm_f32le" }, 0.0, 0 },
    { "aiff", "aiff", { "-c:a", "pcm_s16be" }, 1.0e-6, 0 },
    { "flac", "flac", { "-c:a", "flac" }, 1.0e-6, 0 },
    { "vorbis", "ogg", { "-c:a", "libvorbis", "-q:a", "5" }, 2.0e-3, 0 },
    { "opus", "opus", { "-c:a", "libopus", "-b:a", "128k" }, 1.0e-6, 0 },
    { "mp3", "mp3", { "-c:a", "libmp3lame", "-b:a", "192k" }, 0.0, 0 },
    { "aac", "m4a", { "-c:a", "aac", "-b:a", "160k" }, 0.0, 48 },
    { "alac", "m4a", { "-c:a", "alac" }, 1.0e-6, 0 },
    { "caf", "caf", { "-c:a", "pcm_s16be" }, 1.0e-6, 0 },
    { "msadpcm", "wav", { "-c:a", "adpcm_ms" }, 1.0e-6, 0, FormatCase::Length::reference },
    // libsndfile rounds the IMA step the other documented way from ffmpeg: a few LSB apart.
    { "imaadpcm", "wav", { "-c:a", "adpcm_ima_wav" }, 4.0e-3, 0, FormatCase::Length::reference },
};

class LoadFormats : public ::testing::TestWithParam<FormatCase>
{
protected:
    static void SetUpTestSuite()
    {
        scratch = std::make_unique<test::ScratchFolder>();
        // Two different tones with a little noise, so swapped channels and misplaced frames show.
        ASSERT_TRUE(runTool({ "sox", "-n", "-r", juce::String(sourceRate), "-c", "2", "-b", "16",
                              source().getFullPathName(), "synth", juce::String(sourceFrames) + "s", "sine",
                              "440", "sine", "1250", "vol", "0.4", "dither", "-s" }));
    }
    static void TearDownTestSuite() { scratch.reset(); }
    static juce::File source() { return scratch->file("source.wav"); }

    static juce::File encode(const FormatCase& c)
    {
        const auto out = scratch->file(juce::String(c.name) + "." + c.extension);
        juce::StringArray codec;
        for (auto* a : c.encoderArguments)
            codec.add(a);
        juce::String output;
        EXPECT_TRUE(test::transcode(source(), out, codec, &output)) << output;
        return out;
    }

    static inline std::unique_ptr<test::ScratchFolder> scratch;
};

TEST_P(LoadFormats, LoadsWithRateChannelsLengthAndSamplesOfTheReferenceDecode)
{
    const auto& c = GetParam();
    const auto file = encode(c);
    TakeLoader loader;
    juce::String error;
    const auto take = loadAndWait(loader, file, error);
    ASSERT_TRUE(take != nullptr) << error;
    EXPECT_EQ(loader.takeFailure(), "");
    EXPECT_EQ(take->sampleRate, sourceRate);
    EXPECT_EQ(take->channels, 2);

    const auto reference = test::decodeWithFfmpeg(file, 2);
    ASSERT_EQ(reference.size(), 2u);
    const auto referenceFrames = (int64_t) reference[0].size();
    switch (c.length)
    {
        case FormatCase::Length::source:
            EXPECT_NEAR((double) take->getLength(), (double) sourceFrames, c.lengthTolerance);
            break;
        case FormatCase::Length::reference:
            EXPECT_EQ(take->getLength(), referenceFrames);
            EXPECT_LT(referenceFrames - sourceFrames, 2048);
            break;
    }
    const auto frames = std::min<int64_t>(take->getLength(), referenceFrames);
    EXPECT_GT(frames, sourceFrames - 100);
    double worst = 0;
    int64_t worstFrame = 0;
    for (int ch = 0; ch < 2; ++ch)
        for (int64_t f = 0; f < frames; ++f)
        {
            const double difference = std::abs(take->getSample(ch, f) - reference[(size_t) ch][(size_t) f]);
            if (difference > worst)
                worst = difference, worstFrame = f;
        }
    EXPECT_LE(worst, c.sampleTolerance) << "at frame " << worstFrame << " of " << frames
                                        << "; reference has " << reference[0].size();
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, LoadFormats, ::testing::ValuesIn(formatCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });
// An MP3 loads as ffmpeg decodes it, sample for sample: with the encoder's delay and padding
// left out when the file's info frame tells them, so a song has exactly the frames that were
// encoded, and as the frames stand when the file has no info frame.
TEST(LoadMp3, MatchesTheReferenceDecodeWithAndWithoutTheInfoFrame)
{
    struct Case
    {
        const char* name;
        int rate;
        int channels;
        bool infoFrame;
    };
    const Case cases[] = {
        { "stereo-44k1", 44100, 2, true },
        { "mono-48k", 48000, 1, true },
        { "stereo-48k-bare", 48000, 2, false },
        { "mono-44k1-bare", 44100, 1, false },
    };
    test::ScratchFolder scratch;
    for (const auto& c : cases)
    {
        const int frames = c.rate + 4321; // not a whole number of MP3 frames
        const auto wav = scratch.file(juce::String(c.name) + ".wav");
        // The rate and channels are the null input's, so that synth counts frames at that rate.
        ASSERT_TRUE(runTool({ "sox", "-r", juce::String(c.rate), "-c", juce::String(c.channels), "-n", "-b", "16",
                              wav.getFullPathName(), "synth", juce::String(frames) + "s", "sine", "440", "sine",
                              "1250", "vol", "0.4" }));
        const auto mp3 = scratch.file(juce::String(c.name) + ".mp3");
        // LAME's own encoder; -t leaves out its info frame.
        juce::StringArray lame { "lame", "--quiet", "-b", "128" };
        if (!c.infoFrame)
            lame.add("-t");
        lame.addArray(juce::StringArray { wav.getFullPathName(), mp3.getFullPathName() });
        juce::String output;
        ASSERT_TRUE(runTool(lame, &output)) << output;

        TakeLoader loader;
        juce::String error;
        const auto take = loadAndWait(loader, mp3, error);
        ASSERT_TRUE(take != nullptr) << c.name << ": " << error;
        EXPECT_EQ(take->sampleRate, c.rate) << c.name;
        ASSERT_EQ(take->channels, c.channels) << c.name;
        const auto reference = test::decodeWithFfmpeg(mp3, c.channels);
        ASSERT_EQ(reference.size(), (size_t) c.channels) << c.name;
        ASSERT_EQ(take->getLength(), (int64_t) reference[0].size()) << c.name;
        if (c.infoFrame)
        {
            EXPECT_EQ(take->getLength(), frames) << c.name;
        }
        double worst = 0;
        for (int ch = 0; ch < c.channels; ++ch)
            for (int64_t f = 0; f < take->getLength(); ++f)
                worst = std::max(worst, (double) std::abs(take->getSample(ch, f) - reference[(size_t) ch][(size_t) f]));
        EXPECT_EQ(worst, 0.0) << c.name; // the very floats of the reference decode
    }
}

// Streams joined from several sources change their channel mode from frame to frame: such an
// MP3 loads whole, as long as ffmpeg decodes it, at the channel count of its first frame. A
// mono part of a stereo stream is heard on both channels; a stereo part of a mono stream as the
// average of its channels.
TEST(LoadMp3, FramesThatChangeBetweenMonoAndStereoLoadWhole)
{
    test::ScratchFolder scratch;
    std::map<int, juce::File> parts;
    for (int channels : { 1, 2 })
    {
        const auto wav = scratch.file("part" + juce::String(channels) + ".wav");
        ASSERT_TRUE(runTool({ "sox", "-r", "44100", "-c", juce::String(channels), "-n", "-b", "16",
                              wav.getFullPathName(), "synth", "0.5", "sine", "440", "sine", "1250", "vol", "0.4" }));
        parts[channels] = scratch.file("part" + juce::String(channels) + ".mp3");
        // No info frame and no tag: the two parts join frame to frame.
        juce::String output;
        ASSERT_TRUE(runTool({ "lame", "--quiet", "-b", "128", "-t", wav.getFullPathName(),
                              parts[channels].getFullPathName() }, &output)) << output;
    }
    for (const auto& order : { std::pair { 1, 2 }, std::pair { 2, 1 } })
    {
        const auto name = juce::String(order.first) + "-then-" + juce::String(order.second);
        juce::MemoryOutputStream joined;
        for (int channels : { order.first, order.second })
            joined << parts[channels];
        const auto mp3 = scratch.file(name + ".mp3");
        ASSERT_TRUE(mp3.replaceWithData(joined.getData(), joined.getDataSize()));

        TakeLoader loader;
        juce::String error;
        const auto take = loadAndWait(loader, mp3, error);
        ASSERT_TRUE(take != nullptr) << name << ": " << error;
        EXPECT_EQ(loader.takeFailure(), "") << name;
        ASSERT_EQ(take->channels, order.first) << name;
        const auto reference = test::decodeWithFfmpeg(mp3, order.first);
        ASSERT_EQ(reference.size(), (size_t) order.first) << name;
        ASSERT_EQ(take->getLength(), (int64_t) reference[0].size()) << name;

        // The second part, past the frame where the two overlap, is that part's own decode.
        const auto second = test::decodeWithFfmpeg(parts[order.second], order.second);
        ASSERT_EQ(second.size(), (size_t) order.second) << name;
        const auto secondStart = take->getLength() - (int64_t) second[0].size();
        ASSERT_GT(secondStart, 0) << name;
        double worst = 0;
        for (int64_t f = 2304; f < (int64_t) second[0].size(); ++f)
            for (int ch = 0; ch < order.first; ++ch)
            {
                const float expected = order.second == 1 ? second[0][(size_t) f]
                                                         : (second[0][(size_t) f] + second[1][(size_t) f]) * 0.5f;
                worst = std::max(worst, (double) std::abs(take->getSample(ch, secondStart + f) - expected));
            }
        EXPECT_LE(worst, 1.0e-6) << name;
    }
}

// Files long enough that their start is decoded while their length is measured beside it load
// as ffmpeg decodes them, whole or cut off, sample for sample. The measuring is held back until
// four blocks are decoded, so that it surely runs beside the decoding, and those blocks stay
// in the take.
TEST(LoadWhileMeasuring, LongerFilesMatchTheReferenceDecodeWholeOrCutOff)
{
    struct Case
    {
        const char* name;
        const char* extension;
        std::vector<const char*> codec;
        double keptPart;    // of the file's bytes
        bool gapless;       // exactly the frames encoded (ffmpeg's decode keeps AAC's padding)
    };
    constexpr int64_t encodedFrames = 20 * 44100;
    const Case cases[] = {
        { "mp3", "mp3", { "-c:a", "libmp3lame", "-b:a", "128k" }, 1.0, true },
        { "aac", "m4a", { "-c:a", "aac", "-b:a", "128k" }, 1.0, true },
        // Its info frame still claims the whole song: the start decoded while measuring runs into
        // the data's end.
        { "mp3-cut", "mp3", { "-c:a", "libmp3lame", "-b:a", "128k" }, 0.4, false },
    };
    test::ScratchFolder scratch;
    const auto wav = scratch.file("twenty-seconds.wav");
    ASSERT_TRUE(runTool({ "sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav.getFullPathName(), "synth", "20",
                          "sine", "440", "sine", "1250", "vol", "0.4" }));
    for (const auto& c : cases)
    {
        auto file = scratch.file(juce::String(c.name) + "." + c.extension);
        juce::StringArray codec;
        for (auto* a : c.codec)
            codec.add(a);
        ASSERT_TRUE(test::transcode(wav, file, codec)) << c.name;
        if (c.keptPart < 1.0)
        {
            juce::MemoryBlock bytes;
            ASSERT_TRUE(file.loadFileAsData(bytes));
            bytes.setSize((size_t) ((double) bytes.getSize() * c.keptPart));
            ASSERT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize()));
        }

        TakeLoader loader;
        constexpr int64_t decodedWhileMeasuring = 4 * 65536;
        test::MeasuringHeldBack held(loader, decodedWhileMeasuring);
        juce::String error;
        const auto take = loadAndWait(loader, file, error);
        ASSERT_TRUE(take != nullptr) << c.name << ": " << error;
        EXPECT_GE(held.decodedMeanwhile, decodedWhileMeasuring) << c.name;
        EXPECT_EQ(held.seen, take.get()) << c.name;
        const auto reference = test::decodeWithFfmpeg(file, 2);
        ASSERT_EQ(reference.size(), 2u) << c.name;
        if (c.gapless)
            ASSERT_EQ(take->getLength(), encodedFrames) << c.name;
        else
            ASSERT_EQ(take->getLength(), (int64_t) reference[0].size()) << c.name;
        ASSERT_GE((int64_t) reference[0].size(), take->getLength()) << c.name;
        int64_t different = 0;
        for (int ch = 0; ch < 2; ++ch)
            for (int64_t f = 0; f < take->getLength(); ++f)
                different += take->getSample(ch, f) != reference[(size_t) ch][(size_t) f];
        EXPECT_EQ(different, 0) << c.name;
    }
}

// A FLAC whose stream is cut off loads the audio that decodes, as `flac -d -F` recovers it, and
// says part of it could not be read; one whose every frame is overwritten holds nothing to load,
// whatever its header claims, and is refused as unreadable.
TEST(LoadDamagedFlac, LoadsWhatDecodesAndRefusesAFileWithNothingThatDecodes)
{
    test::ScratchFolder scratch;
    constexpr int flacBlock = 4096; // the audio ends within the FLAC block the cut falls in
    const auto cut = test::makeFlac(scratch.file("cut.flac"), 44100, 2, 6 * 44100);
    juce::MemoryBlock bytes;
    ASSERT_TRUE(cut.loadFileAsData(bytes));
    bytes.setSize(bytes.getSize() * 4 / 10);
    ASSERT_TRUE(cut.replaceWithData(bytes.getData(), bytes.getSize()));
    const auto recovered = test::recoveredByFlac(cut, 2);
    ASSERT_EQ(recovered.size(), 2u);
    const auto recoveredFrames = (int64_t) recovered[0].size();
    ASSERT_GT(recoveredFrames, 65536); // more than one of the loader's blocks

    TakeLoader loader;
    juce::String error;
    const auto take = loadAndWait(loader, cut, error);
    ASSERT_TRUE(take != nullptr) << error;
    EXPECT_EQ(loader.takeFailure(), "Part of the file could not be read; Wendloft kept what it could.");
    EXPECT_LE(take->getLength(), recoveredFrames);
    EXPECT_GT(take->getLength(), recoveredFrames - flacBlock);
    double worst = 0;
    for (int ch = 0; ch < 2; ++ch)
        for (int64_t f = 0; f < std::min(take->getLength(), recoveredFrames); ++f)
            worst = std::max(worst, (double) std::abs(take->getSample(ch, f) - recovered[(size_t) ch][(size_t) f]));
    EXPECT_LE(worst, 1.0e-6);

    // One frame of audio, overwritten with zeros, under a header that claims three minutes.
    const auto overwritten = test::makeFlac(scratch.file("overwritten.flac"), 44100, 2, 4000);
    ASSERT_TRUE(overwritten.loadFileAsData(bytes));
    const auto audioStart = test::firstFrameOffset(bytes);
    ASSERT_TRUE(audioStart.has_value());
    std::memset(static_cast<char*>(bytes.getData()) + *audioStart, 0, bytes.getSize() - *audioStart);
    test::claimFrames(bytes, 180 * 44100);
    ASSERT_TRUE(overwritten.replaceWithData(bytes.getData(), bytes.getSize()));
    const auto recoveredOfNothing = test::recoveredByFlac(overwritten, 2);
    ASSERT_TRUE(recoveredOfNothing.empty() || recoveredOfNothing[0].empty());
    const auto nothing = loadAndWait(loader, overwritten, error);
    EXPECT_TRUE(nothing == nullptr || nothing->getLength() == 0);
    EXPECT_EQ(nothing == nullptr ? error : loader.takeFailure(),
              "Wendloft can't read overwritten.flac - try WAV, MP3, FLAC, AIFF, Ogg or M4A / AAC / ALAC.");
}

// A FLAC whose frames change their sample size, channel count or rate mid-stream loads the
// audio before the first frame that contradicts its header, as `flac -d` decodes it, and says
// part of it could not be read; one whose first frame contradicts its header is refused as
// unreadable.
TEST(LoadDamagedFlac, KeepsTheAudioBeforeAFrameThatContradictsItsHeader)
{
    test::ScratchFolder scratch;
    TakeLoader loader;
    for (const auto& c : test::contradictingFlacs())
    {
        const auto file = c.make(scratch.file(juce::String(c.name) + ".flac"));
        ASSERT_TRUE(file.existsAsFile()) << c.name;
        juce::String error;
        const auto take = loadAndWait(loader, file, error);
        if (c.framesAgreeing() == 0)
        {
            EXPECT_TRUE(take == nullptr || take->getLength() == 0) << c.name;
            EXPECT_EQ(take == nullptr ? error : loader.takeFailure(),
                      "Wendloft can't read " + file.getFileName() + " - try WAV, MP3, FLAC, AIFF, Ogg or M4A / AAC / ALAC.")
                << c.name;
            continue;
        }
        ASSERT_TRUE(take != nullptr) << c.name << ": " << error;
        EXPECT_EQ(loader.takeFailure(), "Part of the file could not be read; Wendloft kept what it could.") << c.name;
        const auto& first = c.parts.front();
        EXPECT_EQ(take->sampleRate, (double) first.rate) << c.name;
        ASSERT_EQ(take->channels, std::min(first.channels, 2)) << c.name;
        ASSERT_EQ(take->getLength(), c.framesAgreeing()) << c.name;
        const auto decoded = test::recoveredByFlac(test::ContradictingFlac::firstPart(file), first.channels);
        ASSERT_EQ(decoded.size(), (size_t) first.channels) << c.name;
        double worst = 0;
        for (int ch = 0; ch < take->channels; ++ch)
            for (int64_t f = 0; f < take->getLength(); ++f)
                worst = std::max(worst, (double) std::abs(take->getSample(ch, f) - decoded[(size_t) ch][(size_t) f]));
        EXPECT_LE(worst, 1.0e-6) << c.name;
    }
}

// Minutes of digital silence take a few bytes a frame in FLAC: a whole file's decoder may still
// hold minutes of audio once it has read the file's last byte. It loads to its end.
TEST(LoadFlac, AWholeFileEndingInMinutesOfSilenceLoadsWhole)
{
    test::ScratchFolder scratch;
    constexpr int rate = 8000;
    constexpr int frames = 1200 * rate;
    const auto wav = scratch.file("silent-end.wav");
    ASSERT_TRUE(runTool({ "sox", "-D", "-r", juce::String(rate), "-c", "1", "-n", "-b", "16", wav.getFullPathName(),
                          "synth", "1", "sine", "440", "vol", "0.4", "pad", "0", "1199" }));
    const auto flac = scratch.file("silent-end.flac");
    juce::String output;
    // Blocks of 16384 frames, as encoders for archives choose.
    ASSERT_TRUE(runTool({ "flac", "-s", "-f", "--lax", "-b", "16384", wav.getFullPathName(), "-o",
                          flac.getFullPathName() }, &output)) << output;
    ASSERT_LT(flac.getSize(), 128 * 1024) << "the silence should take a few bytes a frame";

    TakeLoader loader;
    juce::String error;
    const auto take = loadAndWait(loader, flac, error);
    ASSERT_TRUE(take != nullptr) << error;
    EXPECT_EQ(loader.takeFailure(), "");
    EXPECT_EQ(take->getLength(), frames);
    EXPECT_GT(take->getMinMax(0, 0, rate).getEnd(), 0.3f);
}
} // namespace
} // namespace wendloft
