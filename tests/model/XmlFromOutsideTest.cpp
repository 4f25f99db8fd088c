#include "model/XmlFromOutside.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <algorithm>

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

// Deep nesting is refused without the look-over running out of stack itself.
TEST(XmlFromOutside, TwoHundredThousandLevelsAreRefused)
{
    const auto deep = juce::String::repeatedString("<a>/>", 200000) + juce::String::repeatedString("</a>", 200000);
    EXPECT_FALSE(isSafeXmlFromOutside(deep, 64));
    EXPECT_EQ(parseXmlFromOutside(deep, 64), nullptr);
}
} // namespace wendloft
