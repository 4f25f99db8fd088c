// Converting single files: names that never replace anything, mix-down of multichannel
// sources in their own channel order, rate and dither rules, tags and covers into every format
// (checked with mutagen and ffprobe), cancel, and a name taken while encoding.
#include "io/BatchConvert.h"

#include "io/BatchFileSystem.h"
#include "io/BatchSources.h"
#include "io/SoundFileOpening.h"
#include "io/Tags.h"
#include "platform/RenameNoReplace.h"

#include "BatchFixtures.h"
#include "DamagedCompressed.h"
#include "DamagedFlac.h"
#include "LoaderFixtures.h"
#include "support/ExternalTools.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace wendloft::batch
{
namespace
{
// Tests the conversion of single files through convertFile, with a fixture that aims every
// conversion at an "out" folder inside a scratch folder and lists what lands there. Each test
// builds its source with the test helpers (tones, ffmpeg transcodes, sox, mutagen scripts),
// converts it, then checks the Outcome's error, notes and output name and the files left in out().
// Table-driven tests use SCOPED_TRACE or streamed names so a failure names its case. The progress
// callback also serves as a hook: it can make a file mid-encode, cancel at once, or stop a
// conversion that has read too far.
class BatchConvertTest : public ::testing::Test
{
protected:
    // Only format, mix-down, the name-taken check and progress vary here; every other Settings
    // field keeps its default, and the output folder is always out(). Empty NameTaken and progress
    // functions are passed through as they are.
    Outcome convert(const juce::File& source, SaveFormat format, bool mixDown = false, const NameTaken& taken = {},
                    const std::function<bool(double)>& progress = {})
    {
        Settings settings;
        settings.format = format;
        // The folder is not made here; a test that needs files in it before converting creates it
        // itself.
        settings.folder = out();
        settings.mixDownToStereo = mixDown;
        return convertFile(source, settings, taken, progress);
    }

    // A child of the scratch folder, so sources made with scratch.file sit beside it and never
    // show up in outFiles().
    juce::File out() const { return scratch.folder.getChildFile("out"); }

    // Only plain files directly inside out() are listed; subfolders and deeper files are not.
    juce::StringArray outFiles() const
    {
        juce::StringArray names;
        for (const auto& f : out().findChildFiles(juce::File::findFiles, false, "*"))
            names.add(f.getFileName());
        // The sort is case-sensitive, by character: "Song (2).mp3" comes before "Song.mp3" because
        // a space sorts before a dot, which is why the expected arrays list the numbered names
        // first.
        names.sort(false);
        return names;
    }

    // Holds every source of one test and, under out(), every output.
    test::ScratchFolder scratch;
};

// Names already on disk and names the NameTaken callback claims are both skipped, and no existing
// file's contents change.
TEST_F(BatchConvertTest, NamesNeverReplaceAnything)
{
    const auto song = scratch.file("Song.wav");
    ASSERT_TRUE(test::makeTone(song, 44100, 2, 16));
    out().createDirectory();
    out().getChildFile("Song.mp3").replaceWithText("one");
    out().getChildFile("Song (2).mp3").replaceWithText("two");

    // With "Song.mp3" and "Song (2).mp3" already present, the numbering passes both and lands on
    // "Song (3).mp3".
    const auto third = convert(song, SaveFormat::mp3);
    ASSERT_EQ(third.error, "");
    EXPECT_EQ(third.output.getFileName(), "Song (3).mp3");
    EXPECT_EQ(out().getChildFile("Song.mp3").loadFileAsString(), "one");
    EXPECT_EQ(out().getChildFile("Song (2).mp3").loadFileAsString(), "two");

    // Now "Song.mp3", "(2)" and "(3)" exist on disk; the callback calls "Song (4).mp3" taken
    // although no such file exists, so the conversion moves on to "(5)".
    const auto skipped = convert(song, SaveFormat::mp3, false, [this](const juce::File& f) {
        return f == out().getChildFile("Song (4).mp3");
    });
    EXPECT_EQ(skipped.output.getFileName(), "Song (5).mp3");
    // Four files and no "Song (4).mp3": a name refused by the callback is skipped without anything
    // being written under it.
    EXPECT_EQ(outFiles(), juce::StringArray({ "Song (2).mp3", "Song (3).mp3", "Song (5).mp3", "Song.mp3" }));
}

// A file appears under the planned name after encoding has begun, and the output must move to the
// next free name instead of replacing it.
TEST_F(BatchConvertTest, ANameTakenWhileEncodingGoesToTheNextFreeName)
{
    const auto song = scratch.file("Song.wav");
    ASSERT_TRUE(test::makeTone(song, 44100, 2, 16));
    bool made = false;
    // made becomes true only once replaceWithText succeeds, so the stranger's file is written
    // once, at the first progress call where that works; returning true lets the encode go on.
    const auto outcome = convert(song, SaveFormat::wav24, false, {}, [&](double) {
        if (! made)
            made = out().getChildFile("Song.wav").replaceWithText("another program's file");
        return true;
    });
    ASSERT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.output.getFileName(), "Song (2).wav");
    // The stranger's file keeps its text, so the finished output went to "Song (2).wav" and not
    // over it.
    EXPECT_EQ(out().getChildFile("Song.wav").loadFileAsString(), "another program's file");
    EXPECT_EQ(outFiles(), juce::StringArray({ "Song (2).wav", "Song.wav" }));
}

// A file someone sent can have any name: one that starts with "~" or a dot is converted into
// the chosen folder all the same, and one near the 255-byte limit is cut so that the part file
// and the tags' file beside it still fit.
TEST_F(BatchConvertTest, SourcesOfAnyNameAreConvertedIntoTheChosenFolder)
{
    // 80 copies of a three-byte UTF-8 character make a 240-byte stem. The expected output keeps 68
    // characters, 204 bytes, which with ".mp3" makes a 208-byte name.
    juce::String longName;
    for (int i = 0; i < 80; ++i)
        longName += juce::String::fromUTF8("\xe6\xad\x8c"); // 240 bytes, with ".flac" 245
    struct Case
    {
        juce::String source;
        juce::String output;
    };
    // A leading "~" or dot is dropped from the output name; when nothing is left ("~.flac"), the
    // name "Converted" is used.
    const Case cases[] = { { "~x.flac", "x.mp3" },
                           { "~.flac", "Converted.mp3" },
                           { ".hidden.flac", "hidden.mp3" },
                           { longName + ".flac", longName.substring(0, 68) + ".mp3" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.source);
        const auto source = juce::File(scratch.folder.getFullPathName() + "/" + c.source); // not read as "~user"
        ASSERT_TRUE(test::makeTone(source, 44100, 2, 16));
        const auto outcome = convert(source, SaveFormat::mp3);
        ASSERT_EQ(outcome.error, "");
        EXPECT_EQ(outcome.output.getParentDirectory(), out());
        EXPECT_EQ(outcome.output.getFileName(), c.output);
        EXPECT_TRUE(outcome.output.existsAsFile());
    }
    // Four outputs for four cases, so no case's output took another's name.
    EXPECT_EQ(outFiles().size(), 4);
}

// Each of the three platform renames refuses with EEXIST and leaves both files as they were when
// the target exists, and returns 0 and moves the file when it does not. The batch wrapper reports
// the same outcomes as strings.
TEST_F(BatchConvertTest, RenamingNeverReplacesInAnyOfItsWays)
{
    const auto target = scratch.file("target");
    target.replaceWithText("kept");
    using Rename = int (*)(const juce::File&, const juce::File&);
    for (Rename rename : { Rename(&platform::renameNoReplace), Rename(&platform::renameByLink),
                           Rename(&platform::renameOverPlaceholder) })
    {
        // "from" is remade on each pass because the previous pass moved it away.
        const auto from = scratch.file("from");
        from.replaceWithText("new");
        EXPECT_EQ(rename(from, target), EEXIST);
        EXPECT_EQ(target.loadFileAsString(), "kept");
        EXPECT_TRUE(from.existsAsFile());
        const auto free = scratch.file("free");
        EXPECT_EQ(rename(from, free), 0);
        EXPECT_EQ(free.loadFileAsString(), "new");
        EXPECT_FALSE(from.exists());
        // Deleting "free" lets the next function's rename find that name free again.
        free.deleteFile();
    }
    const auto from = scratch.file("from");
    from.replaceWithText("new");
    // The wrapper answers "exists" for a present target, and for a missing source gives a sentence
    // that carries the system's error text.
    EXPECT_EQ(renameWithoutReplacing(from, target), "exists");
    EXPECT_TRUE(renameWithoutReplacing(scratch.file("missing"), scratch.file("x"))
                    .startsWith("The file could not be given its name (No such file or directory): "));
}

// A link and its target get the same identity, and an existing file's identity contains ':'. For a
// path that does not exist, the identity falls back to the path in lower case.
TEST_F(BatchConvertTest, FileIdentityIsTheSameThroughALink)
{
    const auto file = scratch.file("a.wav");
    file.replaceWithText("x");
    const auto link = scratch.file("b.wav");
    ASSERT_TRUE(file.createSymbolicLink(link, true));
    EXPECT_EQ(identityOf(file), identityOf(link));
    EXPECT_TRUE(identityOf(file).containsChar(':'));
    EXPECT_EQ(identityOf(juce::File("/no/such/File.WAV")), "/no/such/file.wav");
}

// Left and right level of a converted mix-down of a source whose one channel holds a tone.
std::pair<double, double> mixedLevels(const juce::File& converted)
{
    // {-1, -1} for an output without exactly two channels: no expected level is near it, so both
    // level checks fail.
    const auto channels = test::readAll(converted);
    if (channels.size() != 2)
        return { -1, -1 };
    return { test::rms(channels[0]), test::rms(channels[1]) };
}

// Six float channels with different levels show where each source channel goes in the mix-down.
TEST_F(BatchConvertTest, SurroundWavIsMixedDownWithTheLayoutGains)
{
    const auto wav = scratch.file("Surround.wav");
    ASSERT_TRUE(test::makeFloatWav(wav, 48000, { 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f }, 0x3F));
    // Without MIX DOWN TO STEREO, a six-channel source is refused with a sentence that names the
    // setting.
    const auto refused = convert(wav, SaveFormat::wav32Float);
    EXPECT_EQ(refused.error, "It has 6 channels. Turn on MIX DOWN TO STEREO to mix it to stereo; otherwise it is left out.");

    const auto mixed = convert(wav, SaveFormat::wav32Float, true);
    ASSERT_EQ(mixed.error, "");
    EXPECT_EQ(mixed.notes, "6 channels (5.1) mixed down to stereo");
    const auto source = test::readAll(wav);
    const auto result = test::readAll(mixed.output);
    ASSERT_EQ(result.size(), 2u);
    // Centre goes to both sides at c, back left only to the left, back right only to the right,
    // and LFE (index 3) nowhere; norm is about 0.414. At a frame where channels 0, 2 and 4 hold
    // 0.1, 0.3 and 0.5, left = 0.414 × (0.1 + 0.212 + 0.354) ≈ 0.276.
    const float c = 0.707f, norm = 1.0f / (1.0f + c + c);
    // Every 97th frame is checked across the whole file, to within 1e-6.
    for (size_t i = 0; i < source[0].size(); i += 97)
    {
        const float left = norm * (source[0][i] + c * source[2][i] + c * source[4][i]);
        const float right = norm * (source[1][i] + c * source[2][i] + c * source[5][i]);
        EXPECT_NEAR(result[0][i], left, 1e-6f);
        EXPECT_NEAR(result[1][i], right, 1e-6f);
    }
}

// Each single-speaker WAV is transcoded by ffmpeg into ogg, opus, aiff and flac, then converted
// back with mix-down, and the RMS of each side is compared with that speaker's gains.
TEST_F(BatchConvertTest, SurroundInOtherChannelOrdersKeepsEverySpeakerInPlace)
{
    // Channel k of a 5.1 WAV alone carries the tone; each format stores the six channels in
    // its own order, and the mix-down must put the tone where the WAV's speaker is.
    struct Speaker
    {
        const char* name;
        double left, right;
    };
    const float c = 0.707f, norm = 1.0f / (1.0f + c + c);
    // Gains per speaker in the WAV's own channel order, indexed by k; they match the previous
    // test's mix: c for centre and for the back speaker on its own side, none for LFE.
    const Speaker speakers[] = { { "FL", 1, 0 }, { "FR", 0, 1 }, { "FC", c, c }, { "LFE", 0, 0 }, { "BL", c, 0 },
                                 { "BR", 0, c } };
    const std::pair<const char*, juce::StringArray> formats[] = {
        { "ogg", { "-c:a", "libvorbis" } },
        { "opus", { "-c:a", "libopus", "-mapping_family", "1" } },
        { "aiff", { "-c:a", "pcm_s16be" } },
        { "flac", { "-c:a", "flac" } },
    };
    // Front right, centre, LFE and back right sit in different places in each order.
    for (int k : { 1, 2, 3, 5 })
    {
        std::vector<float> levels(6, 0.0f);
        levels[static_cast<size_t>(k)] = 0.5f;
        const auto wav = scratch.file("Speaker" + juce::String(k) + ".wav");
        ASSERT_TRUE(test::makeFloatWav(wav, 48000, levels, 0x3F, 0.3));
        // The expected RMS treats 0.5 as a sine's peak: 0.5/√2 ≈ 0.354, times norm ≈ 0.146 at full
        // gain, and about 0.104 at gain c. The tolerance is 10% of the full-gain level, leaving
        // room for lossy codecs.
        const double level = 0.5 / std::sqrt(2.0) * norm;
        for (const auto& [extension, codec] : formats)
        {
            const auto encoded = scratch.file("Speaker" + juce::String(k) + "." + extension);
            ASSERT_TRUE(test::transcode(wav, encoded, codec));
            const auto outcome = convert(encoded, SaveFormat::wav32Float, true);
            ASSERT_EQ(outcome.error, "") << extension;
            const auto [left, right] = mixedLevels(outcome.output);
            EXPECT_NEAR(left, level * speakers[k].left, 0.1 * level) << extension << " " << speakers[k].name;
            EXPECT_NEAR(right, level * speakers[k].right, 0.1 * level) << extension << " " << speakers[k].name;
        }
    }
}

// An MP3 made by the converter and converted back must match ffmpeg's own decode frame for frame,
// with the same length.
TEST_F(BatchConvertTest, AnMp3IsReadWithoutTheEncodersDelayAndPadding)
{
    const auto tone = scratch.file("Tone.wav");
    ASSERT_TRUE(test::makeTone(tone, 44100, 2, 16));
    const auto mp3 = convert(tone, SaveFormat::mp3);
    ASSERT_EQ(mp3.error, "");
    const auto back = convert(mp3.output, SaveFormat::wav32Float);
    ASSERT_EQ(back.error, "");
    const auto reference = test::decodeWithFfmpeg(mp3.output, 2);
    const auto converted = test::readAll(back.output);
    ASSERT_EQ(converted.size(), 2u);
    ASSERT_EQ(reference.size(), 2u);
    EXPECT_EQ(converted[0].size(), 11025u); // the quarter second that was encoded, no more
    ASSERT_EQ(converted[0].size(), reference[0].size());
    // ASSERT_NEAR stops at the first differing frame and names its channel and frame, instead of
    // reporting thousands of failures.
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < reference[c].size(); ++i)
            ASSERT_NEAR(converted[c][i], reference[c][i], 1.0e-6f) << "channel " << c << " frame " << i;
}

// 96 kHz into MP3 drops to 48 kHz with a note; into 24-bit FLAC it keeps 96 kHz and 24 bits
// without a note. rateNote and outputRate are also checked on their own: 22.05 kHz AAC goes up to
// 44.1 kHz, and 32 kHz stays for MP3 but becomes 48 kHz for AAC.
TEST_F(BatchConvertTest, RatesAndDither)
{
    const auto fast = scratch.file("Fast.wav");
    ASSERT_TRUE(test::makeTone(fast, 96000, 2, 24));
    const auto mp3 = convert(fast, SaveFormat::mp3);
    ASSERT_EQ(mp3.error, "");
    EXPECT_EQ(mp3.notes, "Resampled 96 kHz to 48 kHz (MP3 takes 32, 44.1 or 48 kHz)");
    EXPECT_EQ(testing::probe(mp3.output)["streams"][0]["sample_rate"].toString(), "48000");
    const auto flac = convert(fast, SaveFormat::flac24);
    ASSERT_EQ(flac.error, "");
    EXPECT_EQ(flac.notes, "");
    EXPECT_EQ(testing::probe(flac.output)["streams"][0]["sample_rate"].toString(), "96000");
    EXPECT_EQ(testing::probe(flac.output)["streams"][0]["bits_per_raw_sample"].toString(), "24");
    EXPECT_EQ(rateNote(22050, SaveFormat::aac), "Resampled 22.05 kHz to 44.1 kHz (AAC takes 44.1 or 48 kHz)");
    EXPECT_EQ(outputRate(32000, SaveFormat::mp3), 32000);
    EXPECT_EQ(outputRate(32000, SaveFormat::aac), 48000);

    // A 16-bit source into 16 bits comes out sample for sample; a 24-bit one is dithered.
    const auto sixteen = scratch.file("Sixteen.wav");
    ASSERT_TRUE(test::makeTone(sixteen, 44100, 2, 16));
    for (auto format : { SaveFormat::wav16, SaveFormat::flac16 })
    {
        const auto same = convert(sixteen, format);
        ASSERT_EQ(same.error, "");
        EXPECT_EQ(testing::decodeToInt32(same.output), testing::decodeToInt32(sixteen));
    }
    // rounded is the 24-bit source, held in 32-bit integers, rounded plainly to 16 bits: 98304
    // (1.5 × 65536) becomes 131072.
    const auto dithered = convert(fast, SaveFormat::wav16);
    const auto exact = testing::decodeToInt32(fast);
    auto rounded = exact;
    for (auto& s : rounded)
        s = static_cast<int>(std::lround(s / 65536.0)) * 65536;
    // The whole sample vectors are compared, so this passes as soon as one sample differs from
    // plain rounding.
    EXPECT_NE(testing::decodeToInt32(dithered.output), rounded);
}

// A Python script run through the mutagen helper. It prints JSON holding the title, artist and
// album artist, each found by trying ID3, MP4 and Vorbis-comment keys in turn, plus a count of
// pictures from FLAC pictures, APIC frames and the covr atom. Keys a tag type rejects with
// ValueError count as absent.
const char* const tagScript = R"(
import sys, json, mutagen
f = mutagen.File(sys.argv[1])
t = f.tags
out = {'pictures': 0}
if hasattr(f, 'pictures'): out['pictures'] = len(f.pictures)
if t is None: print(json.dumps(out)); sys.exit()
def first(*keys):
    for k in keys:
        try:
            present = k in t
        except ValueError:
            present = False
        if present:
            v = t[k]
            v = v.text[0] if hasattr(v, 'text') else v[0]
            return str(v)
    return ''
out['title'] = first('TIT2', '\xa9nam', 'title')
out['artist'] = first('TPE1', '\xa9ART', 'artist')
out['albumartist'] = first('TPE2', 'aART', 'albumartist')
out['pictures'] += len([k for k in t.keys() if k.startswith('APIC')]) + (len(t['covr']) if 'covr' in t.keys() else 0)
print(json.dumps(out))
)";

// A FLAC tagged by mutagen with a title, artist, album artist, track and front cover is converted
// into every format. Formats that can hold a picture and an album artist must keep them; the
// others must keep the tags and name what they drop.
TEST_F(BatchConvertTest, TagsAndCoversReachEveryFormat)
{
    const auto source = scratch.file("Tagged.flac");
    const auto wav = scratch.file("plain.wav");
    ASSERT_TRUE(test::makeTone(wav, 44100, 2, 16));
    ASSERT_TRUE(test::transcode(wav, source, { "-c:a", "flac" }));
    // A few bytes used as the cover picture's data.
    const juce::String jpegHex = "ffd8ffe000104a46494600010100000100010000ffd9";
    const auto tagged = testing::mutagen(source, "import sys, json\nfrom mutagen.flac import FLAC, Picture\n"
                                                 "f = FLAC(sys.argv[1]); f['title'] = 'Night Drive'; f['artist'] = 'Artist'\n"
                                                 "f['albumartist'] = 'Band'; f['tracknumber'] = '3'\n"
                                                 "p = Picture(); p.type = 3; p.mime = 'image/jpeg'; p.data = bytes.fromhex('"
                                                     + jpegHex + "')\nf.add_picture(p); f.save(); print(json.dumps({'ok': True}))");
    ASSERT_EQ(tagged["ok"], juce::var(true));

    const juce::String cover = "the cover is not kept (Wendloft's ";
    struct Case
    {
        SaveFormat format;
        juce::String notes;
        bool picture;
        bool albumArtist;
    };
    const Case cases[] = {
        { SaveFormat::mp3, "Tags and cover kept", true, true },
        { SaveFormat::aac, "Tags and cover kept", true, true },
        { SaveFormat::flac16, "Tags and cover kept", true, true },
        { SaveFormat::flac24, "Tags and cover kept", true, true },
        { SaveFormat::ogg, "Tags kept; " + cover + "OGG files hold no picture); album artist not kept", false, false },
        { SaveFormat::wav16, "Tags kept; " + cover + "WAV files hold no picture); album artist not kept", false, false },
        { SaveFormat::wav24, "Tags kept; " + cover + "WAV files hold no picture); album artist not kept", false, false },
        { SaveFormat::wav32Float, "Tags kept; " + cover + "WAV files hold no picture); album artist not kept", false,
          false },
    };
    for (const auto& c : cases)
    {
        const auto outcome = convert(source, c.format);
        ASSERT_EQ(outcome.error, "") << shortName(c.format);
        EXPECT_EQ(outcome.notes, c.notes) << outcome.output.getFileName();
        // WAV outputs are read with ffprobe, not tagScript, and only their title and artist are
        // checked.
        if (c.format == SaveFormat::wav16 || c.format == SaveFormat::wav24 || c.format == SaveFormat::wav32Float)
        {
            const auto tags = testing::probe(outcome.output)["format"]["tags"];
            EXPECT_EQ(tags["title"].toString(), "Night Drive") << outcome.output.getFileName();
            EXPECT_EQ(tags["artist"].toString(), "Artist");
            continue;
        }
        const auto read = testing::mutagen(outcome.output, tagScript);
        EXPECT_EQ(read["title"].toString(), "Night Drive") << outcome.output.getFileName();
        EXPECT_EQ(read["artist"].toString(), "Artist") << outcome.output.getFileName();
        EXPECT_EQ(read["albumartist"].toString(), c.albumArtist ? "Band" : "") << outcome.output.getFileName();
        EXPECT_EQ(static_cast<int>(read["pictures"]), c.picture ? 1 : 0) << outcome.output.getFileName();
    }

    // A source without tags gets no tag note; a source with only an album artist into WAV
    // writes no tag and says no "Tags kept".
    const auto untagged = convert(wav, SaveFormat::mp3);
    EXPECT_EQ(untagged.notes, "");
    const auto bandOnly = scratch.file("BandOnly.flac");
    ASSERT_TRUE(test::transcode(wav, bandOnly, { "-c:a", "flac", "-metadata", "album_artist=Band" }));
    // Only the album artist was present, so the note names what was dropped and claims no tags
    // kept.
    EXPECT_EQ(convert(bandOnly, SaveFormat::wav16).notes, "album artist not kept");
}

// Voice recorders write ADPCM WAV files with RIFF INFO tags (ffmpeg as they do): the title,
// artist, album, year, track, genre and comment reach the converted file.
TEST_F(BatchConvertTest, AdpcmWavSourcesKeepTheirTags)
{
    // A mono tone is re-encoded with two ADPCM codecs, each carrying RIFF INFO tags written by
    // ffmpeg, then converted to MP3. The full date comes out as its year alone.
    const auto wav = scratch.file("plain.wav");
    ASSERT_TRUE(test::makeTone(wav, 44100, 1, 16));
    for (const juce::String codec : { "adpcm_ima_wav", "adpcm_ms" })
    {
        SCOPED_TRACE(codec);
        const auto source = scratch.file("Memo " + codec + ".wav");
        ASSERT_TRUE(test::transcode(wav, source,
                                    { "-c:a", codec, "-metadata", "title=Memo 12", "-metadata", "artist=Field Recorder",
                                      "-metadata", "album=Interviews", "-metadata", "date=2024-05-01", "-metadata",
                                      "track=3", "-metadata", "genre=Speech", "-metadata", "comment=Kitchen" }));
        const auto outcome = convert(source, SaveFormat::mp3);
        ASSERT_EQ(outcome.error, "");
        EXPECT_EQ(outcome.notes, "Tags kept");
        const auto tags = testing::probe(outcome.output)["format"]["tags"];
        EXPECT_EQ(tags["title"].toString(), juce::String("Memo 12"));
        EXPECT_EQ(tags["artist"].toString(), juce::String("Field Recorder"));
        EXPECT_EQ(tags["album"].toString(), juce::String("Interviews"));
        EXPECT_EQ(tags["date"].toString(), juce::String("2024"));
        EXPECT_EQ(tags["track"].toString(), juce::String("3"));
        EXPECT_EQ(tags["genre"].toString(), juce::String("Speech"));
        EXPECT_EQ(tags["comment"].toString(), juce::String("Kitchen"));
    }
}

// "fLaC" and a STREAMINFO block alone (42 bytes): 8000 Hz, mono, 16 bits, and a claim of
// 2^32 - 1 frames (149 hours) without a single frame of audio.
juce::MemoryBlock flacClaimingForever()
{
    const unsigned char bytes[] = {
        'f', 'L', 'a', 'C', 0x80, 0x00, 0x00, 0x22,        // the last metadata block: STREAMINFO, 34 bytes
        0x10, 0x00, 0x10, 0x00,                            // block sizes 4096 .. 4096
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00,                // frame sizes unknown
        0x01, 0xF4, 0x00, 0xF0, 0xFF, 0xFF, 0xFF, 0xFF,    // 8000 Hz, 1 channel, 16 bits, 2^32 - 1 frames
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    // no checksum
    };
    return { bytes, sizeof(bytes) };
}

TEST_F(BatchConvertTest, AFileEndingBeforeItsHeaderSaysIsReportedNotPaddedWithSilence)
{
    const auto block = flacClaimingForever();
    ASSERT_EQ(block.getSize(), 42u);
    const auto liar = scratch.file("Liar.flac");
    ASSERT_TRUE(liar.replaceWithData(block.getData(), block.getSize()));
    // inspect goes by the header alone, so it reports success and the claimed length.
    const auto info = inspect(liar);
    ASSERT_TRUE(info.ok) << "the header alone looks like a long file";
    ASSERT_EQ(info.length, 4294967295);

    // Far more than a decoder can hold past the end of its file, and far less than the claim:
    // a conversion that gets this far is converting silence that is not there.
    const double tooFar = 4.0 * (double) DataEndWatch::framesAllowedAfterEnd / (double) info.length;
    const auto outcome = convert(liar, SaveFormat::wav16, false, {}, [tooFar](double done) { return done < tooFar; });
    EXPECT_FALSE(outcome.cancelled) << "it read on past the end of the file's data";
    EXPECT_EQ(outcome.error, "It is shorter than its header says - it has been cut off or damaged.");
    EXPECT_EQ(outFiles(), juce::StringArray()) << "nothing is left of it";
}

// A FLAC with frames of another sample size, channel count or rate than its header states is
// damaged: it is refused as such, whether the contradiction comes at its start or later, and
// nothing is left of it. (Which of the two sentences says so depends on whether the read that
// meets the contradiction is the last one its header asks for.)
TEST_F(BatchConvertTest, AFlacWhoseFramesContradictItsHeaderIsRefusedAsDamaged)
{
    const juce::StringArray damaged { "It is shorter than its header says - it has been cut off or damaged.",
                                      "Part of the source could not be read - the file may be damaged." };
    for (const auto& c : test::contradictingFlacs())
    {
        const auto source = c.make(scratch.file(juce::String(c.name) + ".flac"));
        ASSERT_TRUE(source.existsAsFile()) << c.name;
        const auto outcome = convert(source, SaveFormat::wav16, true);
        EXPECT_TRUE(damaged.contains(outcome.error)) << c.name << ": " << outcome.error;
        EXPECT_FALSE(outcome.cancelled) << c.name;
        // Joined into one string so that a failure message shows any leftover names.
        EXPECT_EQ(outFiles().joinIntoString("|"), "") << c.name << ": nothing is left of it";
    }
}

// Cuts the last bytes off a file: its last frame is broken off.
bool cutOffLastBytes(const juce::File& file, size_t bytes)
{
    // False when the file cannot be read or is no longer than the cut, so the test's ASSERT on the
    // damage step stops there.
    juce::MemoryBlock data;
    return file.loadFileAsData(data) && data.getSize() > bytes
           && file.replaceWithData(data.getData(), data.getSize() - bytes);
}

// An M4A whose last packet decodes to nothing: its last block of audio comes short of the
// length its sample table gives.
bool endWithAnEmptyPacket(const juce::File& m4a)
{
    // The AAC stream is copied into an ADTS file beside the M4A, the packet is added there, and
    // the stream is copied back into a new M4A. Each step is joined by &&, so the first failure
    // ends the chain with false.
    const auto adts = m4a.withFileExtension("adts.aac");
    return test::transcode(m4a, adts, { "-c:a", "copy" })
           && test::addDataStreamOnlyPacket(adts, test::PacketPlace::last) && m4a.deleteFile()
           && test::transcode(adts, m4a, { "-c:a", "copy" });
}

// A file the loader takes whole, its audio ending where its data ends although its measured
// length counts more, converts whole: to exactly the take's frames. A file whose data stops
// decoding midway still fails, and leaves nothing behind.
TEST_F(BatchConvertTest, AFileThatLoadsWholeConvertsToExactlyItsTake)
{
    // An empty error means the file must convert to exactly the loaded take. A sentence is the
    // error expected, and out() must then be left as it was.
    struct Case
    {
        const char* name;
        int channels;
        juce::StringArray codec;
        std::function<bool(const juce::File&)> damage;
        juce::String error;
    };
    const juce::StringArray aac { "-c:a", "aac", "-b:a", "96k" };
    const Case cases[] = {
        { "cut-last-frame.mp3", 2, { "-c:a", "libmp3lame", "-b:a", "128k" },
          [](const juce::File& f) { return cutOffLastBytes(f, 100); }, "" },
        { "last-packet-empty.aac", 2, aac,
          [](const juce::File& f) { return test::addDataStreamOnlyPacket(f, test::PacketPlace::last); }, "" },
        { "last-block-short.m4a", 1, aac, endWithAnEmptyPacket, "" },
        { "broken-off.mp3", 1, { "-c:a", "libmp3lame", "-b:a", "64k" },
          [](const juce::File& f) { return test::breakOffWithOtherBytes(f, 0.8); },
          "Part of the source could not be read - the file may be damaged." },
    };
    // One loader serves every case; loadAndWait returns the loaded take, or null with error set.
    TakeLoader loader;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto wav = scratch.file(juce::String(c.name) + ".wav");
        // sox makes three seconds of two sines at volume 0.4, with the case's channel count.
        ASSERT_TRUE(test::runTool({ "sox", "-r", "44100", "-c", juce::String(c.channels), "-n", "-b", "16",
                                    wav.getFullPathName(), "synth", "3", "sine", "440", "sine", "1250", "vol", "0.4" }));
        const auto file = scratch.file(c.name);
        ASSERT_TRUE(test::transcode(wav, file, c.codec));
        ASSERT_TRUE(c.damage(file));
        juce::String error;
        const auto take = test::loadAndWait(loader, file, error);
        ASSERT_NE(take, nullptr) << error;
        // The loader and the converter must agree on which files are whole: the loader reports a
        // take failure exactly when conversion is expected to fail.
        EXPECT_EQ(loader.takeFailure().isEmpty(), c.error.isEmpty()) << "the loader takes it whole, or says not";

        // Taken before converting, so a failed case is compared with what earlier cases left, not
        // with an empty folder.
        const auto before = outFiles();
        const auto outcome = convert(file, SaveFormat::wav32Float);
        EXPECT_EQ(outcome.error, c.error);
        if (c.error.isNotEmpty())
        {
            EXPECT_EQ(outFiles(), before);
            continue;
        }
        const auto converted = test::readAll(outcome.output);
        ASSERT_EQ(converted.size(), (size_t) c.channels);
        // Same length as the take and every sample exactly equal; no tolerance is allowed.
        ASSERT_EQ((juce::int64) converted[0].size(), take->getLength());
        int64_t different = 0;
        for (int ch = 0; ch < c.channels; ++ch)
            for (int64_t f = 0; f < take->getLength(); ++f)
                different += take->getSample(ch, f) != converted[(size_t) ch][(size_t) f];
        EXPECT_EQ(different, 0);
    }
}

// A cancel, a cut-off source, an empty file and a destination that is a file each fail with their
// own sentence and leave nothing in out().
TEST_F(BatchConvertTest, FailuresAndCancelLeaveNothingBehind)
{
    const auto song = scratch.file("Song.wav");
    ASSERT_TRUE(test::makeTone(song, 44100, 2, 16, 1.0));
    // Returning false at the first progress call cancels the conversion at once.
    const auto cancelled = convert(song, SaveFormat::flac16, false, {}, [](double) { return false; });
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_EQ(cancelled.error, "Cancelled.");
    EXPECT_EQ(outFiles(), juce::StringArray());

    juce::MemoryBlock data;
    ASSERT_TRUE(song.loadFileAsData(data));
    // Halving the bytes keeps the WAV header, whose data size now claims more than follows it.
    data.setSize(data.getSize() / 2);
    const auto cut = scratch.file("Cut.wav");
    cut.replaceWithData(data.getData(), data.getSize());
    EXPECT_EQ(convert(cut, SaveFormat::mp3).error, "It is shorter than its header says - it has been cut off or damaged.");
    const auto empty = scratch.file("Empty.wav");
    empty.create();
    EXPECT_TRUE(convert(empty, SaveFormat::mp3).error.startsWith("Wendloft can't read this file"));

    const auto blocked = scratch.file("blocked");
    blocked.replaceWithText("a file");
    // Settings are built here because convert() always sets the folder to out(); the format stays
    // at its default.
    Settings settings;
    settings.folder = blocked;
    EXPECT_EQ(convertFile(song, settings, {}, {}).error,
              "The destination is a file, not a folder: " + blocked.getFullPathName());
    // out() is still empty after all four failures.
    EXPECT_EQ(outFiles(), juce::StringArray());
}
} // namespace
} // namespace wendloft::batch
