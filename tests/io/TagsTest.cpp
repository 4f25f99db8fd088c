/*
 * Writes tags into short encoded MP3, M4A, FLAC and WAV files and reads them back with outside
 * readers (mutagen scripts, probe, metaflac, flac and JUCE's WAV reader) to check that each field
 * lands under the id those readers use. Each helper encodes a sine through encodeFrames into the
 * ExportTest fixture's folder, the tag writer rewrites that file in place, and the test compares
 * bytes, decoded samples or parsed JSON. Beyond the field mapping, the tests pin down that a
 * second write replaces the first tag without growth, that empty tags leave the file byte for byte
 * as it was, that unusable covers are dropped while the text is still written, and that a refused
 * or failed write keeps the original file.
 */
#include "ExportFixtures.h"
#include "io/Tags.h"

namespace wendloft::testing
{
namespace
{
// Reads the frames of an MP3's ID3 tag with mutagen: {"version": [2,3,0], "frames": {id: text}, ...}.
const char* const id3Script = R"(
import json, sys
from mutagen.id3 import ID3
t = ID3(sys.argv[1], translate=False)
frames = {}
for f in t.values():
    if f.FrameID == 'APIC':
        frames['APIC'] = {'mime': f.mime, 'type': int(f.type), 'size': len(f.data), 'desc': f.desc}
    elif f.FrameID == 'COMM':
        frames['COMM'] = {'lang': f.lang, 'desc': f.desc, 'text': str(f.text[0])}
    else:
        frames[f.FrameID] = str(f.text[0])
sys.stdout.buffer.write(json.dumps({'version': list(t.version), 'size': t.size, 'frames': frames}, ensure_ascii=False).encode())
)";

// Reads the items of an .m4a with mutagen.
const char* const mp4Script = R"(
import json, sys
from mutagen.mp4 import MP4, MP4Cover
m = MP4(sys.argv[1])
items = {}
for k, v in m.tags.items():
    key = k.encode('latin-1').hex() if k.startswith('\xa9') else k
    if k == 'trkn':
        items[key] = list(v[0])
    elif k == 'covr':
        items[key] = {'format': 'jpeg' if v[0].imageformat == MP4Cover.FORMAT_JPEG else 'png', 'size': len(bytes(v[0]))}
    else:
        items[key] = str(v[0])
sys.stdout.buffer.write(json.dumps({'items': items, 'length': m.info.length, 'codec': m.info.codec}, ensure_ascii=False).encode())
)";

// Half a second (22050 frames of 440 Hz at 44.1 kHz) at 128 kbit/s. EXPECT_EQ is used because
// gtest's ASSERT_ macros only compile in functions returning void; an empty string from
// encodeFrames is what every test here treats as success.
juce::File makeMp3(const juce::File& folder, const char* name)
{
    const auto target = folder.getChildFile(name);
    SaveOptions options;
    options.format = SaveFormat::mp3;
    options.kbps = 128;
    EXPECT_EQ(encodeFrames(sourceOf({ sine(440, 44100, 22050, 0.5f) }, 44100), target, options, {}), "");
    return target;
}

// Two channels of one second at 48 kHz, which is the length the MP4 test later expects from
// mutagen within 0.05 s.
juce::File makeM4a(const juce::File& folder, const char* name)
{
    const auto target = folder.getChildFile(name);
    SaveOptions options;
    options.format = SaveFormat::aac;
    options.kbps = 128;
    EXPECT_EQ(encodeFrames(sourceOf({ sine(440, 48000, 48000, 0.5f), sine(660, 48000, 48000, 0.5f) }, 48000), target,
                           options, {}),
              "");
    return target;
}

// One second of mono 16-bit FLAC, big enough to carry tags but quick to write.
juce::File makeFlac(const juce::File& folder, const char* name)
{
    const auto target = folder.getChildFile(name);
    SaveOptions options;
    options.format = SaveFormat::flac16;
    EXPECT_EQ(encodeFrames(sourceOf({ sine(440, 44100, 44100, 0.5f) }, 44100), target, options, {}), "");
    return target;
}

// The file from byte `from` on.
juce::MemoryBlock tailOf(const juce::File& file, juce::int64 from)
{
    const auto all = bytesOf(file);
    // Copies every byte from `from` to the end; `from` must lie within the file, as the
    // subtraction is unsigned.
    return juce::MemoryBlock(static_cast<const char*>(all.getData()) + from, all.getSize() - static_cast<size_t>(from));
}

// flacBlocks reads the metadata blocks from the stream and leaves in `start` the offset the tests
// treat as the first audio byte, so tail comparisons cover audio frames only.
juce::int64 flacAudioStart(const juce::File& file)
{
    juce::FileInputStream input(file);
    juce::int64 start = 0;
    flacBlocks(input, start);
    return start;
}
} // namespace

using TagsTest = ExportTest;

// trackTotal on its own does not make the tags non-empty, while a track number or a cover does;
// the writers rely on this to skip files entirely (see TagWritersLeaveTheFileAloneForEmptyTags).
TEST(SongTags, CountAsEmptyWithoutTextTrackOrCover)
{
    SongTags tags;
    EXPECT_TRUE(tags.isEmpty());
    tags.trackTotal = 12;
    EXPECT_TRUE(tags.isEmpty());
    SongTags withTrack;
    withTrack.track = 1;
    EXPECT_FALSE(withTrack.isEmpty());
    SongTags withCover;
    withCover.cover = fakePng();
    EXPECT_FALSE(withCover.isEmpty());
}

// Only complete JPEG and PNG signatures are recognised: fakePng(8), the three bytes that open a
// JPEG, and a GIF header all give an empty type.
TEST(SongTags, RecognisePicturesByTheirBytes)
{
    EXPECT_EQ(pictureMimeType(fakeJpeg()), "image/jpeg");
    EXPECT_EQ(pictureMimeType(fakePng()), "image/png");
    EXPECT_EQ(pictureMimeType(fakePng(8)), "");
    EXPECT_EQ(pictureMimeType(juce::MemoryBlock("\xFF\xD8\xFF", 3)), "");
    EXPECT_EQ(pictureMimeType(juce::MemoryBlock("GIF89a", 6)), "");
}

TEST(SongTags, MapToRiffInfoAndVorbisKeys)
{
    // Both maps hold seven entries for the full tags; trackTotal and albumArtist have no entry in
    // either, as the album-artist-only case below shows.
    const auto riff = riffInfoFor(fullTags());
    EXPECT_EQ(riff.at("INAM"), fullTags().title);
    EXPECT_EQ(riff.at("IART"), "The Wendloft Band");
    EXPECT_EQ(riff.at("IPRD"), "Evening Tapes");
    EXPECT_EQ(riff.at("IGNR"), "Ambient");
    EXPECT_EQ(riff.at("ICRD"), "1999");
    EXPECT_EQ(riff.at("ICMT"), "Recorded live");
    EXPECT_EQ(riff.at("ITRK"), "3");
    EXPECT_EQ(riff.size(), 7u);
    const auto vorbis = vorbisCommentsFor(fullTags());
    EXPECT_EQ(vorbis.at("id3trackNumber"), "3");
    EXPECT_EQ(vorbis.at("id3date"), "1999");
    EXPECT_EQ(vorbis.size(), 7u);

    SongTags onlyAlbumArtist;
    onlyAlbumArtist.albumArtist = "Various";
    EXPECT_TRUE(riffInfoFor(onlyAlbumArtist).empty());
    EXPECT_TRUE(vorbisCommentsFor(onlyAlbumArtist).empty());
}

TEST_F(TagsTest, Id3TagIsReadByOtherProgramsFrameByFrame)
{
    const auto mp3 = makeMp3(folder, "song.mp3");
    auto tags = fullTags();
    // A character above U+FFFF needs a surrogate pair in ID3v2.3's UTF-16 text, so this checks
    // that four-byte UTF-8 survives the conversion.
    tags.title = juce::String::fromUTF8("Night \xf0\x9f\x8e\xb5 drive");  // a code point above U+FFFF
    ASSERT_EQ(writeId3(mp3, tags), "");
    // The script returns mutagen's version list, so "version.1" is the minor version and "3" means
    // ID3v2.3.
    const auto result = mutagen(mp3, id3Script);
    EXPECT_EQ(stringAt(result, "version.1"), "3");
    EXPECT_EQ(stringAt(result, "frames.TIT2"), tags.title);
    EXPECT_EQ(stringAt(result, "frames.TPE1"), "The Wendloft Band");
    EXPECT_EQ(stringAt(result, "frames.TALB"), "Evening Tapes");
    EXPECT_EQ(stringAt(result, "frames.TPE2"), "Various");
    // The year goes into TYER, the v2.3 year frame, and the track becomes "number/total" in TRCK.
    EXPECT_EQ(stringAt(result, "frames.TYER"), "1999");
    EXPECT_EQ(stringAt(result, "frames.TCON"), "Ambient");
    EXPECT_EQ(stringAt(result, "frames.TRCK"), "3/12");
    EXPECT_EQ(stringAt(result, "frames.TSSE"), "Wendloft by Pellinforth");
    EXPECT_EQ(stringAt(result, "frames.COMM.lang"), "eng");
    EXPECT_EQ(stringAt(result, "frames.COMM.text"), "Recorded live");
    EXPECT_EQ(stringAt(result, "frames.APIC.mime"), "image/jpeg");
    // Picture type 3 is the front cover in ID3's picture type list; 64 is the byte size of the
    // fake cover.
    EXPECT_EQ(stringAt(result, "frames.APIC.type"), "3");
    EXPECT_EQ(stringAt(result, "frames.APIC.size"), "64");
    // The tag sits in front of the audio, so the stream must still be found as MP3 after it.
    EXPECT_EQ(stringAt(probe(mp3), "streams.0.codec_name"), "mp3");
}

TEST_F(TagsTest, Id3WrittenTwiceReplacesTheTagAndTheFileDoesNotGrow)
{
    const auto mp3 = makeMp3(folder, "twice.mp3");
    const auto audio = bytesOf(mp3);
    ASSERT_EQ(writeId3(mp3, fullTags()), "");
    // Size after the first write; the second write must reproduce it exactly rather than stacking
    // a second tag in front.
    const auto once = mp3.getSize();
    ASSERT_EQ(writeId3(mp3, fullTags()), "");
    EXPECT_EQ(mp3.getSize(), once);
    // The audio after the tag is untouched, and the tag ends in 1024 bytes of padding.
    EXPECT_EQ(tailOf(mp3, once - static_cast<juce::int64>(audio.getSize())), audio);
    const auto tagged = bytesOf(mp3);
    const auto* bytes = static_cast<const unsigned char*>(tagged.getData());
    // The tag ends where the untouched audio begins: with, say, 8000 audio bytes in a 10000-byte
    // file, tagEnd is 2000 and bytes 976 to 1999 must be zero.
    const auto tagEnd = static_cast<size_t>(once) - audio.getSize();
    for (size_t i = tagEnd - 1024; i < tagEnd; ++i)
        ASSERT_EQ(bytes[i], 0) << i;
    // No temporary file from either rewrite is left beside the song.
    EXPECT_EQ(filesInFolder(), juce::StringArray { "twice.mp3" });
}

TEST_F(TagsTest, Id3KeepsOnlyFourDigitYearsAndPlainTrackNumbers)
{
    const struct
    {
        const char* year;
        const char* written;
    } cases[] = { { "2004-05-01", "2004" }, { "1999", "1999" }, { "c. 1970", "" }, { "12345", "" }, { "'99", "" } };
    for (const auto& c : cases)
    {
        // A fresh file per case, deleted at the end of the loop, so each write starts from an
        // untagged MP3 under the same name.
        const auto mp3 = makeMp3(folder, "year.mp3");
        SongTags tags;
        tags.year = c.year;
        tags.track = 3;
        ASSERT_EQ(writeId3(mp3, tags), "");
        const auto result = mutagen(mp3, id3Script);
        EXPECT_EQ(stringAt(result, "frames.TYER"), c.written) << c.year;
        // With no trackTotal set, TRCK carries the bare number and no "/total".
        EXPECT_EQ(stringAt(result, "frames.TRCK"), "3");
        mp3.deleteFile();
    }
}

TEST_F(TagsTest, TagWritersLeaveTheFileAloneForEmptyTags)
{
    SongTags onlyTotal;
    onlyTotal.trackTotal = 12;
    const auto mp3 = makeMp3(folder, "a.mp3");
    const auto m4a = makeM4a(folder, "a.m4a");
    const auto flac = makeFlac(folder, "a.flac");
    // The three writers share one signature, so each is called through a pointer with tags that
    // isEmpty counts as empty; every file must come back byte for byte unchanged.
    for (const auto& [file, writer] : { std::pair { mp3, &writeId3 }, std::pair { m4a, &writeMp4Tags }, std::pair { flac, &writeFlacTags } })
    {
        const auto before = bytesOf(file);
        EXPECT_EQ(writer(file, onlyTotal), "");
        EXPECT_EQ(bytesOf(file), before) << file.getFileName();
    }
}

TEST_F(TagsTest, UnknownCoverIsLeftOutAndTheRestWritten)
{
    SongTags tags;
    // The GIF header gives no MIME type, so the cover is dropped, yet the tags still count as
    // non-empty and the write goes ahead.
    tags.cover = juce::MemoryBlock("GIF89a-not-a-cover", 18);
    const auto mp3 = makeMp3(folder, "gif.mp3");
    ASSERT_EQ(writeId3(mp3, tags), "");
    const auto frames = mutagen(mp3, id3Script)["frames"];
    ASSERT_TRUE(frames.getDynamicObject() != nullptr);
    // Only the encoder frame is written when nothing else survives.
    EXPECT_EQ(frames.getDynamicObject()->getProperties().size(), 1);
    EXPECT_EQ(frames["TSSE"].toString(), "Wendloft by Pellinforth");

    const auto m4a = makeM4a(folder, "gif.m4a");
    ASSERT_EQ(writeMp4Tags(m4a, tags), "");
    const auto items = mutagen(m4a, mp4Script)["items"];
    // The M4A likewise ends up with exactly one item.
    EXPECT_EQ(items.getDynamicObject()->getProperties().size(), 1);
}

TEST_F(TagsTest, Mp4TagIsReadByOtherProgramsItemByItem)
{
    const auto m4a = makeM4a(folder, "song.m4a");
    auto tags = fullTags();
    tags.cover = fakePng();
    // A full date, which MP4 keeps whole in its day item, unlike ID3's four-digit TYER.
    tags.year = "2004-05-01";
    ASSERT_EQ(writeMp4Tags(m4a, tags), "");
    // The script turns item keys that start with byte 0xA9 into the hex of their Latin-1 bytes, so
    // every key is plain ASCII in the JSON paths.
    const auto result = mutagen(m4a, mp4Script);
    EXPECT_EQ(stringAt(result, "items.a96e616d"), tags.title);  // ©nam
    EXPECT_EQ(stringAt(result, "items.a9415254"), "The Wendloft Band");
    EXPECT_EQ(stringAt(result, "items.a9616c62"), "Evening Tapes");
    EXPECT_EQ(stringAt(result, "items.aART"), "Various");
    EXPECT_EQ(stringAt(result, "items.a9646179"), "2004-05-01");
    EXPECT_EQ(stringAt(result, "items.a967656e"), "Ambient");
    EXPECT_EQ(stringAt(result, "items.a9636d74"), "Recorded live");
    EXPECT_EQ(stringAt(result, "items.a9746f6f"), "Wendloft by Pellinforth");
    // trkn is a number/total pair, read back as a two-element list.
    EXPECT_EQ(stringAt(result, "items.trkn.0"), "3");
    EXPECT_EQ(stringAt(result, "items.trkn.1"), "12");
    EXPECT_EQ(stringAt(result, "items.covr.format"), "png");
    EXPECT_EQ(stringAt(result, "items.covr.size"), "64");
    // mutagen counts the encoder's priming too.
    EXPECT_NEAR(static_cast<double>(result["length"]), 1.0, 0.05);
}

TEST_F(TagsTest, Mp4WrittenTwiceKeepsOneTagAndTheSameSize)
{
    const auto m4a = makeM4a(folder, "twice.m4a");
    // The decoded samples before any tag is written; both rewrites must leave them identical.
    const auto decoded = decodeToInt32(m4a);
    ASSERT_EQ(writeMp4Tags(m4a, fullTags()), "");
    const auto once = m4a.getSize();
    ASSERT_EQ(writeMp4Tags(m4a, fullTags()), "");
    EXPECT_EQ(m4a.getSize(), once);
    EXPECT_EQ(decodeToInt32(m4a), decoded);
    // Counts the udta boxes inside moov; exactly one shows the second write replaced the first.
    const auto boxes = runTool({ "/usr/bin/python3", "-c",
                                 "import sys\nfrom mutagen.mp4 import Atoms\n"
                                 "a = Atoms(open(sys.argv[1], 'rb'))\n"
                                 "print(len(list(a.path(b'moov')[0].findall(b'udta'))))\n",
                                 m4a.getFullPathName() });
    EXPECT_EQ(boxes.output.trim(), "1");
    EXPECT_EQ(filesInFolder(), juce::StringArray { "twice.m4a" });
}

TEST_F(TagsTest, Mp4WithMoovBeforeTheAudioHasItsChunkOffsetsMoved)
{
    const auto plain = makeM4a(folder, "plain.m4a");
    const auto faststart = folder.getChildFile("fast.m4a");
    // faststart places moov before the audio, so a moov that grows pushes the audio back and every
    // chunk offset in it has to move by the same amount; the second pass changes an existing tag
    // instead of adding one.
    const auto run = runTool({ "ffmpeg", "-v", "error", "-nostdin", "-i", plain.getFullPathName(), "-c", "copy", "-movflags",
                               "+faststart", faststart.getFullPathName() });
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto decoded = decodeToInt32(faststart);
    ASSERT_FALSE(decoded.empty());
    for (int pass = 0; pass < 2; ++pass)
    {
        ASSERT_EQ(writeMp4Tags(faststart, fullTags()), "");
        EXPECT_EQ(decodeToInt32(faststart), decoded) << "pass " << pass;
    }
    EXPECT_EQ(stringAt(mutagen(faststart, mp4Script), "items.a9415254"), "The Wendloft Band");
}

TEST_F(TagsTest, Mp4WriterRefusesAFileWithoutMoovAndLeavesItAlone)
{
    const auto notMp4 = folder.getChildFile("fake.m4a");
    ASSERT_TRUE(notMp4.replaceWithText("this is not an MPEG-4 file at all"));
    // Without a moov box the writer refuses with this sentence and does not touch the file.
    EXPECT_EQ(writeMp4Tags(notMp4, fullTags()), "The tags could not be written: the .m4a has no moov box.");
    EXPECT_EQ(notMp4.loadFileAsString(), "this is not an MPEG-4 file at all");
}

TEST_F(TagsTest, FlacTagsAreListedByMetaflacAndTheAudioStaysIntact)
{
    // The flac command line tool writes SEEKTABLE and PADDING blocks; those and any old
    // comments go or stay as they should.
    const auto wav = folder.getChildFile("in.wav");
    SaveOptions wavOptions;
    wavOptions.format = SaveFormat::wav16;
    ASSERT_EQ(encodeFrames(sourceOf({ sine(440, 44100, 44100, 0.5f) }, 44100), wav, wavOptions, {}), "");
    const auto flac = folder.getChildFile("song.flac");
    // The flac tool writes an old TITLE comment, a seek table and 4096 bytes of padding, giving
    // the writer existing blocks to replace, keep or drop.
    auto run = runTool({ "flac", "-s", "-f", "--padding=4096", "-T", "TITLE=old title", "-o", flac.getFullPathName(),
                         wav.getFullPathName() });
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // The audio frames as the flac tool wrote them, compared after each of the two writes.
    const auto audio = tailOf(flac, flacAudioStart(flac));

    for (int pass = 0; pass < 2; ++pass)
    {
        ASSERT_EQ(writeFlacTags(flac, fullTags()), "");
        run = runTool({ "metaflac", "--list", flac.getFullPathName() });
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const auto listing = run.output;
        juce::StringArray types;
        const auto lines = juce::StringArray::fromLines(listing);
        // In metaflac's listing each "METADATA block" line is followed by a type line such as
        // "type: 4 (VORBIS_COMMENT)"; the name in parentheses is collected.
        for (int i = 0; i + 1 < lines.size(); ++i)
            if (lines[i].startsWith("METADATA block"))
                types.add(lines[i + 1].fromFirstOccurrenceOf("(", false, false).upToFirstOccurrenceOf(")", false, false));
        // The seek table stays, the padding is gone, a single new comment block replaces the old
        // one and the picture follows it.
        EXPECT_EQ(types.joinIntoString(","), "STREAMINFO,SEEKTABLE,VORBIS_COMMENT,PICTURE") << listing;
        EXPECT_TRUE(listing.contains("vendor string: Wendloft by Pellinforth"));
        // comment[0] shows the title is the first comment in the block.
        EXPECT_TRUE(listing.contains("comment[0]: TITLE=" + fullTags().title));
        EXPECT_TRUE(listing.contains("ALBUMARTIST=Various"));
        EXPECT_TRUE(listing.contains("TRACKNUMBER=3"));
        EXPECT_TRUE(listing.contains("TRACKTOTAL=12"));
        EXPECT_FALSE(listing.contains("old title"));
        EXPECT_TRUE(listing.contains("type: 3 (Cover (front))"));
        EXPECT_TRUE(listing.contains("MIME type: image/jpeg"));
        EXPECT_EQ(tailOf(flac, flacAudioStart(flac)), audio);
        // flac -t decodes the whole file and checks it, so the rewritten metadata must leave a
        // valid stream.
        EXPECT_EQ(runTool({ "flac", "-t", "-s", flac.getFullPathName() }).exitCode, 0);
    }
    EXPECT_EQ(filesInFolder(), (juce::StringArray { "in.wav", "song.flac" }));
}

TEST_F(TagsTest, FlacCoverOfSixteenMebibytesIsLeftOutAndTheCommentsStillWritten)
{
    const auto flac = makeFlac(folder, "big.flac");
    auto tags = fullTags();
    // A FLAC metadata block length is a 24-bit field, under 16 MiB, so a 16 MiB picture cannot fit
    // and is left out while the comments are written.
    tags.cover = fakeJpeg(16 * 1024 * 1024);
    ASSERT_EQ(writeFlacTags(flac, tags), "");
    const auto run = runTool({ "metaflac", "--list", flac.getFullPathName() });
    EXPECT_TRUE(run.output.contains("TITLE="));
    EXPECT_FALSE(run.output.contains("PICTURE"));
    EXPECT_EQ(runTool({ "flac", "-t", "-s", flac.getFullPathName() }).exitCode, 0);
}

TEST_F(TagsTest, FlacCommentsThatOverflowTheBlockAreRefusedAndTheFileKept)
{
    const auto flac = makeFlac(folder, "long.flac");
    const auto before = bytesOf(flac);
    SongTags tags;
    // 16 Mi characters of comment cannot fit the 24-bit block length either; here the whole write
    // is refused and the file stays byte for byte as it was.
    tags.comment = juce::String::repeatedString("x", 16 * 1024 * 1024);
    EXPECT_EQ(writeFlacTags(flac, tags), "The tags could not be written: the tags are too long for a FLAC.");
    EXPECT_EQ(bytesOf(flac), before);
    EXPECT_EQ(filesInFolder(), juce::StringArray { "long.flac" });
}

TEST_F(TagsTest, AFailedRewriteLeavesTheFileAndNoTemporaryFile)
{
    // A folder in the way of the temporary file makes the rewrite fail.
    const auto mp3 = makeMp3(folder, "blocked.mp3");
    const auto before = bytesOf(mp3);
    // The temporary file's name is the song's stem plus ".wendloft-tags" and its extension; a
    // folder already there under that name makes it impossible to open.
    ASSERT_TRUE(folder.getChildFile("blocked.wendloft-tags.mp3").getChildFile("inside").create());
    EXPECT_EQ(writeId3(mp3, fullTags()), "The tags could not be written: the file could not be opened.");
    EXPECT_EQ(bytesOf(mp3), before);
}

TEST_F(TagsTest, RiffInfoUsesTheIdsOtherProgramsRead)
{
    const auto wav = folder.getChildFile("song.wav");
    SaveOptions options;
    options.format = SaveFormat::wav24;
    options.tags = fullTags();
    // 4801 frames of 24-bit mono make a 14403-byte data chunk, an odd size that RIFF pads to an
    // even boundary before the INFO chunk that follows.
    ASSERT_EQ(encodeFrames(sourceOf({ sine(440, 48000, 4801, 0.5f) }, 48000), wav, options, {}), "");
    const auto info = probe(wav);
    EXPECT_EQ(stringAt(info, "format.tags.title"), fullTags().title);
    EXPECT_EQ(stringAt(info, "format.tags.artist"), "The Wendloft Band");
    EXPECT_EQ(stringAt(info, "format.tags.album"), "Evening Tapes");
    EXPECT_EQ(stringAt(info, "format.tags.genre"), "Ambient");
    EXPECT_EQ(stringAt(info, "format.tags.date"), "1999");
    EXPECT_EQ(stringAt(info, "format.tags.comment"), "Recorded live");
    EXPECT_EQ(stringAt(info, "format.tags.track"), "3");
    EXPECT_EQ(decodeToInt32(wav).size(), 4801u);

    // JUCE 7's reader, which knows fewer ids and stumbles over the others, still sees the
    // ones it knows.
    juce::WavAudioFormat format;
    // Passing true has JUCE delete the stream if no reader can be made; otherwise the reader owns
    // it.
    std::unique_ptr<juce::AudioFormatReader> reader(format.createReaderFor(new juce::FileInputStream(wav), true));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->lengthInSamples, 4801);
    // JUCE's reader keys its metadata by the RIFF INFO ids themselves.
    EXPECT_EQ(reader->metadataValues["INAM"], fullTags().title);
    EXPECT_EQ(reader->metadataValues["IART"], "The Wendloft Band");
    EXPECT_EQ(reader->metadataValues["ICRD"], "1999");
    EXPECT_EQ(reader->metadataValues["ICMT"], "Recorded live");
}
} // namespace wendloft::testing
