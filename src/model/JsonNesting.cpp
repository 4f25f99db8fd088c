/*
 * Counts nesting in one pass, skipping brackets inside double-quoted strings and the character
 * after each backslash there.
 */
#include "model/JsonNesting.h"

namespace wendloft
{
bool jsonNestsDeeperThan(const juce::String& text, int limit)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (inString)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        }
        else if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
        {
            // Checked on entry, so exactly `limit` levels pass: with limit 2, the third opening
            // bracket returns true.
            if (++depth > limit)
                return true;
        }
        else if (c == ']' || c == '}')
            --depth;
    }
    return false;
}
} // namespace wendloft
