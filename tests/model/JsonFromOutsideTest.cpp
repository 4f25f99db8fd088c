// JSON from outside is walked the way JUCE's parser reads it before that parser, which recurses
// once a level, may see it: every string it reads (in either quote), every number (a minus
// sign takes any character as its first digit) and where it gives up or stops.
#include "model/JsonFromOutside.h"

#include <gtest/gtest.h>

#include <random>

namespace wendloft
{
namespace
{
juce::String brackets(int count)
{
    return juce::String::repeatedString("[", count);
}

TEST(JsonFromOutside, TextsTheParserWouldNestTooDeeplyOrOverreadAreRefused)
{
    struct Case
    {
        const char* what;
        juce::String text;
        bool safe;
    };
    const Case cases[] = {
        { "four levels", "{\"a\": [[[1]]]}", true },
        { "five levels", "{\"a\": [[[[1]]]]}", false },
        { "five opened, never closed", "{\"a\": [[[[", false },
        { "brackets in a double-quoted string", "{\"a\": \"" + brackets(50) + "\"}", true },
        { "brackets in a single-quoted string", "{\"a\": '" + brackets(50) + "'}", true },
        { "an escaped quote does not end a string", "{\"a\": \"\\\"" + brackets(50) + "\"}", true },
        { "an escaped single quote neither", "{\"a\": '\\'" + brackets(50) + "'}", true },
        { "a unicode escape of a quote neither", "{\"a\": \"\\u0022" + brackets(50) + "\"}", true },
        // A double quote inside single quotes is a character: the brackets after it are real.
        { "a double quote in single quotes", "{\"name\":\"x\",\"a\":'\"',\"b\":" + brackets(50), false },
        { "a single quote in double quotes", "{\"name\":\"x\",\"a\":\"'\",\"b\":" + brackets(50), false },
        // After a minus sign any character is the number's first digit, a quote included.
        { "a quote read as a digit", "{\"a\":-\"0,\"b\":" + brackets(50), false },
        { "a single quote read as a digit", "{\"a\":- '0,\"b\":" + brackets(50), false },
        { "a bracket read as a digit opens nothing", "[-[,-{,-[]", true },
        { "a minus sign at the very end", "[-", false },
        { "a minus sign and spaces at the end", "{\"a\": -  ", false },
        // Where the parser gives up it reads nothing further.
        { "a single-quoted property name", "{'a': " + brackets(50), true },
        { "an empty property name", "{\"\": " + brackets(50), true },
        { "an unknown word", "[nul" + brackets(50), true },
        { "a letter in a number", "[1x" + brackets(50), true },
        { "a broken unicode escape", "[\"\\u12\"" + brackets(50), true },
        { "an escaped nul", "[\"\\u0000\"," + brackets(50), true },
        { "text after the document", "[]" + brackets(50), true },
        { "no document", "  ", true },
        { "not well-formed UTF-8", juce::String(juce::CharPointer_UTF8("[\"\xc3\"]")), false },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(isSafeJsonFromOutside(c.text, 4), c.safe) << c.what;
        EXPECT_EQ(parseJsonFromOutside(c.text, 4).has_value(), c.safe) << c.what;
    }
}

// An object of `count` members named m0, m1, ... (a name may come twice: each is looked up).
juce::String objectOf(int count)
{
    juce::StringArray members;
    for (int i = 0; i < count; ++i)
        members.add("\"m" + juce::String(i % 1000) + "\": 0");
    return "{" + members.joinIntoString(",") + "}";
}

TEST(JsonFromOutside, AnObjectOfMoreMembersThanAllowedIsRefused)
{
    EXPECT_TRUE(isSafeJsonFromOutside("[" + objectOf(maxJsonObjectMembers) + "," + objectOf(maxJsonObjectMembers) + "]", 4));
    EXPECT_FALSE(isSafeJsonFromOutside("[" + objectOf(maxJsonObjectMembers + 1) + "]", 4));
    EXPECT_TRUE(isSafeJsonFromOutside("[" + juce::String::repeatedString("0,", 100000) + "0]", 4)) << "arrays are not limited";
}

TEST(JsonFromOutside, AMillionBracketsBehindAQuoteTrickAreRefusedUnparsed)
{
    for (const juce::String start : { "{\"name\":\"x\",\"a\":'\"',\"b\":", "{\"name\":\"x\",\"a\":-\"0,\"b\":" })
        EXPECT_FALSE(parseJsonFromOutside(start + brackets(1000000), 16).has_value()) << start;
}

TEST(JsonFromOutside, SafeTextIsParsedAsJuceParsesIt)
{
    const auto parsed = parseJsonFromOutside("{\"a\": 'one', \"b\": [-2, 3.5e1, true, null]}", 16);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->getProperty("a", {}).toString(), "one");
    EXPECT_EQ(static_cast<int>(parsed->getProperty("b", {})[0]), -2);
    EXPECT_DOUBLE_EQ(static_cast<double>(parsed->getProperty("b", {})[1]), 35.0);

    const auto notJson = parseJsonFromOutside("name = x", 16);
    ASSERT_TRUE(notJson.has_value());
    EXPECT_TRUE(notJson->isVoid());
}

int nestingOf(const juce::var& value)
{
    int deepest = 0;
    if (const auto* elements = value.getArray())
        for (const auto& element : *elements)
            deepest = std::max(deepest, nestingOf(element));
    else if (auto* object = value.getDynamicObject())
        for (const auto& property : object->getProperties())
            deepest = std::max(deepest, nestingOf(property.value));
    else
        return 0;
    return deepest + 1;
}

// Random documents in JUCE's looser JSON, with quotes, brackets, escapes and minus signs where
// they fool a walk that reads differently.
class LooseJson
{
public:
    explicit LooseJson(unsigned seed) : random(seed) {}

    juce::String document() { return pick(2) == 0 ? array(0) : object(0); }

private:
    int pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); }

    juce::String value(int depth)
    {
        switch (pick(depth < 6 ? 7 : 5))
        {
            case 0: return string(pick(2) == 0 ? '"' : '\'');
            case 1: return juce::String("-") + (pick(2) == 0 ? " " : "") + juce::String::charToString("\"'[{\\x5"[pick(7)]);
            case 2: return juce::String(pick(2000) - 1000) + (pick(2) == 0 ? ".5e1" : "");
            case 3: return juce::StringArray{ "true", "false", "null" }[pick(3)];
            case 4: return "-7";
            case 5: return array(depth + 1);
            default: return object(depth + 1);
        }
    }

    juce::String string(char quote)
    {
        const juce::StringArray pieces{ "[", "{", "]", "}", "'", "\"", "\\\"", "\\'", "\\\\", "\\u005b", "a", " " };
        juce::String text = juce::String::charToString(quote);
        for (int i = pick(6); --i >= 0;)
        {
            const auto piece = pieces[pick(pieces.size())];
            if (piece != juce::String::charToString(quote))
                text << piece;
        }
        return text + juce::String::charToString(quote);
    }

    juce::String array(int depth)
    {
        juce::StringArray elements;
        for (int i = pick(4); --i >= 0;)
            elements.add(value(depth));
        return "[" + elements.joinIntoString(pick(2) == 0 ? "," : " , ") + "]";
    }

    juce::String object(int depth)
    {
        juce::StringArray members;
        for (int i = pick(4); --i >= 0;)
            members.add("\"k" + juce::String(i) + "\":" + value(depth));
        return "{" + members.joinIntoString(",") + "}";
    }

    std::mt19937 random;
};

TEST(JsonFromOutside, TheWalkFindsTheNestingJucesParserReaches)
{
    LooseJson make(20240611);
    int parsedCount = 0;
    for (int i = 0; i < 1000; ++i)
    {
        const auto text = make.document();
        const auto parsed = juce::JSON::parse(text);
        if (parsed.isVoid())
            continue; // an odd piece made text the parser gives up on
        ++parsedCount;
        const int nesting = nestingOf(parsed);
        EXPECT_TRUE(isSafeJsonFromOutside(text, nesting)) << text;
        EXPECT_FALSE(isSafeJsonFromOutside(text, nesting - 1)) << text;
    }
    EXPECT_GT(parsedCount, 500); // the generator makes mostly documents the parser reads
}
} // namespace
} // namespace wendloft
