// The check run on XML from outside before JUCE's recursive parser sees it: refused shapes,
// nesting counted as the parser reads it, and a count that never comes out below the depth the
// parser actually reaches.
#include "model/XmlFromOutside.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace wendloft::test
{
namespace
{
juce::String repeated(const juce::String& text, int times)
{
    const auto once = text.toStdString();
    std::string out;
    out.reserve(once.size() * (size_t) times);
    for (int i = 0; i < times; ++i)
        out += once;
    return juce::String::fromUTF8(out.data(), (int) out.size());
}

// How deep JUCE's parser nested the elements it read (text is not an element).
int parsedDepth(const juce::XmlElement& element)
{
    int deepest = 0;
    for (const auto* child : element.getChildIterator())
        if (! child->isTextElement())
            deepest = std::max(deepest, parsedDepth(*child));
    return deepest + 1;
}

TEST(XmlFromOutside, RefusesWhatTheParserWouldExpandOrSearchForAndCountsNestingAsItReads)
{
    struct Case
    {
        const char* what;
        juce::String text;
        bool safe;
    };
    const Case cases[] = {
        { "four levels", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a><b><c><d/></c></b></a>", true },
        { "four levels, closed by tags", "<a><b><c><d></d></c></b></a>", true },
        { "five levels", "<a><b><c><d><e/></d></c></b></a>", false },
        { "many siblings", "<a>" + repeated("<b x=\"1\"/>", 10000) + "</a>", true },
        { "'/>' in text closes nothing", "<a>/>/>/>/>" + repeated("<b>", 4) + "</b></b></b></b></a>", false },
        { "'/>' in quoted values closes nothing", "<a><b x=\"/>\"><c y='/>'><d z=\"/>\"><e>", false },
        { "'>' in quoted values ends no tag", "<a x=\"a>b\" y='>'><b/></a>", true },
        { "stray closing tags first", "</x></x></x><a><b><c><d><e/></d></c></b></a>", false },
        { "a document type", "<!DOCTYPE a SYSTEM \"/dev/zero\"><a>&e;</a>", false },
        { "a comment", "<a><!-- note --></a>", false },
        { "CDATA", "<a><![CDATA[x]]></a>", false },
        { "a second instruction", "<?xml version=\"1.0\"?><a><?more?></a>", false },
        { "text before the declaration", "x<?xml version=\"1.0\"?><a/>", false },
        { "a '<' inside a tag", "<a <b/></a>", false },
        // The parser copies a value once for every entity in it: hours for these 4 MB.
        { "a value of a million entities", "<a x=\"" + repeated("&lt;", 1000000) + "\"/>", false },
        { "a value of ten thousand entities", "<a x=\"" + repeated("&quot;x", 10000) + "\"/>", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(xmlLooksSafeToParse(c.text, 4), c.safe);
    }
}

TEST(XmlFromOutside, SelfClosedLookalikesInTextDoNotHideDeepNesting)
{
    // 200,000 tracks that each look closed by the "/>" in their text, then their closing tags:
    // 200,000 levels to the parser, about 1.2 MB.
    const auto text = "<WendloftTape>" + repeated("<Track>/>", 200000) + repeated("</Track>", 200000) + "</WendloftTape>";
    EXPECT_FALSE(xmlLooksSafeToParse(text, 64));
    EXPECT_TRUE(xmlLooksSafeToParse("<WendloftTape>" + repeated("<Track name=\"/>\">/></Track>", 1000) + "</WendloftTape>", 64));
}

TEST(XmlFromOutside, WhateverPassesNeverNestsDeeperForTheParser)
{
    // Short random texts made of the characters that matter to both: any the check lets
    // through must parse (if at all) no deeper than the limit.
    const char alphabet[] = { '<', '<', '>', '/', '/', '"', '\'', '=', 'a', 'b', ' ', '?' };
    std::mt19937 random(20240611);
    std::uniform_int_distribution<size_t> pick(0, sizeof(alphabet) - 1);
    int passed = 0;
    for (int round = 0; round < 20000; ++round)
    {
        juce::String text;
        for (int i = 0; i < 40; ++i)
            text << juce::String::charToString((juce::juce_wchar) alphabet[pick(random)]);
        if (! xmlLooksSafeToParse(text, 3))
            continue;
        ++passed;
        if (const auto xml = juce::parseXML(text))
        {
            ASSERT_LE(parsedDepth(*xml), 3) << text;
        }
    }
    EXPECT_GT(passed, 100) << "the random texts should exercise the check, not only its refusals";
}
} // namespace
} // namespace wendloft::test
