/*
 * Turns a Skin into colour-file JSON and back, reads and writes such files, and decodes the PNG
 * face picture that sits beside one. skinToJson writes the name, blurb, face word, wood-cheeks
 * flag, the stripes and the colour table that colourFields describes. skinFromJson starts from a
 * copy of getSkin(0) and overwrites it, so a missing or malformed value keeps that skin's value. A
 * file is read under a byte cap, its surrogate escapes are joined, and the text is parsed under a
 * nesting cap. A picture's PNG header is checked before the picture is decoded.
 */
#include "ui/look/ColourFiles.h"

#include "model/AppDataFolder.h"
#include "model/JsonFromOutside.h"
#include "platform/RegularFile.h"
#include "platform/ResourcesFolder.h"
#include "ui/look/SkinColourFields.h"
#include "ui/look/SkinList.h"

namespace wendloft::ui
{
namespace
{
// Each word's position in this array is the face number it stands for, both when writing and when
// reading.
constexpr std::array<const char*, 5> faceWords{ "brushed", "champagne", "matte", "hammered", "glass" };

const char* const aboutText = "A Wendloft skin. Colours are #RRGGBB or #AARRGGBB. face: brushed, champagne, "
                              "matte, hammered or glass. A picture named like this file with .png is "
                              "stretched over the face.";

juce::String colourText(juce::Colour colour)
{
    // toDisplayString(true) includes the alpha, so every colour is written as eight digits: opaque
    // red becomes "#FFFF0000".
    return "#" + colour.toDisplayString(true).toUpperCase();
}

// Reads "#RRGGBB" or "#AARRGGBB" (the "#" optional); anything else gives the fallback.
juce::Colour colourFrom(const juce::String& text, juce::Colour fallback)
{
    // Every "#" is removed, not only a leading one. For example, "#336699" becomes "336699", then
    // "ff336699" (opaque), then 0xff336699. "12345" or "#gg0000" return the fallback.
    auto digits = text.trim().removeCharacters("#");
    if (digits.length() == 6)
        digits = "ff" + digits;
    if (digits.length() != 8 || ! digits.containsOnly("0123456789abcdefABCDEF"))
        return fallback;
    return juce::Colour(static_cast<juce::uint32>(digits.getHexValue64()));
}

const char* faceWord(int face)
{
    // An out-of-range face is written as the first word, "brushed".
    if (face < 0 || face >= static_cast<int>(faceWords.size()))
        return faceWords[0];
    return faceWords[static_cast<size_t>(face)];
}

int faceFromWord(const juce::String& word)
{
    for (size_t i = 0; i < faceWords.size(); ++i)
        if (word == faceWords[i])
            return static_cast<int>(i);
    // The comparison is case-sensitive, so "Matte", an unknown word or a missing face all read as
    // brushed.
    return static_cast<int>(SkinFace::brushed);
}

// JUCE's JSON writer escapes a character beyond the 16-bit range as a UTF-16 surrogate pair
// ("\\ud83c\\udf9b"), and its parser turns each half into a character of its own. Joining the
// pairs first lets such names (an emoji, say) read back as they were written.
juce::String joinSurrogateEscapes(const juce::String& text)
{
    if (! text.contains("\\u"))
        return text;
    std::vector<juce::juce_wchar> chars;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        chars.push_back(*p);
    const auto surrogateAt = [&](size_t index, juce::juce_wchar low, juce::juce_wchar high) -> juce::juce_wchar {
        if (index + 6 > chars.size() || chars[index] != '\\' || chars[index + 1] != 'u')
            return 0;
        juce::juce_wchar value = 0;
        for (size_t k = index + 2; k < index + 6; ++k)
        {
            const int digit = juce::CharacterFunctions::getHexDigitValue(chars[k]);
            if (digit < 0)
                return 0;
            value = value * 16 + static_cast<juce::juce_wchar>(digit);
        }
        return value >= low && value <= high ? value : 0;
    };
    std::vector<juce::juce_wchar> joined;
    joined.reserve(chars.size() + 1);
    for (size_t i = 0; i < chars.size(); ++i)
    {
        const auto high = surrogateAt(i, 0xd800, 0xdbff);
        const auto low = high != 0 ? surrogateAt(i + 6, 0xdc00, 0xdfff) : 0;
        if (low != 0)
        {
            joined.push_back(0x10000 + ((high - 0xd800) << 10) + (low - 0xdc00));
            // Adding 11 here, plus the loop's ++i, skips all 12 characters of the two escapes.
            i += 11;
            continue;
        }
        joined.push_back(chars[i]);
        // Copying the character after a backslash keeps an escaped backslash followed by "u" from
        // being read as the start of an escape.
        if (chars[i] == '\\' && i + 1 < chars.size())
            joined.push_back(chars[++i]); // an escaped character stays as it is
    }
    // The CharPointer_UTF32 string constructor reads up to this terminating zero.
    joined.push_back(0);
    return juce::String(juce::CharPointer_UTF32(reinterpret_cast<const juce::CharPointer_UTF32::CharType*>(joined.data())));
}

void readStripes(const juce::var& value, Skin& skin)
{
    const auto* entries = value.getArray();
    if (entries == nullptr)
        return;
    // At most the first three entries are read; a missing or unreadable entry keeps the base
    // skin's stripe.
    for (int i = 0; i < juce::jmin(3, entries->size()); ++i)
    {
        auto& stripe = skin.stripes[static_cast<size_t>(i)];
        stripe = colourFrom(entries->getReference(i).toString(), stripe);
    }
}

void readColours(const juce::var& value, Skin& skin)
{
    const auto* object = value.getDynamicObject();
    if (object == nullptr)
        return;
    // Each colourFields entry pairs a JSON key with a Skin member pointer, so the same table
    // drives both writing and reading.
    for (const auto& field : colourFields)
        if (object->hasProperty(field.key))
            skin.*field.member = colourFrom(object->getProperty(field.key).toString(), skin.*field.member);
}

// PNG files start with an 8-byte signature and then the IHDR chunk, whose first two fields are
// the width and height (big-endian): enough to refuse a huge picture before decoding it.
bool pictureHeaderIsSane(const juce::MemoryBlock& png)
{
    static constexpr juce::uint8 signature[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    const auto* header = static_cast<const juce::uint8*>(png.getData());
    // 24 bytes cover the 8-byte signature, the 4-byte chunk length, the "IHDR" type, and the
    // 4-byte width and 4-byte height.
    if (png.getSize() < 24 || std::memcmp(header, signature, sizeof(signature)) != 0
        || std::memcmp(header + 12, "IHDR", 4) != 0)
        return false;
    const auto width = juce::ByteOrder::bigEndianInt(header + 16);
    const auto height = juce::ByteOrder::bigEndianInt(header + 20);
    return width <= static_cast<juce::uint32>(maxPictureEdge) && height <= static_cast<juce::uint32>(maxPictureEdge);
}
} // namespace

juce::String skinToJson(const Skin& skin)
{
    auto* root = new juce::DynamicObject();
    // DynamicObject is reference-counted; wrapping it in rootVar at once gives it an owner that
    // frees it when the function returns.
    juce::var rootVar(root);
    root->setProperty("name", skin.name);
    root->setProperty("blurb", skin.blurb);
    root->setProperty("face", faceWord(skin.face));
    root->setProperty("woodCheeks", skin.woodCheeks);

    juce::Array<juce::var> stripes;
    for (const auto& stripe : skin.stripes)
        stripes.add(colourText(stripe));
    root->setProperty("stripes", stripes);

    auto* colours = new juce::DynamicObject();
    for (const auto& field : colourFields)
        colours->setProperty(field.key, colourText(skin.*field.member));
    root->setProperty("colours", juce::var(colours));
    // "_about" is only for people editing the file; skinFromJson never reads it.
    root->setProperty("_about", aboutText);
    return juce::JSON::toString(rootVar, false);
}

bool skinFromJson(const juce::String& text, Skin& out)
{
    // The size is checked in UTF-8 bytes before parsing, so oversized text is refused without
    // building any tree.
    if (static_cast<juce::int64>(text.getNumBytesAsUTF8()) > maxColourFileBytes)
        return false;
    const auto document = parseJsonFromOutside(joinSurrogateEscapes(text), maxColourFileNesting);
    if (! document.has_value() || ! document->isObject())
        return false;
    const auto& parsed = *document;

    // builtIn is cleared because the result comes from text, even though the base is a built-in
    // skin.
    Skin read = getSkin(0);
    read.builtIn = false;
    read.name = parsed.getProperty("name", {}).toString().trim();
    // A blank or whitespace-only name fails the whole read, and out is left as it was.
    if (read.name.isEmpty())
        return false;
    read.blurb = parsed.getProperty("blurb", {}).toString();
    read.face = faceFromWord(parsed.getProperty("face", {}).toString());
    read.woodCheeks = static_cast<bool>(parsed.getProperty("woodCheeks", false));
    readStripes(parsed.getProperty("stripes", {}), read);
    readColours(parsed.getProperty("colours", {}), read);
    out = read;
    return true;
}

bool saveSkinFile(const Skin& skin, const juce::File& file)
{
    (void) file.getParentDirectory().createDirectory();
    // asUnicode and the header flag are both false, so the text is written as UTF-8 without a BOM,
    // with every line break written as CRLF.
    return file.replaceWithText(skinToJson(skin), false, false, "\r\n");
}

bool readSkinFile(const juce::File& file, Skin& out)
{
    const auto bytes = platform::readRegularFile(file, static_cast<size_t>(maxColourFileBytes));
    if (! bytes.has_value())
        return false;
    Skin read;
    if (! skinFromJson(juce::String::createStringFromData(bytes->getData(), static_cast<int>(bytes->getSize())), read))
        return false;
    // out, including its file, is assigned only after a successful parse.
    read.file = file;
    out = read;
    return true;
}

juce::Image readFacePicture(const juce::File& colourFile)
{
    // A default File has no path, so it has no picture beside it.
    if (colourFile == juce::File())
        return {};
    const auto png = platform::readRegularFile(colourFile.withFileExtension(".png"), static_cast<size_t>(maxPictureBytes));
    if (! png.has_value() || ! pictureHeaderIsSane(*png))
        return {};
    // false makes the stream refer to png's bytes without copying them; png outlives the stream
    // because both are locals here.
    juce::MemoryInputStream in(*png, false);
    juce::PNGImageFormat format;
    return format.decodeImage(in);
}

std::vector<juce::File> skinFolders()
{
    // Resources come first, then the user's folder.
    return { platform::resourcesFolder().getChildFile("Colors"), appDataFolder().getChildFile("Colors") };
}
} // namespace wendloft::ui
