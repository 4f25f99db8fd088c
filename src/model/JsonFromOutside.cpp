#include "model/JsonFromOutside.h"

#include <limits>
#include <vector>

namespace wendloft
{
namespace
{
// Walks JSON text as juce::JSON::parse reads it (JSONParser in juce_JSON.cpp), step for step
// and with the same character functions, but keeps the arrays and objects it is inside on a
// stack of its own instead of recursing. It reads nothing the parser would not: it stops
// where the parser gives up (the parser throws there and reads no further), where it would
// read past the end of the text, where it would enter one level more than allowed, or read
// one member more than allowed into an object.
class ParserWalk
{
public:
    ParserWalk(juce::String::CharPointerType text, int maxNesting) : at(text), limit(maxNesting) {}

    bool staysWithinLimits()
    {
        // parseObjectOrArray: anything but an array or an object at the start is no document.
        skipWhitespace();
        const auto first = readChar();
        if (first != '{' && first != '[')
            return true;
        for (auto next = enter(first);;)
        {
            switch (next)
            {
                case Next::member: next = member(); break;
                case Next::element: next = element(); break;
                case Next::value: next = value(); break;
                case Next::afterValue: next = afterValue(); break;
                case Next::done:
                case Next::givesUp: return true;
                case Next::overreads:
                case Next::tooDeep:
                case Next::tooManyMembers: return false;
            }
        }
    }

private:
    enum class Next
    {
        member,        // at the start of an object's member (after "{" or ",")
        element,       // at the start of an array's element (after "[" or ",")
        value,         // at a value
        afterValue,    // after a value inside the innermost array or object
        done,          // the outermost array or object closed: the parser returns
        givesUp,       // the parser throws its error here
        overreads,     // the parser reads past the end of the text
        tooDeep,       // the parser enters one level more than allowed
        tooManyMembers // the parser reads one member more than allowed into an object
    };

    // The parser's readChar, except that at the end it stays there: every caller but the
    // first digit of a negative number then gives up, so nothing further is read.
    juce::juce_wchar readChar() { return at.isEmpty() ? 0 : at.getAndAdvance(); }

    void skipWhitespace() { at = at.findEndOfWhitespace(); }

    bool matchIf(char c)
    {
        if (*at != static_cast<juce::juce_wchar>(c))
            return false;
        ++at;
        return true;
    }

    bool matchString(const char* rest)
    {
        for (; *rest != 0; ++rest)
            if (! matchIf(*rest))
                return false;
        return true;
    }

    Next enter(juce::juce_wchar bracket)
    {
        open.push_back({ bracket == '{', 0 });
        if (static_cast<int>(open.size()) > limit)
            return Next::tooDeep;
        return bracket == '{' ? Next::member : Next::element;
    }

    Next close()
    {
        open.pop_back();
        return open.empty() ? Next::done : Next::afterValue;
    }

    // parseObject's loop head: "}" or a property name in double quotes, a colon and a value.
    Next member()
    {
        skipWhitespace();
        const auto c = readChar();
        if (c == '}')
            return close();
        if (c != '"')
            return Next::givesUp;
        bool empty = true;
        if (! string('"', empty) || empty) // an empty name is no valid Identifier
            return Next::givesUp;
        if (++open.back().members > maxJsonObjectMembers)
            return Next::tooManyMembers;
        skipWhitespace();
        return readChar() == ':' ? Next::value : Next::givesUp;
    }

    // parseArray's loop head: "]" or a value.
    Next element()
    {
        skipWhitespace();
        if (matchIf(']'))
            return close();
        return at.isEmpty() ? Next::givesUp : Next::value;
    }

    Next afterValue()
    {
        const bool inObject = open.back().isObject;
        skipWhitespace();
        if (matchIf(','))
            return inObject ? Next::member : Next::element;
        if (matchIf(inObject ? '}' : ']'))
            return close();
        return Next::givesUp;
    }

    // parseAny.
    Next value()
    {
        skipWhitespace();
        const auto start = at;
        const auto c = readChar();
        switch (c)
        {
            case '{':
            case '[': return enter(c);
            case '"':
            case '\'':
            {
                bool empty = true;
                return string(c, empty) ? Next::afterValue : Next::givesUp;
            }
            case '-': skipWhitespace(); return number();
            case 't': return matchString("rue") ? Next::afterValue : Next::givesUp;
            case 'f': return matchString("alse") ? Next::afterValue : Next::givesUp;
            case 'n': return matchString("ull") ? Next::afterValue : Next::givesUp;
            default: break;
        }
        if (c >= '0' && c <= '9')
        {
            at = start;
            return number();
        }
        return Next::givesUp;
    }

    // parseString after its opening quote: whether the string closes, and whether it is empty.
    bool string(juce::juce_wchar quote, bool& empty)
    {
        for (;;)
        {
            auto c = readChar();
            if (c == quote)
                return true;
            if (c == '\\')
            {
                c = readChar();
                if (c == 'u')
                {
                    c = 0;
                    for (int i = 0; i < 4; ++i)
                    {
                        const int digit = juce::CharacterFunctions::getHexDigitValue(readChar());
                        if (digit < 0)
                            return false;
                        c = (c << 4) + static_cast<juce::juce_wchar>(digit);
                    }
                }
            }
            if (c == 0) // the end of the text, or an escaped nul
                return false;
            empty = false;
        }
    }

    // parseNumber. Its first character is taken as a digit whatever it is (after a minus sign it
    // can be a quote, a bracket or the end of the text, which the parser then reads past).
    Next number()
    {
        const auto start = at;
        if (at.isEmpty())
            return Next::overreads;
        at.getAndAdvance();
        for (;;)
        {
            const auto last = at;
            const auto c = readChar();
            if (c >= '0' && c <= '9')
                continue;
            if (c == 'e' || c == 'E' || c == '.')
            {
                at = start;
                (void) juce::CharacterFunctions::readDoubleValue(at);
                return Next::afterValue;
            }
            if (juce::CharacterFunctions::isWhitespace(c) || c == ',' || c == '}' || c == ']' || c == 0)
            {
                at = last;
                return Next::afterValue;
            }
            return Next::givesUp;
        }
    }

    struct Level
    {
        bool isObject; // else an array
        int members;   // of an object, read so far
    };

    juce::String::CharPointerType at;
    const int limit;
    std::vector<Level> open; // each array and object entered, innermost last
};

bool isWellFormedUtf8(const juce::String& text)
{
    const auto bytes = text.getNumBytesAsUTF8();
    return bytes <= static_cast<size_t>(std::numeric_limits<int>::max())
           && juce::CharPointer_UTF8::isValidString(text.toRawUTF8(), static_cast<int>(bytes));
}
} // namespace

bool isSafeJsonFromOutside(const juce::String& text, int maxNesting)
{
    return isWellFormedUtf8(text) && ParserWalk(text.getCharPointer(), maxNesting).staysWithinLimits();
}

std::optional<juce::var> parseJsonFromOutside(const juce::String& text, int maxNesting)
{
    if (! isSafeJsonFromOutside(text, maxNesting))
        return std::nullopt;
    return juce::JSON::parse(text);
}
} // namespace wendloft
