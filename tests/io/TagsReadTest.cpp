// The tag reader against files tagged by other programs (ffmpeg, mutagen) and against tags
// built byte by byte: the version rules, the first-or-last-wins rules, covers, text encodings,
// and tags whose sizes lie about what follows.
#include "io/TagsRead.h"

#include "io/FfmpegAudioFormat.h"

#include "support/ExternalTools.h"
#include "support/MediaTools.h"

#include <gtest/gtest.h>

#include <string>

namespace wendloft
{
namespace
{
using Bytes = std::string;

// Picture bytes for the cover tests. Each constant starts with its format's leading bytes, which
// the reader checks in place of the declared MIME type.
const Bytes jpeg = Bytes("\xFF\xD8\xFF\xE0", 4) + "JFIF-picture-bytes";
const Bytes png = Bytes("\x89PNG\r\n\x1A\n", 8) + "png-picture-bytes";

Bytes be32(juce::uint32 v)
{
    // Writes a 32-bit value most significant byte first. It builds ID3v2.3 frame sizes and the
    // FLAC and MP4 fields.
    return { char(v >> 24), char(v >> 16), char(v >> 8), char(v) };
}

Bytes le32(juce::uint32 v)
{
    // Writes a 32-bit value least significant byte first, as Vorbis comment lengths and counts are
    // stored.
    return { char(v), char(v >> 8), char(v >> 16), char(v >> 24) };
}

Bytes syncsafe(juce::uint32 v)
{
    // Writes an ID3v2 syncsafe integer, which holds seven bits per byte and keeps each top bit
    // clear. For example, 200 becomes 0, 0, 1, 72.
    return { char((v >> 21) & 0x7F), char((v >> 14) & 0x7F), char((v >> 7) & 0x7F), char(v & 0x7F) };
}

Bytes frame(int version, const char* id, const Bytes& data, char formatFlags = 0)
{
    const auto size = static_cast<juce::uint32>(data.size());
    // Builds a frame as a four-byte id, a size, a zero status byte, the format flags byte and the
    // data. Version 4 writes the size syncsafe, other versions as plain big-endian.
    return Bytes(id, 4) + (version == 4 ? syncsafe(size) : be32(size)) + Bytes(1, 0) + Bytes(1, formatFlags) + data;
}

Bytes text(const Bytes& latin1)
{
    // Prefixes the ID3 encoding byte 0, which means Latin-1 text with no terminator.
    return Bytes(1, 0) + latin1;
}

Bytes id3(int version, const Bytes& frames, char flags = 0)
{
    // Sixteen zero bytes of padding follow the frames and are counted in the tag size. After the
    // tag come 64 bytes standing for audio, so the reader has to stop at the tag's end.
    const Bytes body = frames + Bytes(16, 0);
    return Bytes("ID3", 3) + char(version) + Bytes(1, 0) + char(flags) + syncsafe(static_cast<juce::uint32>(body.size()))
           + body + Bytes(64, '\x55');  // audio follows
}

Bytes picture(char type, const Bytes& bytes, const char* mime = "image/jpeg")
{
    // Builds an APIC body: encoding byte, nul-terminated MIME type, picture type (3 is front cover
    // and 4 is back cover), nul-terminated description, then the image bytes.
    return Bytes(1, 0) + mime + Bytes(1, 0) + Bytes(1, type) + "desc" + Bytes(1, 0) + bytes;
}

class TagsReadTest : public ::testing::Test
{
protected:
    // Writes the bytes to a scratch file and reads them back with the given reader metadata. The
    // file name only matters where a test passes one.
    SongTags read(const Bytes& bytes, const juce::StringPairArray& metadata = {}, const char* name = "x.bin")
    {
        const auto file = scratch.file(name);
        file.replaceWithData(bytes.data(), bytes.size());
        return readSourceTags(file, metadata);
    }

    test::ScratchFolder scratch;
};

Bytes cover(const SongTags& tags)
{
    // Copies the cover block into a byte string so it can be compared directly with jpeg or png.
    return Bytes(static_cast<const char*>(tags.cover.getData()), tags.cover.getSize());
}

TEST_F(TagsReadTest, Id3FramesFollowTheirRules)
{
    // Within one ID3 tag a repeated text frame is won by the last one, so title is Second. In
    // version 3, TYER is taken over TDRC.
    const auto tags = read(id3(3, frame(3, "TIT2", text("First")) + frame(3, "TIT2", text("Second"))
                                      + frame(3, "TYER", text("1999")) + frame(3, "TDRC", text("2004-05-01"))
                                      + frame(3, "TRCK", text("3/12")) + frame(3, "TCON", text("(17)"))
                                      + frame(3, "COMM", Bytes(1, 0) + "eng" + "desc" + Bytes(1, 0) + "A note")
                                      + frame(3, "TPE2", text("Band"))));
    EXPECT_EQ(tags.title, "Second");
    EXPECT_EQ(tags.year, "1999");
    EXPECT_EQ(tags.track, 3);
    EXPECT_EQ(tags.trackTotal, 12);
    // A genre given as a number in parentheses is kept as written.
    EXPECT_EQ(tags.genre, "(17)");
    EXPECT_EQ(tags.comment, "A note");
    EXPECT_EQ(tags.albumArtist, "Band");

    // In version 4 the year is the first four characters of TDRC.
    EXPECT_EQ(read(id3(4, frame(4, "TDRC", text("2004-05-01")))).year, "2004");
    const auto noTotal = read(id3(4, frame(4, "TRCK", text("3"))));
    EXPECT_EQ(noTotal.track, 3);
    EXPECT_EQ(noTotal.trackTotal, 0);
    // A negative track number reads as 0.
    EXPECT_EQ(read(id3(4, frame(4, "TRCK", text("-1")))).track, 0);
    // A track number too large to read does not stop the total after the slash from being read.
    EXPECT_EQ(read(id3(4, frame(4, "TRCK", text("99999999999999/5")))).trackTotal, 5);
}

// Spaces around either number are trimmed away before the digits are read; the trimmed text
// must stay alive while they are (under AddressSanitizer a freed copy shows at once).
TEST_F(TagsReadTest, TrackNumbersWithSpacesAroundThem)
{
    struct Case
    {
        const char* text;
        int track, total;
    };
    // The last case has letters after the slash, so the total stays 0 while the track is still
    // read.
    for (const Case& c : { Case { "3/ 12", 3, 12 }, Case { " 3 / 12 ", 3, 12 }, Case { "3 /12", 3, 12 },
                           Case { "\t7\t", 7, 0 }, Case { "  /9", 0, 9 }, Case { "3/ CO", 3, 0 } })
    {
        const auto tags = read(id3(4, frame(4, "TRCK", text(c.text))));
        EXPECT_EQ(tags.track, c.track) << c.text;
        EXPECT_EQ(tags.trackTotal, c.total) << c.text;
    }
}

// Every input a fuzzer ever crashed the reader on is kept beside the fuzz targets and read here
// again, under the sanitizers of the ordinary test build. The first byte of each picks the
// reader metadata, as in the fuzz target; none of it is needed to show the faults.
TEST_F(TagsReadTest, InputsThatOnceCrashedTheReaderReadCleanly)
{
    // The crash inputs are kept in fuzz/crashes/TagsRead, beside the test data folder.
    const auto kept = juce::File(WENDLOFT_TEST_DATA_DIR).getParentDirectory().getChildFile("fuzz/crashes/TagsRead");
    const auto inputs = kept.findChildFiles(juce::File::findFiles, false);
    ASSERT_FALSE(inputs.isEmpty()) << kept.getFullPathName();
    for (const auto& input : inputs)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE(input.loadFileAsData(bytes));
        ASSERT_GT(bytes.getSize(), 1u);
        // The first byte is dropped because it only chose metadata in the fuzz target, and the
        // rest is read as an MP3 file.
        const auto tags = read(Bytes(static_cast<const char*>(bytes.getData()) + 1, bytes.getSize() - 1), {}, "x.mp3");
        if (input.getFileName() == "trck-space-after-slash")
        {
            EXPECT_EQ(tags.track, 3);
            EXPECT_EQ(tags.artist, "Artist");
        }
    }
}

TEST_F(TagsReadTest, Id3OtherVersionsAndTheMetadataAreNotUsed)
{
    juce::StringPairArray metadata;
    metadata.set("id3title", "From the reader");
    // A version 2 header holding version 3 frames gives empty tags. The metadata title is not
    // taken in its place.
    EXPECT_TRUE(read(id3(2, frame(3, "TIT2", text("Old"))), metadata).isEmpty());
    // A version 3 header that declares 1000 bytes while only a few follow also gives empty tags
    // and ignores the metadata.
    EXPECT_TRUE(read(Bytes("ID3\x03\x00\x00", 6) + syncsafe(1000) + "short", metadata).isEmpty());
}

TEST_F(TagsReadTest, Id3CoversPreferTheFirstFrontCoverAndTheBytesDecide)
{
    // A front cover is taken over a back cover even when the back one comes first. Of two front
    // covers the first is kept.
    const auto backThenFront = read(id3(3, frame(3, "APIC", picture(4, png)) + frame(3, "APIC", picture(3, jpeg))));
    EXPECT_EQ(cover(backThenFront), jpeg);
    const auto twoFronts = read(id3(3, frame(3, "APIC", picture(3, png)) + frame(3, "APIC", picture(3, jpeg))));
    EXPECT_EQ(cover(twoFronts), png);
    // A JPEG declared as image/png is still taken. Bytes of an unknown format declared as JPEG are
    // not.
    EXPECT_EQ(cover(read(id3(3, frame(3, "APIC", picture(3, jpeg, "image/png"))))), jpeg);
    EXPECT_TRUE(read(id3(3, frame(3, "APIC", picture(3, "GIF89a-not-taken")))).cover.isEmpty());
}

TEST_F(TagsReadTest, Id3TextEncodingsAndBrokenSurrogates)
{
    const auto utf16le = [](std::u16string s) {
        // Encoding 1 with a little-endian byte order mark, followed by UTF-16 code units. Encoding
        // 2 below has no mark and is big-endian.
        Bytes out("\x01\xFF\xFE", 3);
        for (auto c : s)
            out += Bytes { char(c & 0xFF), char(c >> 8) };
        return out;
    };
    Bytes utf16be("\x02", 1);
    for (char16_t c : std::u16string(u"Caf\u00e9 \U0001F3B5"))
        utf16be += Bytes { char(c >> 8), char(c & 0xFF) };

    // The UTF-8 album text stops at its nul, so the bytes after it are dropped. The Latin-1 genre
    // bytes come back as UTF-8.
    const auto tags = read(id3(4, frame(4, "TIT2", utf16le(u"Caf\u00e9 \U0001F3B5")) + frame(4, "TPE1", utf16be)
                                      + frame(4, "TALB", Bytes("\x03", 1) + "S\xC3\xA9" + Bytes(1, 0) + "junk")
                                      + frame(4, "TCON", Bytes("\x00\xE9t\xE9", 4))));
    const auto expected = juce::String(juce::CharPointer_UTF8("Caf\xc3\xa9 \xf0\x9f\x8e\xb5"));
    EXPECT_EQ(tags.title, expected);
    EXPECT_EQ(tags.artist, expected);
    EXPECT_EQ(tags.album, juce::String(juce::CharPointer_UTF8("S\xc3\xa9")));
    EXPECT_EQ(tags.genre, juce::String(juce::CharPointer_UTF8("\xc3\xa9t\xc3\xa9")));

    // A high surrogate without its low half, a low one alone, a pair cut by the frame's end,
    // and UTF-8 that is not well formed: each text is refused, the frames around it are read.
    for (const Bytes& broken : { Bytes("\x01\xFF\xFE\x3D\xD8\x41\x00", 7), Bytes("\x01\xFF\xFE\x41\x00\x00\xDC", 7),
                                 Bytes("\x01\xFF\xFE\x41\x00\x3D\xD8", 7), Bytes("\x03\xC0\xAF", 3),
                                 Bytes("\x03\xED\xA0\x80", 4) })
    {
        // The frame after each broken text is still read, so one bad frame only loses its own
        // field.
        const auto mixed = read(id3(4, frame(4, "TIT2", broken) + frame(4, "TPE1", text("Artist"))));
        EXPECT_EQ(mixed.title, "");
        EXPECT_EQ(mixed.artist, "Artist");
    }
}

TEST_F(TagsReadTest, Id3SizesNeverReachPastTheirBounds)
{
    // A frame claiming more than the tag holds ends the frames; the ones before it stay.
    const Bytes lying = frame(3, "TIT2", text("Kept")) + Bytes("TPE1", 4) + be32(0x7FFFFFF0) + Bytes(2, 0) + text("x");
    // The text frame before the lying one keeps its value, and the lying frame's artist is not
    // read.
    EXPECT_EQ(read(id3(3, lying)).title, "Kept");
    EXPECT_EQ(read(id3(3, lying)).artist, "");
    // An extended header longer than the body, and a tag larger than the limit or the file.
    EXPECT_TRUE(read(id3(3, be32(0xFFFFFFF0) + frame(3, "TIT2", text("x")), 0x40)).isEmpty());
    // The syncsafe size is above the reader's limit and far beyond the 100 bytes that follow.
    EXPECT_TRUE(read(Bytes("ID3\x04\x00\x00", 6) + syncsafe(67108865) + Bytes(100, 0)).isEmpty());
    // Version 4 frame flags: grouping byte, data length, unsynchronisation; compressed skipped.
    const auto v4 = read(id3(4, frame(4, "TIT2", Bytes("G", 1) + be32(5) + text("Flag"), 0x41)
                                    + frame(4, "TPE1", text("Zip"), 0x08)
                                    + frame(4, "TALB", Bytes("\x00\xFF\x00\xE9", 4), 0x02)));
    EXPECT_EQ(v4.title, "Flag");
    EXPECT_EQ(v4.artist, "");
    EXPECT_EQ(v4.album, juce::String(juce::CharPointer_UTF8("\xc3\xbf\xc3\xa9")));
}

Bytes flacWith(const std::vector<std::pair<int, Bytes>>& blocks)
{
    Bytes out("fLaC", 4);
    // The FLAC stream marker, then a STREAMINFO header (type 0, length 34) with 34 zero bytes as
    // its body.
    out += Bytes(1, 0) + Bytes("\x00\x00\x22", 3) + Bytes(34, 0);  // STREAMINFO
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        const auto size = static_cast<juce::uint32>(blocks[i].second.size());
        // Each block header carries the type, with the top bit set on the final block only, and a
        // 24-bit big-endian length. Thirty-two filler bytes after the blocks stand for audio.
        out += char(blocks[i].first | (i + 1 == blocks.size() ? 0x80 : 0));
        out += Bytes { char(size >> 16), char(size >> 8), char(size) } + blocks[i].second;
    }
    return out + Bytes(32, '\x11');
}

Bytes comments(const std::vector<Bytes>& list, juce::uint32 claimedCount = 0)
{
    // Vorbis comment layout: vendor length and vendor, entry count, then each entry with its
    // little-endian length. A non-zero claimedCount replaces the real count.
    Bytes out = le32(6) + "vendor" + le32(claimedCount != 0 ? claimedCount : juce::uint32(list.size()));
    for (const auto& c : list)
        out += le32(static_cast<juce::uint32>(c.size())) + c;
    return out;
}

Bytes flacPicture(juce::uint32 type, const Bytes& data, juce::uint32 claimedLength = 0)
{
    // FLAC picture block: type, MIME length and MIME, a zero description length, four zeroed
    // 32-bit size and colour fields, then the data length and data. A non-zero claimedLength
    // replaces the real length.
    return be32(type) + be32(10) + "image/jpeg" + be32(0) + Bytes(16, 0)
           + be32(claimedLength != 0 ? claimedLength : juce::uint32(data.size())) + data;
}

TEST_F(TagsReadTest, FlacCommentsAndPictures)
{
    // Comment keys ignore case, and the first value wins, so title is First. An empty GENRE is
    // passed over. The total after the slash in TRACKNUMBER is taken over TRACKTOTAL. The
    // DESCRIPTION text is trimmed into comment.
    const auto tags = read(flacWith({ { 4, comments({ "TITLE=First", "title=Second", "Album Artist=Band",
                                                      "DATE=2004-05-01", "TRACKNUMBER=3/9", "TRACKTOTAL=12",
                                                      "DESCRIPTION= note ", "GENRE=", "GENRE=Folk" }) },
                                      { 6, flacPicture(4, png) },
                                      { 6, flacPicture(3, jpeg) } }));
    EXPECT_EQ(tags.title, "First");
    EXPECT_EQ(tags.albumArtist, "Band");
    EXPECT_EQ(tags.year, "2004");
    EXPECT_EQ(tags.track, 3);
    EXPECT_EQ(tags.trackTotal, 9);
    EXPECT_EQ(tags.comment, "note");
    EXPECT_EQ(tags.genre, "Folk");
    // The front cover (type 3) is taken over the back cover that comes before it.
    EXPECT_EQ(cover(tags), jpeg);

    // Counts and lengths that run past their block: what fits is read, nothing beyond.
    const auto lying = read(flacWith({ { 4, comments({ "TITLE=Fits", Bytes("ARTIST=Cut") }, 1000) + le32(999) },
                                       { 6, flacPicture(3, jpeg, 0x7FFFFFFF) } }));
    EXPECT_EQ(lying.title, "Fits");
    EXPECT_EQ(lying.artist, "Cut");
    EXPECT_TRUE(lying.cover.isEmpty());
    // A block that claims more than the file holds makes the stream unreadable.
    EXPECT_TRUE(read(Bytes("fLaC\x84\xFF\xFF\xFF", 8) + comments({ "TITLE=x" })).isEmpty());
}

Bytes box(const char* type, const Bytes& payload)
{
    // An MP4 box size counts its own eight header bytes.
    return be32(static_cast<juce::uint32>(8 + payload.size())) + Bytes(type, 4) + payload;
}

Bytes item(const Bytes& key, juce::uint32 dataType, const Bytes& value)
{
    // The item size is its 8-byte header plus the data box's 8-byte header and its 4-byte type and
    // 4-byte locale fields, plus the value.
    return be32(static_cast<juce::uint32>(8 + 16 + value.size())) + key + box("data", be32(dataType) + be32(0) + value);
}

Bytes mp4With(const Bytes& items)
{
    const auto ilst = box("ilst", items);
    // Tags live in moov/udta/meta/ilst, and meta's four zero bytes are its version and flags. The
    // mdat box after it stands for audio.
    return box("ftyp", "M4A \x00\x00\x00\x00") + box("moov", box("udta", box("meta", Bytes(4, 0) + ilst)))
           + box("mdat", Bytes(64, 0));
}

TEST_F(TagsReadTest, Mp4ItemsOverwriteAndOnlyUtf8TextCounts)
{
    // A repeated text item is won by the last one, unlike in FLAC. An item of data type 2 is not
    // read, because only type 1 text counts. trkn holds the track and total as big-endian 16-bit
    // values at offsets 2 and 4. Of the two covr items the first is kept.
    const auto tags = read(mp4With(item("\xA9nam", 1, "First") + item("\xA9nam", 1, "Second")
                                   + item("\xA9" "ART", 2, Bytes("\x00\x41", 2)) + item("aART", 1, "Band")
                                   + item("\xA9" "day", 1, "2004-05-01") + item("trkn", 0, Bytes("\0\0\0\x03\0\x0C\0\0", 8))
                                   + item("covr", 14, png) + item("covr", 13, jpeg)));
    EXPECT_EQ(tags.title, "Second");
    EXPECT_EQ(tags.artist, "");
    EXPECT_EQ(tags.albumArtist, "Band");
    EXPECT_EQ(tags.year, "2004");
    EXPECT_EQ(tags.track, 3);
    EXPECT_EQ(tags.trackTotal, 12);
    EXPECT_EQ(cover(tags), png);

    // A box claiming to end after its parent ends the list; a 64-bit size below 16 too.
    const auto lying = read(box("ftyp", "M4A ") + be32(8) + "moov" + be32(0xFFFFFF00) + "udta");
    EXPECT_TRUE(lying.isEmpty());
    EXPECT_TRUE(read(box("ftyp", "M4A ") + be32(1) + "moov" + be32(0) + be32(9)).isEmpty());
}

TEST_F(TagsReadTest, ReaderMetadataFallbacks)
{
    juce::StringPairArray riff;
    riff.set("INAM", " Title ");
    riff.set("GENR", "Jazz");
    riff.set("ICRD", "1999-01-01");
    riff.set("TRCK", "4");
    // The file has only a bare WAVE start, so each value comes from the reader's INFO pairs. These
    // are trimmed, and the date is cut to its year.
    const auto fromRiff = read("RIFF....WAVEjunk", riff);
    EXPECT_EQ(fromRiff.title, "Title");
    EXPECT_EQ(fromRiff.genre, "Jazz");
    EXPECT_EQ(fromRiff.year, "1999");
    EXPECT_EQ(fromRiff.track, 4);

    juce::StringPairArray genreOnly;
    genreOnly.set("GENR", "Jazz");
    genreOnly.set("ICRD", "1999");
    // With only genre and date available, the result still reports isEmpty.
    EXPECT_TRUE(read("RIFF....WAVE", genreOnly).isEmpty());

    // UTF-8 bytes that a reader took one by one as Latin-1 come back as the right text;
    // the date is taken as it is.
    juce::StringPairArray ogg;
    ogg.set("id3title", juce::String(juce::CharPointer_UTF8("Caf\xc3\x83\xc2\xa9")));
    // Text that is already correct UTF-8 comes back unchanged.
    ogg.set("id3artist", juce::String(juce::CharPointer_UTF8("\xc3\xa9t\xc3\xa9")));
    ogg.set("id3date", "2001-02-03");
    ogg.set("id3trackNumber", "7/8");
    const auto fromOgg = read("OggS....", ogg);
    EXPECT_EQ(fromOgg.title, juce::String(juce::CharPointer_UTF8("Caf\xc3\xa9")));
    EXPECT_EQ(fromOgg.artist, juce::String(juce::CharPointer_UTF8("\xc3\xa9t\xc3\xa9")));
    EXPECT_EQ(fromOgg.year, "2001");
    EXPECT_EQ(fromOgg.track, 7);
    EXPECT_EQ(fromOgg.trackTotal, 8);
    EXPECT_TRUE(fromOgg.albumArtist.isEmpty());
}

// Files tagged by other programs, read as the converter reads them.
TEST_F(TagsReadTest, FilesTaggedByOtherPrograms)
{
    const auto wav = scratch.file("tone.wav");
    // sox makes a 0.1-second, 440 Hz, mono, 8 kHz, 16-bit tone as the source for every transcode
    // below.
    ASSERT_TRUE(test::runTool({ "sox", "-n", "-r", "8000", "-c", "1", "-b", "16", wav.getFullPathName(), "synth", "0.1",
                                "sine", "440" }));
    const auto coverFile = scratch.file("cover.jpg");
    coverFile.replaceWithData(jpeg.data(), jpeg.size());
    // The title holds a non-ASCII character, so each format's text encoding is checked as well.
    const juce::StringArray meta { "-metadata", juce::String(juce::CharPointer_UTF8("title=\xc3\x89vening")), "-metadata", "artist=Artist", "-metadata",
                                   "album=Album", "-metadata", "genre=Folk", "-metadata", "track=3/12",
                                   "-metadata", "date=2004" };
    struct Case
    {
        const char* name;
        juce::StringArray codec;
    };
    // The cases cover MP3 with ID3v2.3 and with ID3v2.4 tags, then FLAC, M4A, WAV and Ogg Vorbis,
    // each tagged by ffmpeg.
    for (const Case& c : { Case { "t.mp3", { "-c:a", "libmp3lame", "-id3v2_version", "3" } },
                           Case { "t4.mp3", { "-c:a", "libmp3lame", "-id3v2_version", "4" } },
                           Case { "t.flac", { "-c:a", "flac" } }, Case { "t.m4a", { "-c:a", "aac" } },
                           Case { "t.wav", { "-c:a", "pcm_s16le" } }, Case { "t.ogg", { "-c:a", "libvorbis" } } })
    {
        const auto out = scratch.file(c.name);
        juce::StringArray codec = c.codec;
        codec.addArray(meta);
        ASSERT_TRUE(test::transcode(wav, out, codec));
        juce::AudioFormatManager formats;
        FfmpegAudioFormat::registerWith(formats);
        std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(out));
        // The reader's metadata is passed in as the converter passes it, and an empty set is used
        // when no reader opens the file.
        const auto tags = readSourceTags(out, reader != nullptr ? reader->metadataValues : juce::StringPairArray());
        EXPECT_EQ(tags.title, juce::String(juce::CharPointer_UTF8("\xc3\x89vening"))) << c.name;
        EXPECT_EQ(tags.artist, "Artist") << c.name;
        EXPECT_EQ(tags.album, "Album") << c.name;
        EXPECT_EQ(tags.genre, "Folk") << c.name;
        EXPECT_EQ(tags.year, "2004") << c.name;
        EXPECT_EQ(tags.track, 3) << c.name;
    }

    // Covers put in by mutagen.
    const auto flac = scratch.file("t.flac");
    // mutagen adds a front cover (type 3) to the FLAC file made above and prints ok, which the
    // test checks before reading the cover back.
    ASSERT_EQ(testing::mutagen(flac, "import sys, json\nfrom mutagen.flac import FLAC, Picture\n"
                                     "f = FLAC(sys.argv[1]); p = Picture(); p.type = 3; p.mime = 'image/jpeg'\n"
                                     "p.data = bytes.fromhex('" + juce::String::toHexString(jpeg.data(), (int) jpeg.size(), 0)
                                         + "'); f.add_picture(p); f.save(); print(json.dumps({'ok': True}))")["ok"],
              juce::var(true));
    EXPECT_EQ(cover(readSourceTags(flac, {})), jpeg);
}
} // namespace
} // namespace wendloft
