#include "model/XmlFromOutside.h"

#include <cstdint>
#include <cstring>

namespace wendloft
{
namespace
{
// The parser builds a quoted value by appending each reference, and each run of text between
// references, to a string that grows by exactly what is appended, copying all it holds every
// time: decoding costs about the number of pieces times the value's length, which for a few
// megabytes of references is hours. Real values stay far below: a list of two hundred effect
// presets written with escaped quotes costs about a tenth of this.
constexpr double valueDecodingBudget = 4294967296.0;

// A character the parser takes into an element or attribute name: ASCII letters, digits and
// "_-:.", nothing from 128 to 159, and any letter or digit above.
bool isNameCharacter(juce::juce_wchar c)
{
    static constexpr uint32_t ascii[] = { 0, 0x7ff6000, 0x87fffffe, 0x7fffffe, 0 };
    if (c < 0)
        return false;
    if (c < 160)
        return (ascii[c >> 5] & (1u << (c & 31))) != 0;
    return juce::CharacterFunctions::isLetterOrDigit(c);
}

// Reads the text once from the front as the parser will, keeping count of the element depth
// instead of calling itself. Whitespace is skipped with the parser's own step, so both agree on
// where every tag and attribute starts and ends.
class LookOver
{
public:
    LookOver(const juce::String& text, int depthLimit)
        : p(text.getCharPointer()), maxDepth(depthLimit)
    {
    }

    bool isSafe()
    {
        p.incrementToEndOfWhitespace();
        if (at('<', '?') && ! skipDeclaration())
            return false;
        p.incrementToEndOfWhitespace();
        if (! readElements())
            return false;
        p.incrementToEndOfWhitespace();
        return p.isEmpty();
    }

private:
    juce::String::CharPointerType p;
    const int maxDepth;
    int depth = 0;
    double decodingCost = 0.0;

    bool at(char first, char second) const { return *p == (juce::juce_wchar) first && p[1] == (juce::juce_wchar) second; }

    void skipName()
    {
        while (isNameCharacter(*p))
            ++p;
    }

    // "<?xml ... ?>": up to the first "?>", as the parser looks for it.
    bool skipDeclaration()
    {
        p += 2;
        const int end = p.indexOf(juce::CharPointer_ASCII("?>"));
        if (end < 0)
            return false;
        p += end + 2;
        return true;
    }

    // From a start tag until the element it opens is closed again.
    bool readElements()
    {
        for (;;)
        {
            if (*p != '<' || ! isNameCharacter(p[1]))
                return false;
            ++p;
            skipName();
            if (++depth > maxDepth)
                return false;
            bool closed = false;
            if (! readAttributes(closed))
                return false;
            if (closed && --depth == 0)
                return true;
            if (! readContent())
                return false;
            if (depth == 0)
                return true;
        }
    }

    // The attributes up to the end of a start tag; `closed` tells an empty element ("/>"),
    // which ends the tag it stands in and nothing more.
    bool readAttributes(bool& closed)
    {
        for (;;)
        {
            p.incrementToEndOfWhitespace();
            if (at('/', '>'))
            {
                p += 2;
                closed = true;
                return true;
            }
            if (*p == '>')
            {
                ++p;
                return true;
            }
            if (! isNameCharacter(*p))
                return false;
            skipName();
            p.incrementToEndOfWhitespace();
            if (*p != '=')
                return false;
            ++p;
            p.incrementToEndOfWhitespace();
            if (! readQuotedValue())
                return false;
        }
    }

    // A value between two equal quotes; any "<", ">" or "/>" inside is text. Refused once the
    // values so far would take the parser too long to decode.
    bool readQuotedValue()
    {
        const auto quote = *p;
        if (quote != '"' && quote != '\'')
            return false;
        const auto start = ++p;
        double references = 0.0;
        while (*p != quote)
        {
            if (p.isEmpty())
                return false;
            if (*p == '&')
            {
                references += 1.0;
                if (! readReference())
                    return false;
            }
            else
                ++p;
        }
        const auto bytes = static_cast<double>(p.getAddress() - start.getAddress());
        ++p;
        decodingCost += (2.0 * references + 1.0) * bytes;
        return decodingCost <= valueDecodingBudget;
    }

    // Text and end tags, up to the next start tag or until the outermost element is closed.
    // An end tag closes the innermost open element whatever name it gives, as in the parser.
    bool readContent()
    {
        for (;;)
        {
            const auto c = *p;
            if (c == 0)
                return false;
            if (c == '&')
            {
                if (! readReference())
                    return false;
                continue;
            }
            if (c != '<')
            {
                ++p;
                continue;
            }
            if (p[1] != '/')
                return isNameCharacter(p[1]); // a start tag, or markup that is not taken
            const int end = p.indexOf((juce::juce_wchar) '>');
            if (end < 0)
                return false;
            p += end + 1;
            if (--depth == 0)
                return true;
        }
    }

    // "&amp;", "&quot;", "&apos;", "&lt;", "&gt;" (in any case, as the parser reads them) or a
    // character number, decimal or "x" hexadecimal, of a Unicode character.
    bool readReference()
    {
        ++p;
        for (const char* name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
        {
            const int length = static_cast<int>(std::strlen(name));
            if (p.compareIgnoreCaseUpTo(juce::CharPointer_ASCII(name), length) == 0)
            {
                p += length;
                return true;
            }
        }
        if (*p != '#')
            return false;
        ++p;
        const bool hex = *p == 'x' || *p == 'X';
        if (hex)
            ++p;
        int64_t value = 0;
        int digits = 0;
        for (; *p != ';'; ++p)
        {
            const auto c = *p;
            const int digit = hex ? juce::CharacterFunctions::getHexDigitValue(c) : (c >= '0' && c <= '9' ? static_cast<int>(c - '0') : -1);
            if (digit < 0 || ++digits > 8)
                return false;
            value = value * (hex ? 16 : 10) + digit;
        }
        ++p;
        return digits > 0 && value <= 0x10FFFF;
    }
};
} // namespace

bool isSafeXmlFromOutside(const juce::String& text, int maxDepth)
{
    return LookOver(text, maxDepth).isSafe();
}

std::unique_ptr<juce::XmlElement> parseXmlFromOutside(const juce::String& text, int maxDepth)
{
    if (! isSafeXmlFromOutside(text, maxDepth))
        return nullptr;
    return juce::parseXML(text);
}
} // namespace wendloft
