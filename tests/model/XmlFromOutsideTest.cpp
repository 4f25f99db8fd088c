#include "model/XmlFromOutside.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace wendloft
{
namespace
{
// Element levels of a parsed tree (text nodes do not count).
int depthOf(const juce::XmlElement& element)
{
    int deepest = 0;
    for (const auto* child : element.getChildIterator())
        if (! child->isTextElement())
            deepest = std::max(deepest, depthOf(*child));
    return deepest + 1;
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
} // namespace

// Text is taken when it nests no deeper than the limit as the parser reads it: a "/>" closes
// only the tag it ends, quotes hold any "<", ">" or "/>", an end tag closes the innermost
// element whatever it names. Markup the parser would treat specially is refused.
TEST(XmlFromOutside, NestingIsCountedAsTheParserReadsIt)
{
    constexpr int limit = 3;
    const struct
    {
        const char* text;
        int depth; // as parsed; 0: refused
    } cases[] = {
        { "<a/>", 1 },
        { "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<a>\n  <b x=\"1\"/>\n</a>\n", 2 },
        { "<a><b><c/></b><b/></a>", 3 },
        { "<a><b><c><d/></c></b></a>", 0 },
        { "<a>/>/><b>/><c>/><d/></c></b></a>", 0 },
        { "<a>/>/><b>/><c/></b></a>", 3 },
        { "<a x=\"/>\" y='>'><b z=\"</a>\"><c w=\"&gt;/&gt;\"/></b></a>", 3 },
        { "<a x=\"</a>\"><b><c><d/></c></b></a>", 0 },
        { "<a><b></other><b><c/></b></a>", 3 },
        { "<a>&amp;&LT;&#10;&#x1F600;</a>", 1 },
        { "<a x='&quot;&apos;'/>", 1 },
        { "<a>&e;</a>", 0 },
        { "<a>&#x110000;</a>", 0 },
        { "<a>&#;</a>", 0 },
        { "<a><!-- <b> --></a>", 0 },
        { "<a><![CDATA[<b><c><d>]]></a>", 0 },
        { "<a><?pi x?></a>", 0 },
        { "<?xml?><?other?><a/>", 0 },
        { "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", 0 },
        { "<a/><b/>", 0 },
        { "<a/>trailing", 0 },
        { "", 0 },
        { "text", 0 },
        { "<a", 0 },
        { "<a x=\"1/>", 0 },
        { "<a x=1/>", 0 },
        { "<a>", 0 },
        { "< a/>", 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(isSafeXmlFromOutside(juce::String::fromUTF8(c.text), limit), c.depth > 0);
        const auto xml = parseXmlFromOutside(juce::String::fromUTF8(c.text), limit);
        ASSERT_EQ(xml != nullptr, c.depth > 0);
        if (xml != nullptr)
        {
            EXPECT_EQ(depthOf(*xml), c.depth);
        }
    }
}

TEST(XmlFromOutside, TheValueTreeWritersOwnTextIsTaken)
{
    juce::ValueTree root("Root", { { "name", "Drums & <bass> \"live\" 'a'\nsecond line\t\xc3\xa9" } });
    juce::ValueTree child("Child", { { "n", 1.5 } });
    child.appendChild(juce::ValueTree("Leaf"), nullptr);
    root.appendChild(child, nullptr);

    const auto xml = parseXmlFromOutside(root.toXmlString(), 3);
    ASSERT_NE(xml, nullptr);
    EXPECT_TRUE(juce::ValueTree::fromXml(*xml).isEquivalentTo(root));
    EXPECT_FALSE(isSafeXmlFromOutside(root.toXmlString(), 2));
}

TEST(XmlFromOutside, CountsWhatTheParserNestsExactlyWhateverTheValuesAndTextLookLike)
{
    RandomDocument documents(20240611);
    for (int round = 0; round < 3000; ++round)
    {
        const int levels = 1 + round % 6;
        const auto text = documents.element(levels);
        const auto xml = juce::parseXML(text);
        ASSERT_NE(xml, nullptr) << text;
        ASSERT_EQ(depthOf(*xml), levels) << text;
        ASSERT_EQ(isSafeXmlFromOutside(text, 3), levels <= 3) << text;
    }
}

// The parser copies a value once for every reference in it: these 4 MB would take it hours.
TEST(XmlFromOutside, ValuesTooSlowToDecodeAreRefused)
{
    EXPECT_FALSE(isSafeXmlFromOutside("<a x=\"" + juce::String::repeatedString("&lt;", 1000000) + "\"/>", 3));
    EXPECT_FALSE(isSafeXmlFromOutside(
        "<a>" + juce::String::repeatedString("<b x=\"" + juce::String::repeatedString("&lt;", 1000) + "\"/>", 1000) + "</a>", 3))
        << "counted over all values";
    EXPECT_TRUE(isSafeXmlFromOutside("<a x=\"" + juce::String::repeatedString("&quot;x", 10000) + "\"/>", 3));
    EXPECT_TRUE(isSafeXmlFromOutside("<a x='" + juce::String::repeatedString("x", 8000000) + "'/>", 3))
        << "a long value without references is read in one piece";
}

// Deep nesting is refused without the look-over running out of stack itself.
TEST(XmlFromOutside, TwoHundredThousandLevelsAreRefused)
{
    const auto deep = juce::String::repeatedString("<a>/>", 200000) + juce::String::repeatedString("</a>", 200000);
    EXPECT_FALSE(isSafeXmlFromOutside(deep, 64));
    EXPECT_EQ(parseXmlFromOutside(deep, 64), nullptr);
}
} // namespace wendloft
