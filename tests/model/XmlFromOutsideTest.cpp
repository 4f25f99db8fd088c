// The check run on XML from outside before JUCE's recursive parser sees it: the shapes it
// refuses, and nesting counted exactly as the parser nests, whatever values and text hold.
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

// A random element nested `levels` deep, whose quoted values and text hold what looks like
// markup: "/>", ">" and, inside values, whole tags (the parser takes them as they are).
class RandomDocument
{
public:
    explicit RandomDocument(unsigned seed) : random(seed) {}

    juce::String element(int levels)
    {
        juce::String text = "<a";
        if (chance())
            text << " x=\"" << lookalikes(true) << "'\"";
        if (chance())
            text << " y = '" << lookalikes(true) << "\"'";
        if (levels == 1 && chance())
            return text + "/>";
        text << ">" << lookalikes(false);
        if (levels > 1)
        {
            if (chance())
                text << element(1 + (int) (random() % (unsigned) (levels - 1))) << lookalikes(false);
            text << element(levels - 1) << lookalikes(false);
        }
        return text + "</a>";
    }

private:
    bool chance() { return random() % 2 == 0; }

    juce::String lookalikes(bool inValue)
    {
        static const char* const pieces[] = { "/>", ">", "x", "<a>", "</a>", "<b/>" };
        juce::String text;
        for (auto n = random() % 4; n > 0; --n)
            text << pieces[random() % (inValue ? 6u : 3u)];
        return text;
    }

    std::mt19937 random;
};

TEST(XmlFromOutside, CountsWhatTheParserNestsExactlyWhateverTheValuesAndTextLookLike)
{
    RandomDocument documents(20240611);
    for (int round = 0; round < 3000; ++round)
    {
        const int levels = 1 + round % 6;
        const auto text = documents.element(levels);
        const auto xml = juce::parseXML(text);
        ASSERT_NE(xml, nullptr) << text;
        ASSERT_EQ(parsedDepth(*xml), levels) << text;
        ASSERT_EQ(xmlLooksSafeToParse(text, 3), levels <= 3) << text;
    }
}
} // namespace
} // namespace wendloft::test
