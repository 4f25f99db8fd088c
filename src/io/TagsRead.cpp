/*
 * Reads the tags of an audio file into a SongTags. readSourceTags accepts only a regular file,
 * then readTagsOf picks a parser from the first bytes: an ID3v2 tag at the front, a FLAC stream,
 * or an MP4 file with ftyp at offset 4. Any other file falls back to the metadata the caller's
 * audio reader gathered, filled out from the file's RIFF INFO chunk. Each parser opens its own
 * FileReadStream, and all of them share the one failure record in TagFile; a disk error in any of
 * them throws away every tag read. Malformed structures end parsing silently and keep whatever was
 * read before them.
 */
#include "io/TagsRead.h"

#include "io/RiffInfo.h"
#include "platform/FileReadStream.h"
#include "platform/RegularFile.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

namespace wendloft
{
namespace
{
// 64 MiB; it also keeps every count passed to readAt small enough for the int cast before
// InputStream::read.
constexpr juce::int64 maxTagBytes = 67108864;  // an ID3 tag, a FLAC block, an MP4 data value
// Caps how many boxes one level of an MP4 box list yields, so a file full of tiny boxes cannot
// make the parse run long.
constexpr size_t maxBoxesPerList = 4096;

using Bytes = std::vector<unsigned char>;

// Tags are read a few bytes here and there; a box or block of many kilobytes reads on past the
// buffer.
constexpr int tagReadBufferBytes = 65536;

// The file whose tags are read: every stream opened on it notes a read that the disk failed in
// one place.
struct TagFile
{
    juce::File file;
    // Shared rather than owned so that each stream built from this TagFile records into the same
    // object that readSourceTags checks at the end.
    std::shared_ptr<platform::FileReadStream::Failure> failure = std::make_shared<platform::FileReadStream::Failure>();
};

// A syncsafe integer keeps 7 bits per byte and ignores the top bit, so four bytes hold at most
// 2^28 - 1. Example: 00 00 02 01 gives 2 * 128 + 1 = 257.
juce::int64 syncsafe(const unsigned char* p)
{
    return (juce::int64(p[0] & 0x7F) << 21) | (juce::int64(p[1] & 0x7F) << 14) | (juce::int64(p[2] & 0x7F) << 7)
           | juce::int64(p[3] & 0x7F);
}

// Reads exactly `count` bytes from `position`; nothing when the stream holds fewer.
std::optional<Bytes> readAt(juce::InputStream& input, juce::int64 position, juce::int64 count)
{
    // Written as position > total - count so the sum position + count is never formed. A count of
    // 0 at the very end of the stream still passes and yields an empty vector.
    if (position < 0 || count < 0 || count > maxTagBytes || position > input.getTotalLength() - count)
        return std::nullopt;
    Bytes bytes(static_cast<size_t>(count));
    if (! input.setPosition(position))
        return std::nullopt;
    // A short read counts as failure, so callers never see a partly filled buffer.
    if (count > 0 && input.read(bytes.data(), static_cast<int>(count)) != static_cast<int>(count))
        return std::nullopt;
    return bytes;
}

//==============================================================================
// Text.

juce::String fromCodePoints(std::vector<juce::juce_wchar> points)
{
    // The zero ends the UTF-32 text for the String constructor. Trimming means a value of only
    // spaces reads as empty.
    points.push_back(0);
    return juce::String(juce::CharPointer_UTF32(points.data())).trim();
}

// Decodes well-formed UTF-8 (no stray continuation byte, no overlong form, no surrogate,
// nothing above U+10FFFF); nothing for anything else.
std::optional<std::vector<juce::juce_wchar>> decodeUtf8(const unsigned char* bytes, size_t length)
{
    std::vector<juce::juce_wchar> points;
    points.reserve(length);
    for (size_t i = 0; i < length;)
    {
        const unsigned char lead = bytes[i];
        int extra = 0;
        juce::uint32 point = 0;
        juce::uint32 smallest = 0;
        if (lead < 0x80)
            point = lead;
        else if ((lead & 0xE0) == 0xC0)
            extra = 1, point = lead & 0x1Fu, smallest = 0x80;
        else if ((lead & 0xF0) == 0xE0)
            extra = 2, point = lead & 0x0Fu, smallest = 0x800;
        else if ((lead & 0xF8) == 0xF0)
            extra = 3, point = lead & 0x07u, smallest = 0x10000;
        else
            return std::nullopt;
        // Needs `extra` more bytes after the lead. Example: a lead byte 0xC3 in the last position
        // leaves 0 bytes, 0 <= 1, so the whole text is rejected.
        if (length - i <= static_cast<size_t>(extra))
            return std::nullopt;
        for (int k = 1; k <= extra; ++k)
        {
            const unsigned char next = bytes[i + static_cast<size_t>(k)];
            if ((next & 0xC0) != 0x80)
                return std::nullopt;
            point = (point << 6) | (next & 0x3Fu);
        }
        // `smallest` rejects overlong forms. Example: C0 80 decodes to 0, which is below 0x80, so
        // it is refused.
        if (point < smallest || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
            return std::nullopt;
        points.push_back(static_cast<juce::juce_wchar>(point));
        i += static_cast<size_t>(extra) + 1;
    }
    return points;
}

// The count of bytes before the first zero byte, or `length` when there is none.
size_t lengthBeforeZero(const unsigned char* bytes, size_t length)
{
    const auto* end = std::find(bytes, bytes + length, static_cast<unsigned char>(0));
    return static_cast<size_t>(end - bytes);
}

// UTF-8 text up to the first 00; the empty text when it is not well-formed.
juce::String utf8Text(const unsigned char* bytes, size_t length)
{
    if (auto points = decodeUtf8(bytes, lengthBeforeZero(bytes, length)))
        return fromCodePoints(std::move(*points));
    return {};
}

// Each byte becomes the code point of the same value, which is how ISO-8859-1 maps.
juce::String latin1Text(const unsigned char* bytes, size_t length)
{
    std::vector<juce::juce_wchar> points(bytes, bytes + lengthBeforeZero(bytes, length));
    return fromCodePoints(std::move(points));
}

// UTF-16 code units up to a 0 unit or the end, surrogate pairs joined. A high surrogate
// without its low one, or a low one on its own, makes the whole text unreadable (empty).
juce::String utf16Text(const unsigned char* bytes, size_t length, bool bigEndian)
{
    std::vector<juce::juce_wchar> points;
    const auto unitAt = [&](size_t i) {
        // Reads one 16-bit unit at byte offset i. The loop guard keeps i + 1 inside the buffer.
        return bigEndian ? juce::uint32((bytes[i] << 8) | bytes[i + 1]) : juce::uint32((bytes[i + 1] << 8) | bytes[i]);
    };
    for (size_t i = 0; i + 1 < length; i += 2)
    {
        const juce::uint32 unit = unitAt(i);
        if (unit == 0)
            break;
        if ((unit & 0xFC00) == 0xDC00)
            return {};
        if ((unit & 0xFC00) == 0xD800)
        {
            // A high surrogate needs a whole unit after it. When fewer than 4 bytes remain from i,
            // the text is unreadable.
            if (i + 3 >= length)
                return {};
            const juce::uint32 low = unitAt(i + 2);
            if ((low & 0xFC00) != 0xDC00)
                return {};
            // Joins the pair into one code point. Example: D83D DE00 gives 0x360F400 + 0xDE00 -
            // 0x35FDC00 = 0x1F600.
            points.push_back(static_cast<juce::juce_wchar>((unit << 10) + low - 0x35FDC00));
            i += 2;
            continue;
        }
        points.push_back(static_cast<juce::juce_wchar>(unit));
    }
    return fromCodePoints(std::move(points));
}

// Decodes an ID3v2 text by its encoding byte, following ID3v2: 1 is UTF-16 with a byte-order mark,
// 2 is UTF-16BE, 3 is UTF-8, and anything else is read as Latin-1.
juce::String id3Text(int encoding, const unsigned char* bytes, size_t length)
{
    if (length == 0)
        return {};
    switch (encoding)
    {
        case 1:
            if (length >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE)
                return utf16Text(bytes + 2, length - 2, false);
            if (length >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF)
                return utf16Text(bytes + 2, length - 2, true);
            // With no byte-order mark, the text is taken as little-endian.
            return utf16Text(bytes, length, false);
        case 2: return utf16Text(bytes, length, true);
        case 3: return utf8Text(bytes, length);
        default: return latin1Text(bytes, length);
    }
}

// The length of a string with its terminator: a pair of zero bytes at an even offset for
// the UTF-16 encodings, a zero byte for the others; the whole length without one.
size_t id3TerminatedLength(int encoding, const unsigned char* bytes, size_t length)
{
    // For UTF-16, only zero pairs at even offsets count. Example: 41 00 00 00 42 00 gives 4, while
    // 41 00 00 42 has no aligned pair and gives the whole 4.
    if (encoding == 1 || encoding == 2)
    {
        for (size_t i = 0; i + 1 < length; i += 2)
            if (bytes[i] == 0 && bytes[i + 1] == 0)
                return i + 2;
        return length;
    }
    const size_t before = lengthBeforeZero(bytes, length);
    return before < length ? before + 1 : length;
}

// The integer at the start of a trimmed text, 0 when there is none; held within int.
int leadingInteger(const juce::String& text)
{
    // The trimmed copy must outlive the pointer that walks it.
    const auto trimmed = text.trim();
    auto p = trimmed.getCharPointer();
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    juce::int64 value = 0;
    while (*p >= '0' && *p <= '9')
    {
        // Capping at each step keeps a long run of digits from overflowing. "99999999999" gives
        // 2147483647, and a leading '-' negates the capped value.
        value = std::min<juce::int64>(value * 10 + (*p - '0'), std::numeric_limits<int>::max());
        ++p;
    }
    return static_cast<int>(negative ? -value : value);
}

void setTrack(SongTags& tags, const juce::String& text)
{
    const auto trimmed = text.trim();
    // "3/12" gives track 3 and then total 12. A text without '/' leaves trackTotal as it was.
    // Negative numbers become 0.
    tags.track = std::max(0, leadingInteger(trimmed.upToFirstOccurrenceOf("/", false, false)));
    if (trimmed.containsChar('/'))
        tags.trackTotal = std::max(0, leadingInteger(trimmed.fromFirstOccurrenceOf("/", false, false)));
}

// Text whose UTF-8 bytes were taken one by one as Latin-1 characters, spelled right again.
// Anything that is not such text comes back unchanged.
juce::String fromBytes(const juce::String& text)
{
    Bytes bytes;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        // A character above U+00FF cannot have come from one byte, so the text was not mis-read
        // UTF-8 and stays as it is.
        if (*p >= 0x100)
            return text;
        bytes.push_back(static_cast<unsigned char>(*p));
    }
    // Example: "Ã©" gives bytes C3 A9, which decode to "é". Plain ASCII decodes to itself, and
    // bytes that are not well-formed UTF-8 leave the text unchanged.
    if (auto points = decodeUtf8(bytes.data(), bytes.size()))
        return fromCodePoints(std::move(*points));
    return text;
}

// Only bytes that pictureMimeType recognises as JPEG or PNG qualify. Type 3 is the front cover in
// both ID3 and FLAC, and it may replace a held picture of any other type.
bool isPictureWanted(const SongTags& tags, int heldType, int type, const unsigned char* bytes, size_t length)
{
    juce::MemoryBlock candidate(bytes, length);
    if (pictureMimeType(candidate).isEmpty())
        return false;
    return tags.cover.isEmpty() || (type == 3 && heldType != 3);
}

// Chooses one cover among several picture frames. The first usable picture is kept until a front
// cover arrives, and after that any later picture is ignored. It holds a reference, so it must not
// outlive the SongTags it fills.
struct PictureChoice
{
    SongTags& tags;
    // The type of the picture now in tags.cover, or -1 when none has been taken through this
    // chooser.
    int heldType = -1;

    void offer(int type, const unsigned char* bytes, size_t length)
    {
        if (! isPictureWanted(tags, heldType, type, bytes, length))
            return;
        tags.cover.replaceAll(bytes, length);
        heldType = type;
    }
};

//==============================================================================
// ID3v2.

Bytes removeUnsynchronisation(const unsigned char* bytes, size_t length)
{
    Bytes out;
    out.reserve(length);
    // Drops each 00 that directly follows FF, undoing ID3 unsynchronisation. Example: FF 00 E0
    // becomes FF E0. Because the check looks at the input, FF 00 00 keeps its second 00.
    for (size_t i = 0; i < length; ++i)
        if (! (bytes[i] == 0 && i > 0 && bytes[i - 1] == 0xFF))
            out.push_back(bytes[i]);
    return out;
}

void readId3Frame(SongTags& tags, PictureChoice& pictures, const char* id, const unsigned char* data, size_t length)
{
    // The caller guarantees length >= 1. The first byte is the text encoding for every frame
    // handled here.
    const int encoding = data[0];
    const unsigned char* rest = data + 1;
    const size_t restLength = length - 1;
    const auto is = [id](const char* name) { return std::memcmp(id, name, 4) == 0; };

    if (is("TIT2"))
        tags.title = id3Text(encoding, rest, restLength);
    else if (is("TPE1"))
        tags.artist = id3Text(encoding, rest, restLength);
    else if (is("TALB"))
        tags.album = id3Text(encoding, rest, restLength);
    else if (is("TPE2"))
        tags.albumArtist = id3Text(encoding, rest, restLength);
    else if (is("TCON"))
        tags.genre = id3Text(encoding, rest, restLength);
    else if (is("TRCK"))
        setTrack(tags, id3Text(encoding, rest, restLength));
    else if ((is("TYER") || is("TDRC")) && tags.year.isEmpty())
        tags.year = id3Text(encoding, rest, restLength).substring(0, 4);
    else if (is("COMM") && length > 4 && tags.comment.isEmpty())
    {
        // COMM holds, after the encoding, a 3-byte language and a terminated description; the
        // comment text follows them. The description is measured from data + 4.
        const size_t description = id3TerminatedLength(encoding, data + 4, length - 4);
        if (4 + description < length)
            tags.comment = id3Text(encoding, data + 4 + description, length - 4 - description);
    }
    else if (is("APIC") && length > 2)
    {
        // The MIME type of APIC is always a Latin-1 string, so encoding 0 is used here, whatever
        // the frame's own encoding says.
        const size_t mime = id3TerminatedLength(0, rest, restLength);
        if (mime >= restLength)
            return;
        // The byte after the MIME type is the ID3 picture type, which the PictureChoice uses to
        // rank covers.
        const int pictureType = rest[mime];
        const size_t afterType = mime + 1;
        const size_t description = id3TerminatedLength(encoding, rest + afterType, restLength - afterType);
        const size_t start = afterType + description;
        if (start < restLength)
            pictures.offer(pictureType, rest + start, restLength - start);
    }
}

// Walks the frames of a tag body that has already been stripped of any extended header. Each frame
// has a 10-byte header: a 4-character id, a size, and two flag bytes.
void readId3Frames(SongTags& tags, const Bytes& body, int version)
{
    PictureChoice pictures { tags };
    const juce::int64 size = static_cast<juce::int64>(body.size());
    juce::int64 at = 0;
    while (at + 10 <= size)
    {
        const unsigned char* header = body.data() + at;
        // A zero byte where a frame id should be marks the padding after the last frame.
        if (header[0] == 0)
            return;
        // ID3v2.4 frame sizes are syncsafe, while v2.3 sizes are plain big-endian.
        const juce::int64 frameSize = version == 4 ? syncsafe(header + 4) : juce::int64(juce::ByteOrder::bigEndianInt(header + 4));
        // A frame that claims more than the rest of the body ends the walk; frames before it have
        // already been read.
        if (frameSize == 0 || frameSize > size - at - 10)
            return;
        const unsigned char flags = header[9];
        const unsigned char* data = body.data() + at + 10;
        juce::int64 length = frameSize;
        // `at` moves past the frame before the flags are examined, so the `continue` statements
        // below skip exactly this frame.
        at += 10 + frameSize;

        Bytes resynchronised;
        if (version == 3)
        {
            // In v2.3, 0x80 marks compression and 0x40 encryption; frames with either set, or with
            // any unknown higher bit, are skipped. 0x20 adds a group id byte ahead of the data.
            if (flags > 63)
                continue;
            if ((flags & 0x20) != 0)
                ++data, --length;
        }
        else
        {
            // In v2.4, 0x08 marks compression and 0x04 encryption. Otherwise a group id byte
            // (0x40) and a 4-byte data length (0x01) come before the data.
            if ((flags & 0x0C) != 0)
                continue;
            if ((flags & 0x40) != 0)
                ++data, --length;
            if ((flags & 0x01) != 0 && length > 3)
                data += 4, length -= 4;
            // The v2.4 per-frame unsynchronisation flag. The copy lives in `resynchronised` until
            // this frame has been parsed.
            if ((flags & 0x02) != 0 && length > 0)
            {
                resynchronised = removeUnsynchronisation(data, static_cast<size_t>(length));
                data = resynchronised.data();
                length = static_cast<juce::int64>(resynchronised.size());
            }
        }
        if (length > 0)
            readId3Frame(tags, pictures, reinterpret_cast<const char*>(header), data, static_cast<size_t>(length));
    }
}

// Reads an ID3v2.3 or v2.4 tag at the start of the file. The 10-byte header holds "ID3", the major
// version, the revision, a flag byte and a syncsafe body size that leaves out the header.
SongTags readId3Tags(const TagFile& source)
{
    SongTags tags;
    platform::FileReadStream input(source.file, tagReadBufferBytes, source.failure);
    if (! input.openedOk())
        return tags;
    const auto header = readAt(input, 0, 10);
    if (! header || std::memcmp(header->data(), "ID3", 3) != 0)
        return tags;
    const int version = (*header)[3];
    const juce::int64 size = syncsafe(header->data() + 6);
    if ((version != 3 && version != 4) || size < 1 || size > maxTagBytes)
        return tags;
    auto body = readAt(input, 10, size);
    if (! body)
        return tags;
    const unsigned char flags = (*header)[5];
    // In v2.3, unsynchronisation covers the whole body, so it is undone before the extended header
    // and the frames are read.
    if (version == 3 && (flags & 0x80) != 0)
        body = removeUnsynchronisation(body->data(), body->size());

    juce::int64 skip = 0;
    // Flag 0x40 announces an extended header. Its v2.3 size leaves out its own 4 size bytes, which
    // is why 4 is added, while the v2.4 syncsafe size counts them.
    if ((flags & 0x40) != 0 && body->size() > 3)
        skip = version == 3 ? juce::int64(juce::ByteOrder::bigEndianInt(body->data())) + 4 : syncsafe(body->data());
    // An extended header that is larger than the body leaves the tags empty rather than partly
    // read.
    if (skip > static_cast<juce::int64>(body->size()))
        return tags;
    body->erase(body->begin(), body->begin() + static_cast<std::ptrdiff_t>(skip));
    readId3Frames(tags, *body, version);
    return tags;
}

//==============================================================================
// FLAC.

void setOnce(juce::String& field, const juce::String& value)
{
    if (field.isEmpty())
        field = value;
}

// Vorbis names arrive upper-cased. setOnce keeps the first value of each field, so a repeated
// TITLE does not replace the earlier one.
void readVorbisComment(SongTags& tags, const juce::String& name, const juce::String& value)
{
    if (name == "TITLE")
        setOnce(tags.title, value);
    else if (name == "ARTIST")
        setOnce(tags.artist, value);
    else if (name == "ALBUM")
        setOnce(tags.album, value);
    else if (name == "ALBUMARTIST" || name == "ALBUM ARTIST")
        setOnce(tags.albumArtist, value);
    else if (name == "GENRE")
        setOnce(tags.genre, value);
    else if (name == "DATE" || name == "YEAR")
        setOnce(tags.year, value.substring(0, 4));
    else if (name == "COMMENT" || name == "DESCRIPTION")
        setOnce(tags.comment, value);
    else if (name == "TRACKNUMBER" && tags.track == 0)
        setTrack(tags, value);
    else if ((name == "TRACKTOTAL" || name == "TOTALTRACKS") && tags.trackTotal == 0)
        tags.trackTotal = std::max(0, leadingInteger(value));
}

// Follows the Vorbis comment layout: a little-endian vendor length, the vendor text, a comment
// count, then a length and a "NAME=value" text for each comment.
void readVorbisCommentBlock(SongTags& tags, const Bytes& block)
{
    const juce::int64 size = static_cast<juce::int64>(block.size());
    if (size < 8)
        return;
    // Skips the vendor string. If it is too long to leave room for the count, the block yields
    // nothing.
    juce::int64 at = 4 + juce::int64(juce::ByteOrder::littleEndianInt(block.data()));
    if (at > size - 4)
        return;
    const juce::uint32 count = juce::ByteOrder::littleEndianInt(block.data() + at);
    at += 4;
    // The count comes from the file, so the loop also stops once fewer than 4 bytes remain for the
    // next length.
    for (juce::uint32 i = 0; i < count && at <= size - 4; ++i)
    {
        const juce::int64 length = juce::ByteOrder::littleEndianInt(block.data() + at);
        at += 4;
        if (length > size - at)
            return;
        const auto text = utf8Text(block.data() + at, static_cast<size_t>(length));
        at += length;
        if (! text.containsChar('='))
            continue;
        // Only the first '=' separates name from value, so "COMMENT=a=b" gives the value "a=b".
        const auto name = text.upToFirstOccurrenceOf("=", false, false).trim().toUpperCase();
        const auto value = text.fromFirstOccurrenceOf("=", false, false).trim();
        if (value.isNotEmpty())
            readVorbisComment(tags, name, value);
    }
}

// Follows the FLAC PICTURE layout: a type, a MIME length and text, a description length and text,
// 16 bytes of width, height, depth and colour count, then the data length and the image bytes.
void readPictureBlock(PictureChoice& pictures, const Bytes& block)
{
    const juce::int64 size = static_cast<juce::int64>(block.size());
    // 32 bytes is the smallest block with empty MIME and description and no image bytes: 4 + 4 + 4
    // + 16 + 4.
    if (size < 32)
        return;
    // Clamped so that a huge type value stays a non-negative int.
    const int type = static_cast<int>(std::min<juce::uint32>(juce::ByteOrder::bigEndianInt(block.data()), 0x7FFFFFFF));
    juce::int64 at = 8 + juce::int64(juce::ByteOrder::bigEndianInt(block.data() + 4));
    if (at > size - 4)
        return;
    // Skips the description. The following check requires 20 more bytes, for the 16 fixed bytes
    // and the data length.
    at += 4 + juce::int64(juce::ByteOrder::bigEndianInt(block.data() + at));
    if (at > size - 20)
        return;
    at += 16;
    const juce::int64 length = juce::ByteOrder::bigEndianInt(block.data() + at);
    at += 4;
    if (length > size - at)
        return;
    pictures.offer(type, block.data() + at, static_cast<size_t>(length));
}

// Picture choice is shared across blocks, so a front cover in a later PICTURE block still replaces
// an earlier non-front one.
SongTags readFlacTags(const TagFile& source)
{
    SongTags tags;
    platform::FileReadStream input(source.file, tagReadBufferBytes, source.failure);
    if (! input.openedOk())
        return tags;
    juce::int64 audioStart = 0;
    PictureChoice pictures { tags };
    for (const auto& block : flacBlocks(input, audioStart))
    {
        // Per FLAC, type 4 is VORBIS_COMMENT and type 6 is PICTURE. Other blocks are never read.
        if (block.type != 4 && block.type != 6)
            continue;
        const auto data = readAt(input, block.offset, block.length);
        if (! data)
            continue;
        if (block.type == 4)
            readVorbisCommentBlock(tags, *data);
        else
            readPictureBlock(pictures, *data);
    }
    return tags;
}

//==============================================================================
// MP4.

struct Mp4Box
{
    // The 4-character box type, which is not zero-terminated.
    char type[4] {};
    // `payload` is the offset just after the box header, and `end` is the offset just past the
    // whole box.
    juce::int64 payload = 0;
    juce::int64 end = 0;

    bool is(const char* name) const { return std::memcmp(type, name, 4) == 0; }
};

// Lists the boxes laid end to end in [from, to). It stops at the first header that cannot be read
// or does not fit, and returns the boxes found before it.
std::vector<Mp4Box> mp4Boxes(juce::InputStream& input, juce::int64 from, juce::int64 to)
{
    std::vector<Mp4Box> boxes;
    while (to - from >= 8 && boxes.size() < maxBoxesPerList)
    {
        const auto header = readAt(input, from, 8);
        if (! header)
            break;
        juce::int64 size = juce::ByteOrder::bigEndianInt(header->data());
        juce::int64 headerSize = 8;
        // A size of 1 means a 64-bit size follows the type, which makes the header 16 bytes. A
        // size of 0 means the box runs to the end of the range.
        if (size == 1)
        {
            const auto large = readAt(input, from + 8, 8);
            if (! large)
                break;
            const juce::uint64 wide = (juce::uint64(juce::ByteOrder::bigEndianInt(large->data())) << 32) | juce::ByteOrder::bigEndianInt(large->data() + 4);
            if (wide < 16 || wide > juce::uint64(to - from))
                break;
            size = static_cast<juce::int64>(wide);
            headerSize = 16;
        }
        else if (size == 0)
            size = to - from;
        if (size < headerSize || size > to - from)
            break;
        Mp4Box box;
        std::memcpy(box.type, header->data() + 4, 4);
        box.payload = from + headerSize;
        box.end = from + size;
        boxes.push_back(box);
        from = box.end;
    }
    return boxes;
}

std::optional<Mp4Box> firstBox(const std::vector<Mp4Box>& boxes, const char* type)
{
    for (const auto& box : boxes)
        if (box.is(type))
            return box;
    return std::nullopt;
}

// `value` is the data box payload after its 8-byte version, flags and locale prefix. Later items
// with the same key overwrite earlier ones, unlike the Vorbis path.
void readMp4Item(SongTags& tags, const Mp4Box& item, juce::uint32 dataType, const Bytes& value)
{
    // Data type 1 is UTF-8 text. Any other type gives empty text, which clears a text field whose
    // item holds non-text data.
    const auto text = dataType == 1 ? utf8Text(value.data(), value.size()) : juce::String();
    const auto key = [&item](const unsigned char a, const char* rest) {
        return static_cast<unsigned char>(item.type[0]) == a && std::memcmp(item.type + 1, rest, 3) == 0;
    };
    if (key(0xA9, "nam"))
        tags.title = text;
    else if (key(0xA9, "ART"))
        tags.artist = text;
    else if (key(0xA9, "alb"))
        tags.album = text;
    else if (item.is("aART"))
        tags.albumArtist = text;
    else if (key(0xA9, "day"))
        tags.year = text.substring(0, 4);
    else if (key(0xA9, "gen"))
        tags.genre = text;
    else if (key(0xA9, "cmt"))
        tags.comment = text;
    else if (item.is("trkn") && value.size() >= 6)
    {
        // trkn holds 2 reserved bytes, then a 16-bit track and a 16-bit total.
        tags.track = (value[2] << 8) | value[3];
        tags.trackTotal = (value[4] << 8) | value[5];
    }
    else if (item.is("covr") && (dataType == 13 || dataType == 14) && tags.cover.isEmpty())
    {
        juce::MemoryBlock picture(value.data(), value.size());
        if (pictureMimeType(picture).isNotEmpty())
            tags.cover = std::move(picture);
    }
}

// Descends moov, udta, meta and ilst, taking the first box of each kind, then reads the first data
// box inside every ilst item.
SongTags readMp4Tags(const TagFile& source)
{
    SongTags tags;
    platform::FileReadStream input(source.file, tagReadBufferBytes, source.failure);
    if (! input.openedOk())
        return tags;
    const auto moov = firstBox(mp4Boxes(input, 0, input.getTotalLength()), "moov");
    const auto udta = moov ? firstBox(mp4Boxes(input, moov->payload, moov->end), "udta") : std::nullopt;
    const auto meta = udta ? firstBox(mp4Boxes(input, udta->payload, udta->end), "meta") : std::nullopt;
    if (! meta || meta->end - meta->payload < 4)
        return tags;
    // meta is a full box, so its 4 version and flag bytes are skipped before its children.
    const auto ilst = firstBox(mp4Boxes(input, meta->payload + 4, meta->end), "ilst");
    if (! ilst)
        return tags;
    for (const auto& item : mp4Boxes(input, ilst->payload, ilst->end))
    {
        const auto data = firstBox(mp4Boxes(input, item.payload, item.end), "data");
        if (! data)
            continue;
        const juce::int64 payloadSize = data->end - data->payload;
        if (payloadSize < 8 || payloadSize > maxTagBytes)
            continue;
        const auto payload = readAt(input, data->payload, payloadSize);
        if (! payload)
            continue;
        // The 24 flag bits after the version byte hold the data type.
        const juce::uint32 dataType = (juce::uint32((*payload)[1]) << 16) | (juce::uint32((*payload)[2]) << 8) | (*payload)[3];
        readMp4Item(tags, item, dataType, Bytes(payload->begin() + 8, payload->end()));
    }
    return tags;
}

//==============================================================================
// The reader's metadata.

juce::String metadataValue(const juce::StringPairArray& metadata, const char* key)
{
    return metadata.getValue(key, {}).trim();
}

// The LIST "INFO" values of a RIFF WAVE file. JUCE's WAV reader hands over only the ids it
// knows, which leaves out the genre (IGNR) and track (ITRK) that most programs, Wendloft's own
// exports among them, write.
juce::StringPairArray riffInfoOf(const TagFile& source)
{
    juce::StringPairArray values;
    platform::FileReadStream input(source.file, tagReadBufferBytes, source.failure);
    if (! input.openedOk())
        return values;
    for (const auto& value : readRiffInfo(input))
    {
        const auto* text = static_cast<const unsigned char*>(value.bytes.getData());
        auto decoded = utf8Text(text, value.bytes.getSize());
        // Values that are not well-formed UTF-8 are read as Latin-1 instead, so old 8-bit INFO
        // text still shows.
        if (decoded.isEmpty())
            decoded = latin1Text(text, value.bytes.getSize());
        values.set(value.id, decoded);
    }
    return values;
}

// The presence of any of INAM, IART or IPRD in the reader's metadata selects RIFF INFO reading;
// otherwise the reader's id3-prefixed keys are used.
SongTags readMetadataTags(const TagFile& source, const juce::StringPairArray& metadata)
{
    SongTags tags;
    if (metadata.containsKey("INAM") || metadata.containsKey("IART") || metadata.containsKey("IPRD"))
    {
        auto info = riffInfoOf(source);
        // addArray sets each key of the reader's metadata, so its values win over those read here
        // wherever both hold the same id.
        info.addArray(metadata);
        // The first of the ids that holds a value.
        const auto either = [&info](std::initializer_list<const char*> keys) {
            for (const auto* key : keys)
                if (auto value = metadataValue(info, key); value.isNotEmpty())
                    return value;
            return juce::String();
        };
        tags.title = metadataValue(info, "INAM");
        tags.artist = metadataValue(info, "IART");
        tags.album = metadataValue(info, "IPRD");
        tags.genre = either({ "GENR", "IGNR" });
        tags.year = metadataValue(info, "ICRD").substring(0, 4);
        tags.comment = either({ "CMNT", "ICMT" });
        setTrack(tags, either({ "TRCK", "ITRK", "IPRT" }));
        return tags;
    }
    // These values may hold UTF-8 that was read byte by byte; fromBytes restores them.
    tags.title = fromBytes(metadataValue(metadata, "id3title"));
    tags.artist = fromBytes(metadataValue(metadata, "id3artist"));
    tags.album = fromBytes(metadataValue(metadata, "id3album"));
    tags.genre = fromBytes(metadataValue(metadata, "id3genre"));
    tags.comment = fromBytes(metadataValue(metadata, "id3comment"));
    tags.year = metadataValue(metadata, "id3date").substring(0, 4);
    setTrack(tags, metadataValue(metadata, "id3trackNumber"));
    return tags;
}
// The file is tried as ID3v2 first, so a file that starts with an ID3 tag is never tried as FLAC
// or MP4.
SongTags readTagsOf(const TagFile& source, const juce::StringPairArray& metadata)
{
    platform::FileReadStream input(source.file, tagReadBufferBytes, source.failure);
    // `start` is needed only for the MP4 check. A file of 4 to 7 bytes still has `first` and can
    // be taken as ID3 or FLAC.
    const auto start = input.openedOk() ? readAt(input, 0, 8) : std::nullopt;
    const auto first = input.openedOk() ? readAt(input, 0, 4) : std::nullopt;
    if (! first)
        return readMetadataTags(source, metadata);
    if (std::memcmp(first->data(), "ID3", 3) == 0)
        return readId3Tags(source);
    if (std::memcmp(first->data(), "fLaC", 4) == 0)
        return readFlacTags(source);
    if (start && std::memcmp(start->data() + 4, "ftyp", 4) == 0)
        return readMp4Tags(source);
    return readMetadataTags(source, metadata);
}
} // namespace

// A path that is not a regular file gives empty tags and leaves readFailure untouched.
SongTags readSourceTags(const juce::File& file, const juce::StringPairArray& metadata, juce::String* readFailure)
{
    if (! platform::isRegularFile(file))
        return {};
    const TagFile source { file };
    auto tags = readTagsOf(source, metadata);
    // Every stream opened on `source` records into this one failure, so an error in any of them is
    // seen here, even after another format was chosen.
    if (const auto reason = source.failure->reason(); reason.isNotEmpty())
    {
        if (readFailure != nullptr)
            *readFailure = reason;
        return {}; // what was read before may be only part of a tag
    }
    return tags;
}
} // namespace wendloft
