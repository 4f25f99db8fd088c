#include "model/XmlFromOutside.h"

#include <algorithm>

namespace wendloft
{
namespace
{
using Cursor = juce::String::CharPointerType;

// The parser builds a quoted value by appending each entity, and each run of text between
// entities, to a string that grows by exactly what is appended, copying all it holds every
// time: decoding costs about the number of pieces times the value's length, which for a few
// megabytes of entities is hours. Real values stay far below: a list of two hundred effect
// presets costs about a tenth of the budget.
constexpr double valueDecodingBudget = 4294967296.0;

struct Scan
{
    int depth = 0;
    double decodingCost = 0.0;
};

// Moves past the next `wanted`, or to the end of the text.
void skipPast(Cursor& p, juce::juce_wchar wanted)
{
    while (! p.isEmpty() && p.getAndAdvance() != wanted)
    {
    }
}

// Moves past "?>", or to the end of the text.
void skipInstruction(Cursor& p)
{
    for (juce::juce_wchar previous = 0; ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (previous == '?' && c == '>')
            return;
        previous = c;
    }
}

enum class TagEnd
{
    open,        // ">": the element's content follows
    selfClosing, // "/>": the element ends here
    broken       // the text ends, or a '<' stands where the parser gives up
};

// Moves past a quoted value from just after its opening quote, counting what decoding it costs.
void skipQuoted(Cursor& p, juce::juce_wchar quote, Scan& scan)
{
    double length = 0.0;
    double entities = 0.0;
    while (! p.isEmpty())
    {
        const auto c = p.getAndAdvance();
        if (c == quote)
            break;
        length += 1.0;
        if (c == '&')
            entities += 1.0;
    }
    scan.decodingCost += (2.0 * entities + 1.0) * length;
}

// Reads an opening tag from just after its name's '<' to its end, skipping quoted values.
TagEnd readTag(Cursor& p, Scan& scan)
{
    while (! p.isEmpty())
    {
        const auto c = p.getAndAdvance();
        if (c == '"' || c == '\'')
            skipQuoted(p, c, scan);
        else if (c == '/' && *p == '>')
        {
            ++p;
            return TagEnd::selfClosing;
        }
        else if (c == '>')
            return TagEnd::open;
        else if (c == '<')
            return TagEnd::broken;
    }
    return TagEnd::broken;
}

// Whether the elements nest no deeper than `deepest` and their values decode within the
// budget. Counting may only ever come out at or above the parser's depth: where the two could
// differ (broken tags, stray closing tags) the count stays the higher.
bool parsesWithin(const juce::String& text, int deepest)
{
    Scan scan;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        if (p.getAndAdvance() != '<')
            continue;
        if (*p == '/')
        {
            scan.depth = std::max(scan.depth - 1, 0);
            skipPast(p, '>');
            continue;
        }
        if (*p == '?')
        {
            skipInstruction(p);
            continue;
        }
        if (++scan.depth > deepest)
            return false;
        const auto end = readTag(p, scan);
        if (end == TagEnd::broken || scan.decodingCost > valueDecodingBudget)
            return false;
        if (end == TagEnd::selfClosing)
            --scan.depth;
    }
    return true;
}

// At most one processing instruction, and only the declaration before everything else.
bool onlyALeadingDeclaration(const juce::String& text)
{
    const int instruction = text.indexOf("<?");
    return instruction < 0
           || (text.substring(0, instruction).trim().isEmpty() && text.indexOf(instruction + 2, "<?") < 0);
}
} // namespace

bool xmlLooksSafeToParse(const juce::String& text, int deepestNesting)
{
    return ! text.contains("<!") && onlyALeadingDeclaration(text) && parsesWithin(text, deepestNesting);
}
} // namespace wendloft
