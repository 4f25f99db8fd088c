/*
 * Writes a song's tags into audio files in four forms: an ID3v2.3 tag at the front, a rebuilt MP4
 * moov box with a new udta, FLAC metadata blocks, and a RIFF LIST INFO chunk appended to a WAV.
 * The ID3, MP4 and FLAC writers each build a complete new file beside the old one through a
 * temporary sibling, then replace the original with it, so a failure leaves the original
 * untouched. The WAV writer instead appends in place and patches the RIFF size afterwards. Every
 * writer returns an empty string on success and a message otherwise, and skips tags that are
 * empty. One table of text keys feeds both the RIFF INFO values and the Vorbis comment values.
 */
#include "io/Tags.h"

#include "platform/NewFile.h"

#include <functional>
#include <memory>

namespace wendloft
{
namespace
{
// Written as the tool tag in ID3 (TSSE) and MP4, and as the vendor string of the FLAC Vorbis
// comment block.
const char* const encodingTool = "Wendloft by Pellinforth";
// Bytes moved per read when copying audio. It is also the buffer size of the stream that appends
// RIFF INFO.
constexpr juce::int64 copyChunk = 16384;
// An ID3 size is stored as four bytes of seven bits each, so the largest tag body is 268435455
// bytes.
constexpr juce::int64 id3MaxTagSize = (juce::int64 { 1 } << 28) - 1;  // 28-bit syncsafe size
// Zero bytes written after the frames and counted in the tag size.
constexpr int id3Padding = 1024;
// A FLAC metadata block header holds a 24-bit length, so a block body can be at most 16777215
// bytes.
constexpr juce::int64 flacMaxBlock = (juce::int64 { 1 } << 24) - 1;  // 24-bit block length
// A moov box is read whole into memory; one larger than 1 GiB is refused before any allocation.
constexpr juce::int64 mp4MaxMoov = juce::int64 { 1 } << 30;

const juce::String cannotOpen = "The tags could not be written: the file could not be opened.";
const juce::String tagsDiskFull = "The tags could not be written - is the disk full?";
const juce::String tagsFileUnreadable = "The tags could not be written: the file could not be read.";

// Song.mp3 gives Song<suffix>.mp3; a name without extension just gets the suffix.
juce::File siblingWithSuffix(const juce::File& file, const char* suffix)
{
    return file.getSiblingFile(file.getFileNameWithoutExtension() + suffix + file.getFileExtension());
}

// Copies exactly `count` bytes from the input's current position; false when fewer came
// or the output refused any.
bool copyBytes(juce::InputStream& input, juce::OutputStream& output, juce::int64 count)
{
    // One buffer of copyChunk bytes is reused for the whole copy.
    juce::HeapBlock<char> buffer(copyChunk);
    while (count > 0)
    {
        // The min keeps each request at or below 16384, so the cast to int cannot overflow.
        const auto wanted = static_cast<int>(std::min(count, copyChunk));
        const int got = input.read(buffer.get(), wanted);
        // A read of zero or less means the input ended early or failed; without this check the
        // loop would spin forever on a short file.
        if (got <= 0 || ! output.write(buffer.get(), static_cast<size_t>(got)))
            return false;
        count -= got;
    }
    return true;
}

void writeBigEndian32(juce::OutputStream& out, juce::uint32 value)
{
    // The cast keeps the bit pattern, so values above 2^31 are still written as the right four
    // bytes.
    out.writeIntBigEndian(static_cast<int>(value));
}

void storeBigEndian32(unsigned char* p, juce::uint32 value)
{
    // Patches a value into a buffer already in memory; used for moov sizes and chunk offsets.
    p[0] = static_cast<unsigned char>(value >> 24);
    p[1] = static_cast<unsigned char>(value >> 16);
    p[2] = static_cast<unsigned char>(value >> 8);
    p[3] = static_cast<unsigned char>(value);
}

juce::uint32 fourCC(const char* text)
{
    // Box types read from a file with bigEndianInt compare equal to fourCC of the same four
    // characters.
    return juce::ByteOrder::bigEndianInt(text);
}

// The safe rewrite of the ID3 and MP4 writers: the new file is made whole beside the old
// one, synced, and then renamed over it.
juce::String rewrite(const juce::File& file, const std::function<bool(juce::FileInputStream&, juce::OutputStream&)>& fill)
{
    // A temporary file left over from an earlier run is removed first; if it cannot be removed,
    // nothing is written.
    const auto temporary = siblingWithSuffix(file, ".wendloft-tags");
    if (temporary.exists() && ! temporary.deleteFile())
        return cannotOpen;
    auto input = std::make_unique<juce::FileInputStream>(file);
    auto outcome = std::make_shared<platform::NewFileOutcome>();
    auto output = std::make_unique<platform::NewFileStream>(temporary, outcome);
    if (! input->openedOk() || ! output->openedOk())
        return cannotOpen;
    // fill writes the whole new file and returns false if any read or write failed.
    const bool filled = fill(*input, *output);
    // The output is closed and destroyed, and the input released, before the rename, so neither
    // file is held open while it is replaced.
    const bool closed = output->close();
    output.reset();
    input.reset();
    if (! filled || ! closed)
    {
        // On failure only the temporary file is removed; the original has not been touched yet.
        temporary.deleteFile();
        return tagsDiskFull;
    }
    // A non-zero result means the replace failed; the original stays as it was.
    if (platform::replaceFile(temporary, file) != 0)
    {
        temporary.deleteFile();
        return "The tags could not be put in place - is the file open in another program?";
    }
    return {};
}

//==============================================================================
// Text for ID3 frames.

// Decodes UTF-8; a malformed, overlong or surrogate sequence becomes U+FFFD.
std::vector<juce::uint32> codePoints(const juce::String& text)
{
    std::vector<juce::uint32> points;
    const auto* p = reinterpret_cast<const unsigned char*>(text.toRawUTF8());
    const size_t length = text.getNumBytesAsUTF8();
    for (size_t i = 0; i < length;)
    {
        const unsigned char lead = p[i];
        // extra is the number of continuation bytes the lead byte announces, or -1 for a stray
        // continuation byte or a lead of 0xF8 or above. For example, 0xE2 matches 1110xxxx, so
        // extra is 2.
        int extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : -1;
        // cp starts with the lead byte's payload bits. When extra is -1 it takes the last branch,
        // but the sequence is already marked invalid.
        juce::uint32 cp = extra == 0 ? lead : extra == 1 ? (lead & 0x1Fu) : extra == 2 ? (lead & 0x0Fu) : (lead & 0x07u);
        // Every announced continuation byte must lie within the text.
        bool valid = extra >= 0 && i + static_cast<size_t>(extra) < length;
        for (int k = 1; valid && k <= extra; ++k)
        {
            const unsigned char next = p[i + static_cast<size_t>(k)];
            // Each continuation byte must have the form 10xxxxxx; the loop stops at the first one
            // that does not.
            valid = (next & 0xC0) == 0x80;
            cp = (cp << 6) | (next & 0x3Fu);
        }
        // smallest holds the lowest code point each length may encode, which rejects overlong
        // forms: C0 80 decodes to 0, which is below 0x80, so it becomes U+FFFD. The index is
        // reached only while valid is still true, so extra is never -1 there.
        static constexpr juce::uint32 smallest[] = { 0, 0x80, 0x800, 0x10000 };
        valid = valid && cp >= smallest[extra] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
        points.push_back(valid ? cp : 0xFFFDu);
        // After an invalid sequence only one byte is consumed, so the next bytes are decoded
        // afresh. For example, E2 41 gives U+FFFD and then 'A'.
        i += valid ? static_cast<size_t>(extra) + 1 : 1;
    }
    return points;
}

void writeUnit(juce::MemoryOutputStream& out, juce::uint32 unit)
{
    // The low byte is written first, as UTF-16LE needs.
    out.writeByte(static_cast<char>(unit & 0xFF));
    out.writeByte(static_cast<char>(unit >> 8));
}

// FF FE, then the text as UTF-16 little-endian, no terminator.
void utf16(juce::MemoryOutputStream& out, const juce::String& text)
{
    // FF FE is the byte order mark for little-endian text.
    out.writeByte(static_cast<char>(0xFF));
    out.writeByte(static_cast<char>(0xFE));
    for (const auto cp : codePoints(text))
    {
        if (cp > 0xFFFF)
        {
            // The high surrogate is 0xD800 + ((cp - 0x10000) >> 10), which equals (cp >> 10) +
            // 0xD7C0. For U+1F600, cp >> 10 is 0x7D, giving 0xD83D; the low unit is 0xDC00 |
            // 0x200, which is 0xDE00.
            writeUnit(out, (cp >> 10) + 0xD7C0);
            writeUnit(out, 0xDC00 | (cp & 0x3FF));
        }
        else
            writeUnit(out, cp);
    }
}

// The ID3v2.3 frame header is the 4-byte id, then the content size as a plain big-endian integer
// (not syncsafe, and excluding these 10 bytes), then two zero flag bytes.
void id3Frame(juce::MemoryOutputStream& tag, const char* id, const juce::MemoryOutputStream& content)
{
    tag.write(id, 4);
    writeBigEndian32(tag, static_cast<juce::uint32>(content.getDataSize()));
    tag.writeShort(0);
    tag.write(content.getData(), content.getDataSize());
}

void textFrame(juce::MemoryOutputStream& tag, const char* id, const juce::String& text)
{
    // An empty text writes no frame at all; this is how a year that id3Year rejects drops the TYER
    // frame.
    if (text.isEmpty())
        return;
    juce::MemoryOutputStream content(256);
    // Encoding byte 1 means UTF-16 with a byte order mark.
    content.writeByte(1);
    utf16(content, text);
    id3Frame(tag, id, content);
}

// ID3v2.3 keeps a year of four digits; a date such as 2004-05-01 gives its year, and
// anything that does not begin with a four-digit year is left out.
juce::String id3Year(const juce::String& year)
{
    const auto text = year.trim();
    // The lambda checks bounds, so short texts simply fail the digit test.
    const auto isDigit = [&](int i) { return i < text.length() && juce::CharacterFunctions::isDigit(text[i]); };
    // "2004-05-01" passes: characters 0 to 3 are digits and character 4 is '-'. "20045" fails
    // because a fifth digit follows, and "204" fails because it is too short.
    if (! (isDigit(0) && isDigit(1) && isDigit(2) && isDigit(3)) || isDigit(4))
        return {};
    return text.substring(0, 4);
}

juce::MemoryBlock id3Frames(const SongTags& tags, bool withCover)
{
    juce::MemoryOutputStream frames(256);
    textFrame(frames, "TIT2", tags.title);
    textFrame(frames, "TPE1", tags.artist);
    textFrame(frames, "TALB", tags.album);
    textFrame(frames, "TPE2", tags.albumArtist);
    textFrame(frames, "TYER", id3Year(tags.year));
    textFrame(frames, "TCON", tags.genre);
    // Track 3 of 12 gives "3/12"; a track total of 0 gives just "3".
    if (tags.track > 0)
        textFrame(frames, "TRCK", juce::String(tags.track) + (tags.trackTotal > 0 ? "/" + juce::String(tags.trackTotal) : ""));
    textFrame(frames, "TSSE", encodingTool);
    if (tags.comment.isNotEmpty())
    {
        juce::MemoryOutputStream content(256);
        // The COMM frame holds encoding 1, the language "eng", an empty description (only its byte
        // order mark) ended by a two-byte NUL, and then the comment text.
        content.writeByte(1);
        content.write("eng", 3);
        utf16(content, {});
        content.writeShort(0);
        utf16(content, tags.comment);
        id3Frame(frames, "COMM", content);
    }
    const auto mime = pictureMimeType(tags.cover);
    // Only JPEG and PNG are recognised; any other cover is left out without a message.
    if (withCover && mime.isNotEmpty())
    {
        juce::MemoryOutputStream content(256);
        // The MIME type uses encoding 0 and ends in a NUL. Picture type 3 (front cover) follows,
        // then an empty description made of a single NUL, then the image bytes.
        content.writeByte(0);
        content.write(mime.toRawUTF8(), mime.getNumBytesAsUTF8());
        content.writeByte(0);
        content.writeByte(3);
        content.writeByte(0);
        content << tags.cover;
        id3Frame(frames, "APIC", content);
    }
    return frames.getMemoryBlock();
}

juce::int64 existingId3Length(const juce::File& file)
{
    juce::FileInputStream input(file);
    unsigned char header[10] = {};
    // Returns 0 when the file is unreadable or has no ID3 tag, so the whole file is kept after the
    // new tag.
    if (! input.openedOk() || input.read(header, 10) != 10 || std::memcmp(header, "ID3", 3) != 0)
        return 0;
    // The syncsafe size joins four 7-bit groups. Bytes 00 00 08 00 give 8 << 7, which is 1024.
    const juce::int64 size = (juce::int64(header[6] & 0x7F) << 21) | (juce::int64(header[7] & 0x7F) << 14)
                             | (juce::int64(header[8] & 0x7F) << 7) | juce::int64(header[9] & 0x7F);
    // The total counts the 10-byte header, the body, and a 10-byte footer when flag bit 0x10 is
    // set. The 1024 above gives 1034.
    return 10 + size + ((header[5] & 0x10) != 0 ? 10 : 0);
}

//==============================================================================
// MP4 boxes.

struct Box
{
    // The box type, compared against fourCC values.
    juce::uint32 type = 0;
    // Where the box starts, header included.
    juce::int64 offset = 0;
    // The whole box including its header.
    juce::int64 size = 0;
    // 8 bytes, or 16 when a 64-bit size follows the type.
    int header = 8;
};

std::vector<Box> memoryBoxes(const unsigned char* data, juce::int64 start, juce::int64 end)
{
    std::vector<Box> boxes;
    // Walks sibling boxes in [start, end) and stops at the first one that does not fit. A size of
    // 0 is below the header length, so it also stops the walk.
    while (start + 8 <= end)
    {
        juce::int64 size = juce::ByteOrder::bigEndianInt(data + start);
        int header = 8;
        if (size == 1 && start + 16 <= end)
        {
            // The 64-bit size is capped at end, so the cast to a signed value cannot turn
            // negative.
            size = static_cast<juce::int64>(
                std::min<juce::uint64>(juce::ByteOrder::bigEndianInt64(data + start + 8), juce::uint64(end)));
            header = 16;
        }
        if (size < header || start + size > end)
            break;
        boxes.push_back({ juce::ByteOrder::bigEndianInt(data + start + 4), start, size, header });
        start += size;
    }
    return boxes;
}

// Adds delta to every entry of the stco (32-bit) and co64 (64-bit) chunk offset tables, descending
// through trak, mdia, minf and stbl. A false result means a malformed table or a 32-bit overflow;
// entries may already have been changed, and the caller then discards the buffer.
bool shiftChunkOffsets(unsigned char* data, juce::int64 start, juce::int64 end, juce::int64 delta)
{
    for (const auto& box : memoryBoxes(data, start, end))
    {
        const juce::int64 payload = box.offset + box.header;
        const juce::int64 boxEnd = box.offset + box.size;
        if (box.type == fourCC("stco") || box.type == fourCC("co64"))
        {
            const int entrySize = box.type == fourCC("stco") ? 4 : 8;
            // A full box has 4 bytes of version and flags, then the 4-byte entry count, before its
            // entries.
            if (payload + 8 > boxEnd)
                return false;
            const juce::int64 count = juce::ByteOrder::bigEndianInt(data + payload + 4);
            // The count is at most 2^32 - 1, so count times 8 still fits in int64.
            if (payload + 8 + count * entrySize > boxEnd)
                return false;
            for (juce::int64 i = 0; i < count; ++i)
            {
                unsigned char* entry = data + payload + 8 + i * entrySize;
                if (entrySize == 8)
                {
                    // 64-bit entries are added with unsigned wrap-around and no range check.
                    const juce::uint64 moved = juce::ByteOrder::bigEndianInt64(entry) + static_cast<juce::uint64>(delta);
                    storeBigEndian32(entry, static_cast<juce::uint32>(moved >> 32));
                    storeBigEndian32(entry + 4, static_cast<juce::uint32>(moved));
                    continue;
                }
                const juce::int64 moved = juce::int64(juce::ByteOrder::bigEndianInt(entry)) + delta;
                // A 32-bit entry pushed outside 0..2^32-1 fails the whole shift; an offset of
                // 4294967000 moved by 1000 does.
                if (moved < 0 || moved > 0xFFFFFFFFLL)
                    return false;
                storeBigEndian32(entry, static_cast<juce::uint32>(moved));
            }
        }
        else if (box.type == fourCC("trak") || box.type == fourCC("mdia") || box.type == fourCC("minf")
                 || box.type == fourCC("stbl"))
        {
            if (! shiftChunkOffsets(data, payload, boxEnd, delta))
                return false;
        }
    }
    return true;
}

void item(juce::MemoryOutputStream& out, const char* key, int type, const void* value, size_t length)
{
    // The item box is 24 + length bytes: its 8-byte header, then a data box of 16 + length bytes
    // holding the type code, a zero locale and the value.
    writeBigEndian32(out, static_cast<juce::uint32>(24 + length));
    out.write(key, 4);
    writeBigEndian32(out, static_cast<juce::uint32>(16 + length));
    out.write("data", 4);
    writeBigEndian32(out, static_cast<juce::uint32>(type));
    writeBigEndian32(out, 0);
    out.write(value, length);
}

void textItem(juce::MemoryOutputStream& out, const char* key, const juce::String& text)
{
    if (text.isNotEmpty())
        item(out, key, 1, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

juce::MemoryBlock mp4Udta(const SongTags& tags)
{
    juce::MemoryOutputStream items(256);
    textItem(items, "\xA9nam", tags.title);
    textItem(items, "\xA9" "ART", tags.artist);
    textItem(items, "\xA9" "alb", tags.album);
    textItem(items, "aART", tags.albumArtist);
    textItem(items, "\xA9" "day", tags.year);
    textItem(items, "\xA9gen", tags.genre);
    textItem(items, "\xA9" "cmt", tags.comment);
    textItem(items, "\xA9too", encodingTool);
    if (tags.track > 0)
    {
        // The trkn value is two zero bytes, the track as a 16-bit big-endian number, the total in
        // the same form, and two zero bytes. Track 3 of 12 gives 00 00 00 03 00 0C 00 00; numbers
        // above 65535 keep only their low 16 bits.
        const unsigned char value[8] = { 0, 0, static_cast<unsigned char>(tags.track >> 8), static_cast<unsigned char>(tags.track),
                                         static_cast<unsigned char>(tags.trackTotal >> 8),
                                         static_cast<unsigned char>(tags.trackTotal), 0, 0 };
        item(items, "trkn", 0, value, sizeof(value));
    }
    const auto mime = pictureMimeType(tags.cover);
    if (mime.isNotEmpty())
        item(items, "covr", mime == "image/jpeg" ? 13 : 14, tags.cover.getData(), tags.cover.getSize());

    const auto ilstSize = static_cast<juce::uint32>(8 + items.getDataSize());
    // meta consists of its 8-byte header, 4 bytes of version and flags, the 33-byte hdlr box and
    // ilst. With 100 bytes of items, ilst is 108, meta is 153 and udta is 161.
    const auto metaSize = 8 + 4 + 33 + ilstSize;
    juce::MemoryOutputStream udta(256);
    writeBigEndian32(udta, 8 + metaSize);
    udta.write("udta", 4);
    writeBigEndian32(udta, metaSize);
    udta.write("meta", 4);
    writeBigEndian32(udta, 0);
    // The hdlr box is 33 bytes: the size and type, version and flags, a zero field, the 8 handler
    // bytes, then 9 zero bytes.
    writeBigEndian32(udta, 33);
    udta.write("hdlr", 4);
    writeBigEndian32(udta, 0);
    writeBigEndian32(udta, 0);
    udta.write("mdirappl", 8);
    udta.writeRepeatedByte(0, 9);
    writeBigEndian32(udta, ilstSize);
    udta.write("ilst", 4);
    udta << items.getMemoryBlock();
    return udta.getMemoryBlock();
}

// The top-level boxes of a file; boxes after a malformed one are not seen.
std::vector<Box> topLevelBoxes(juce::FileInputStream& input)
{
    std::vector<Box> boxes;
    const juce::int64 length = input.getTotalLength();
    juce::int64 at = 0;
    // Reads each box header straight from the file and jumps over the body.
    while (length > 7 && at + 8 <= length)
    {
        unsigned char header[16];
        if (! input.setPosition(at) || input.read(header, 8) != 8)
            break;
        juce::int64 size = juce::ByteOrder::bigEndianInt(header);
        int headerLength = 8;
        if (size == 1)
        {
            if (input.read(header + 8, 8) != 8)
                break;
            size = static_cast<juce::int64>(
                std::min<juce::uint64>(juce::ByteOrder::bigEndianInt64(header + 8), juce::uint64(length) + 1));
            headerLength = 16;
        }
        else if (size == 0)
            size = length - at;
        if (size < headerLength || at + size > length)
            break;
        boxes.push_back({ juce::ByteOrder::bigEndianInt(header + 4), at, size, headerLength });
        at += size;
    }
    return boxes;
}

//==============================================================================
// FLAC blocks.

void writeLittleEndian32(juce::MemoryOutputStream& out, juce::uint32 value)
{
    // JUCE's writeInt writes little-endian, as the Vorbis comment lengths require.
    out.writeInt(static_cast<int>(value));
}

juce::MemoryBlock vorbisCommentBlock(const SongTags& tags)
{
    juce::StringArray comments;
    const auto add = [&](const char* name, const juce::String& value) {
        if (value.isNotEmpty())
            comments.add(juce::String(name) + "=" + value);
    };
    add("TITLE", tags.title);
    add("ARTIST", tags.artist);
    add("ALBUM", tags.album);
    add("ALBUMARTIST", tags.albumArtist);
    add("DATE", tags.year);
    add("GENRE", tags.genre);
    add("COMMENT", tags.comment);
    if (tags.track > 0)
        add("TRACKNUMBER", juce::String(tags.track));
    // TRACKTOTAL is written even when there is no track number.
    if (tags.trackTotal > 0)
        add("TRACKTOTAL", juce::String(tags.trackTotal));

    juce::MemoryOutputStream out(256);
    const juce::String vendor(encodingTool);
    writeLittleEndian32(out, static_cast<juce::uint32>(vendor.getNumBytesAsUTF8()));
    out.write(vendor.toRawUTF8(), vendor.getNumBytesAsUTF8());
    writeLittleEndian32(out, static_cast<juce::uint32>(comments.size()));
    for (const auto& comment : comments)
    {
        writeLittleEndian32(out, static_cast<juce::uint32>(comment.getNumBytesAsUTF8()));
        out.write(comment.toRawUTF8(), comment.getNumBytesAsUTF8());
    }
    return out.getMemoryBlock();
}

juce::MemoryBlock pictureBlock(const juce::MemoryBlock& cover, const juce::String& mime)
{
    juce::MemoryOutputStream out(256);
    // The block holds picture type 3, the MIME length and MIME text, then five zero fields
    // (description length, width, height, depth and colour count), then the data length and the
    // image bytes.
    writeBigEndian32(out, 3);
    writeBigEndian32(out, static_cast<juce::uint32>(mime.length()));
    out.write(mime.toRawUTF8(), mime.getNumBytesAsUTF8());
    for (int i = 0; i < 5; ++i)
        writeBigEndian32(out, 0);
    writeBigEndian32(out, static_cast<juce::uint32>(cover.getSize()));
    out << cover;
    return out.getMemoryBlock();
}

// The texts written as RIFF INFO chunks and as Vorbis comments, with the key each takes in
// either (Vorbis keys as JUCE's Ogg Vorbis writer turns them into comments). The rows stand in
// the order the INFO chunks are written.
struct TextTagKey
{
    const char* riffInfo;
    const char* vorbisComment;
    juce::String (*valueOf)(const SongTags&);
};

// Album artist has no row here, so it appears neither in RIFF INFO nor in these Vorbis comments.
// ITRK yields text only for a positive track number.
const TextTagKey textTagKeys[] = {
    { "INAM", "id3title", [](const SongTags& t) { return t.title; } },
    { "IART", "id3artist", [](const SongTags& t) { return t.artist; } },
    { "IPRD", "id3album", [](const SongTags& t) { return t.album; } },
    { "ICRD", "id3date", [](const SongTags& t) { return t.year; } },
    { "ICMT", "id3comment", [](const SongTags& t) { return t.comment; } },
    { "IGNR", "id3genre", [](const SongTags& t) { return t.genre; } },
    { "ITRK", "id3trackNumber",
      [](const SongTags& t) { return t.track > 0 ? juce::String(t.track) : juce::String(); } },
};

// The tags' non-empty texts under one column's keys.
TagValues textTagsFor(const SongTags& tags, const char* TextTagKey::*column)
{
    TagValues values;
    // column picks which key each row supplies. A title "Song" with track 0 gives just {INAM:
    // "Song"} for the RIFF column.
    for (const auto& key : textTagKeys)
        if (auto value = key.valueOf(tags); value.isNotEmpty())
            values[key.*column] = std::move(value);
    return values;
}

struct FlacOut
{
    // The FLAC metadata block type: 0 is STREAMINFO, 4 is a Vorbis comment and 6 is a picture.
    int type = 0;
    juce::MemoryBlock data;
};

bool writeFlacStream(juce::OutputStream& out, const std::vector<FlacOut>& blocks, juce::InputStream& input,
                     juce::int64 audioStart)
{
    // Each block gets a 4-byte header: the last-block bit (0x80) is set only on the final block,
    // the type sits in the low 7 bits, and a 24-bit big-endian length follows. The callers keep
    // each length within 24 bits.
    bool ok = out.write("fLaC", 4);
    for (size_t i = 0; i < blocks.size() && ok; ++i)
    {
        const auto& block = blocks[i];
        const auto length = static_cast<juce::uint32>(block.data.getSize());
        const unsigned char header[4] = { static_cast<unsigned char>((i + 1 == blocks.size() ? 0x80 : 0) | block.type),
                                          static_cast<unsigned char>(length >> 16), static_cast<unsigned char>(length >> 8),
                                          static_cast<unsigned char>(length) };
        ok = out.write(header, 4) && out.write(block.data.getData(), block.data.getSize());
    }
    // The audio is copied from audioStart to the end of the input, and only if every header and
    // block was written.
    return ok && input.setPosition(audioStart) && copyBytes(input, out, input.getTotalLength() - audioStart);
}
} // namespace

//==============================================================================
bool SongTags::isEmpty() const
{
    // trackTotal is not checked, so tags holding only a track total count as empty.
    return title.isEmpty() && artist.isEmpty() && album.isEmpty() && albumArtist.isEmpty() && year.isEmpty()
           && genre.isEmpty() && comment.isEmpty() && track == 0 && cover.isEmpty();
}

juce::String pictureMimeType(const juce::MemoryBlock& picture)
{
    const auto* bytes = static_cast<const unsigned char*>(picture.getData());
    const size_t size = picture.getSize();
    // Fewer than 4 bytes can match neither signature; an empty result makes every writer leave the
    // cover out.
    if (size < 4)
        return {};
    if (bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
        return "image/jpeg";
    if (size >= 9 && bytes[0] == 0x89 && bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G')
        return "image/png";
    return {};
}

TagValues riffInfoFor(const SongTags& tags)
{
    return textTagsFor(tags, &TextTagKey::riffInfo);
}

TagValues vorbisCommentsFor(const SongTags& tags)
{
    return textTagsFor(tags, &TextTagKey::vorbisComment);
}

juce::String writeId3(const juce::File& file, const SongTags& tags)
{
    // Empty tags leave the file untouched and report success; otherwise the tool frame alone would
    // cause a rewrite.
    if (tags.isEmpty())
        return {};
    auto frames = id3Frames(tags, true);
    // When the frames and padding exceed the 28-bit size, the frames are rebuilt without the
    // cover.
    if (static_cast<juce::int64>(frames.getSize()) + id3Padding > id3MaxTagSize)
    {
        // A cover this large cannot be described by the tag's 28-bit size: it is left out.
        juce::Logger::writeToLog("Wendloft: the cover is too big for an ID3 tag and was left out.");
        frames = id3Frames(tags, false);
    }
    // The size counts the frames and padding but not the 10-byte header.
    const auto size = static_cast<juce::uint32>(frames.getSize() + id3Padding);
    juce::MemoryOutputStream tag(256);
    tag.write("ID3", 3);
    // Version 3.0 with no flags.
    tag.writeByte(3);
    tag.writeByte(0);
    tag.writeByte(0);
    // Syncsafe size: 7 bits per byte with the top bit clear. A size of 2024 is written as 00 00 0F
    // 68.
    for (int shift : { 21, 14, 7, 0 })
        tag.writeByte(static_cast<char>((size >> shift) & 0x7F));
    tag << frames;
    tag.writeRepeatedByte(0, id3Padding);

    // The old tag's length is measured before the rewrite, so exactly that many leading bytes are
    // replaced.
    const juce::int64 old = existingId3Length(file);
    return rewrite(file, [&](juce::FileInputStream& input, juce::OutputStream& output) {
        // The min keeps the copy count at zero or above when a header claims more than the file
        // holds.
        const juce::int64 skip = std::min(old, input.getTotalLength());
        return output.write(tag.getData(), tag.getDataSize()) && input.setPosition(skip)
               && copyBytes(input, output, input.getTotalLength() - skip);
    });
}

juce::String writeMp4Tags(const juce::File& file, const SongTags& tags)
{
    if (tags.isEmpty())
        return {};
    juce::FileInputStream input(file);
    if (! input.openedOk())
        return cannotOpen;
    const auto boxes = topLevelBoxes(input);
    const auto moov = std::find_if(boxes.begin(), boxes.end(), [](const Box& b) { return b.type == fourCC("moov"); });
    if (moov == boxes.end())
        return "The tags could not be written: the .m4a has no moov box.";
    // Offsets need shifting only when an mdat lies after moov, because a change in moov's size
    // moves it; an mdat before moov stays where it was.
    const bool shift = std::any_of(boxes.begin(), boxes.end(),
                                   [&](const Box& b) { return b.type == fourCC("mdat") && b.offset > moov->offset; });
    if (moov->size > mp4MaxMoov)
        return tagsFileUnreadable;
    juce::MemoryBlock old(static_cast<size_t>(moov->size));
    // The cast to int is safe because moov was limited to 1 GiB just above.
    if (! input.setPosition(moov->offset) || input.read(old.getData(), static_cast<int>(moov->size)) != moov->size)
        return tagsFileUnreadable;
    const auto* oldData = static_cast<const unsigned char*>(old.getData());

    // Children are found inside the in-memory copy, starting after moov's header; their offsets
    // are positions in that buffer.
    const auto children = memoryBoxes(oldData, moov->header, moov->size);
    juce::int64 tiled = 0;
    for (const auto& child : children)
        tiled += child.size;
    // The children must cover moov's body exactly; any other layout leaves the file unchanged.
    if (tiled != moov->size - moov->header)
        return "The tags could not be written: the .m4a is laid out in a way Wendloft does not know (it is left as it was).";

    juce::MemoryOutputStream body(256);
    // Every child except udta is kept in order, and the new udta goes last; anything else an old
    // udta held is dropped with it.
    for (const auto& child : children)
        if (child.type != fourCC("udta"))
            body.write(oldData + child.offset, static_cast<size_t>(child.size));
    body << mp4Udta(tags);
    const juce::int64 newSize = 8 + static_cast<juce::int64>(body.getDataSize());
    // The new moov uses a 32-bit size header, so it must fit in 32 bits.
    if (newSize > 0xFFFFFFFFLL)
        return "The tags could not be written: the cover is too big for an .m4a.";
    juce::MemoryBlock moovBox(static_cast<size_t>(newSize));
    auto* newData = static_cast<unsigned char*>(moovBox.getData());
    storeBigEndian32(newData, static_cast<juce::uint32>(newSize));
    std::memcpy(newData + 4, "moov", 4);
    std::memcpy(newData + 8, body.getData(), body.getDataSize());
    // delta is the change in moov's size: a moov growing from 5000 to 5600 bytes adds 600 to each
    // chunk offset. Children start at 8 in the new buffer.
    if (shift && ! shiftChunkOffsets(newData, 8, newSize, newSize - moov->size))
        return "The tags could not be written: the .m4a's chunk table could not be moved.";

    const juce::int64 moovStart = moov->offset;
    const juce::int64 moovEnd = moov->offset + moov->size;
    return rewrite(file, [&](juce::FileInputStream& in, juce::OutputStream& out) {
        // Writes the bytes before moov, the new moov, then everything after the old one.
        return in.setPosition(0) && copyBytes(in, out, moovStart) && out.write(moovBox.getData(), moovBox.getSize())
               && in.setPosition(moovEnd) && copyBytes(in, out, in.getTotalLength() - moovEnd);
    });
}

std::vector<FlacBlock> flacBlocks(juce::InputStream& input, juce::int64& audioStart)
{
    // audioStart stays 0 unless a complete block chain is found.
    audioStart = 0;
    std::vector<FlacBlock> blocks;
    char magic[4] = {};
    // Only the "fLaC" marker at the very start is accepted, so a FLAC behind an ID3 tag yields no
    // blocks.
    if (! input.setPosition(0) || input.read(magic, 4) != 4 || std::memcmp(magic, "fLaC", 4) != 0)
        return {};
    const juce::int64 length = input.getTotalLength();
    juce::int64 at = 4;
    while (blocks.size() < 4096)
    {
        unsigned char header[4];
        if (! input.setPosition(at) || input.read(header, 4) != 4)
            return {};
        // The block length is a 24-bit big-endian number.
        const int blockLength = (header[1] << 16) | (header[2] << 8) | header[3];
        const juce::int64 end = at + 4 + blockLength;
        if (end > length)
            return {};
        // Each entry records its type, the offset of its body, and its length.
        blocks.push_back({ header[0] & 0x7F, at + 4, blockLength });
        // The last-block flag ends the chain; the audio frames begin right after this block.
        if ((header[0] & 0x80) != 0)
        {
            audioStart = end;
            return blocks;
        }
        at = end;
    }
    // More than 4096 blocks without a last-block flag is treated as unreadable.
    return {};
}

juce::String writeFlacTags(const juce::File& file, const SongTags& tags)
{
    if (tags.isEmpty())
        return {};
    const auto temporary = siblingWithSuffix(file, ".wendloft-tags");
    if (temporary.exists() && ! temporary.deleteFile())
        return "The tags could not be written: a file could not be made beside it.";
    auto input = std::make_unique<juce::FileInputStream>(file);
    if (! input->openedOk())
        return cannotOpen;
    juce::int64 audioStart = 0;
    const auto blocks = flacBlocks(*input, audioStart);
    // The first block must be STREAMINFO (type 0).
    if (blocks.empty() || blocks.front().type != 0)
        return "The tags could not be written: the FLAC's header could not be read.";

    std::vector<FlacOut> out;
    for (const auto& block : blocks)
    {
        // Padding, old Vorbis comments and old pictures are dropped; every other block is kept in
        // its order.
        if (block.type == 1 || block.type == 4 || block.type == 6)
            continue;
        FlacOut kept { block.type, juce::MemoryBlock(static_cast<size_t>(block.length)) };
        // Kept blocks are read into memory now, before any output exists.
        if (! input->setPosition(block.offset) || input->read(kept.data.getData(), block.length) != block.length)
            return tagsFileUnreadable;
        out.push_back(std::move(kept));
    }
    auto comments = vorbisCommentBlock(tags);
    if (static_cast<juce::int64>(comments.getSize()) > flacMaxBlock)
        return "The tags could not be written: the tags are too long for a FLAC.";
    // The new comments, then the cover if any, follow the kept blocks, so the last-block flag
    // falls on one of them.
    out.push_back({ 4, std::move(comments) });
    const auto mime = pictureMimeType(tags.cover);
    if (mime.isNotEmpty())
    {
        auto picture = pictureBlock(tags.cover, mime);
        // An oversized cover is logged and dropped, while the text tags are still written.
        if (static_cast<juce::int64>(picture.getSize()) > flacMaxBlock)
            juce::Logger::writeToLog("Wendloft: the cover is too big for a FLAC and was left out.");
        else
            out.push_back({ 6, std::move(picture) });
    }

    auto outcome = std::make_shared<platform::NewFileOutcome>();
    auto output = std::make_unique<platform::NewFileStream>(temporary, outcome);
    if (! output->openedOk())
        return "The tags could not be written: a file could not be made beside it.";
    // The input is still open here because writeFlacStream copies the audio from it.
    const bool written = writeFlacStream(*output, out, *input, audioStart);
    const bool closed = output->close();
    output.reset();
    // Both streams are released before the replace, as in rewrite.
    input.reset();
    if (! written || ! closed)
    {
        temporary.deleteFile();
        return tagsDiskFull;
    }
    if (platform::replaceFile(temporary, file) != 0)
    {
        temporary.deleteFile();
        return "The tags could not be written: the file could not be replaced.";
    }
    return {};
}

// Unlike the other writers this one works in place: it appends a LIST INFO chunk at the file's end
// and then patches the RIFF size (for RF64, the 64-bit size in ds64).
juce::String appendRiffInfo(const juce::File& file, const TagValues& values)
{
    if (values.empty())
        return {};
    // Values are NUL-padded to an even size and the ids JUCE 7's reader knows come first:
    // that reader neither skips pad bytes nor the values of ids it does not know.
    juce::MemoryOutputStream info(256);
    info.write("INFO", 4);
    for (const auto& key : textTagKeys)
    {
        const char* id = key.riffInfo;
        const auto found = values.find(id);
        if (found == values.end() || found->second.isEmpty())
            continue;
        const auto length = found->second.getNumBytesAsUTF8();
        // The size adds room for a terminating NUL and rounds up to even: "Song" (4 bytes) takes
        // 6, and "Abc" (3 bytes) takes 4.
        const auto size = (length + 2) & ~size_t { 1 };
        info.write(id, 4);
        // The chunk size is written little-endian and counts the padding.
        info.writeInt(static_cast<int>(size));
        info.write(found->second.toRawUTF8(), length);
        info.writeRepeatedByte(0, size - length);
    }

    // 28 bytes cover the 12-byte RIFF header, the ds64 chunk header, and ds64's first 8-byte field
    // (the RIFF size) at offset 20.
    unsigned char header[28] = {};
    {
        juce::FileInputStream input(file);
        if (! input.openedOk() || input.read(header, sizeof(header)) != static_cast<int>(sizeof(header)))
            return cannotOpen;
    }
    // RF64 is recognised only when a ds64 chunk follows directly at offset 12.
    const bool rf64 = std::memcmp(header, "RF64", 4) == 0 && std::memcmp(header + 12, "ds64", 4) == 0;
    if ((! rf64 && std::memcmp(header, "RIFF", 4) != 0) || std::memcmp(header + 8, "WAVE", 4) != 0)
        return tagsFileUnreadable;

    // JUCE's FileOutputStream opens an existing file positioned at its end, so end starts as the
    // file's size.
    juce::FileOutputStream output(file, copyChunk);
    if (! output.openedOk())
        return cannotOpen;
    juce::int64 end = output.getPosition();
    // An odd-sized file gets a pad byte so the LIST chunk starts on an even offset.
    if ((end & 1) != 0)
    {
        output.writeByte(0);
        ++end;
    }
    // The size covers everything after the RIFF id and size field: for a 1000-byte file and 40
    // bytes of INFO, 1000 + 8 + 40 - 8 = 1040.
    const juce::int64 riffSize = end + 8 + static_cast<juce::int64>(info.getDataSize()) - 8;
    if (! rf64 && riffSize > 0xFFFFFFFFLL)
        return "The tags could not be written: the file is too large for them.";
    output.write("LIST", 4);
    output.writeInt(static_cast<int>(info.getDataSize()));
    output << info.getMemoryBlock();
    // RF64 keeps its size in ds64 at offset 20; a plain RIFF keeps its 32-bit size at offset 4.
    const bool sized = rf64 ? output.setPosition(20) && output.writeInt64(riffSize)
                            : output.setPosition(4) && output.writeInt(static_cast<int>(static_cast<juce::uint32>(riffSize)));
    output.flush();
    // Success is reported only after the flush, a clean stream status and a sync of the file.
    if (! sized || output.getStatus().failed() || platform::syncFile(file) != 0)
        return tagsDiskFull;
    return {};
}
} // namespace wendloft
