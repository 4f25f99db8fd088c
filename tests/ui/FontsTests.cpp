// The four faces resolve to installed typefaces that really draw glyphs.
#include "UiTestSupport.h"

#include "ui/look/Fonts.h"

namespace wendloft::ui
{
namespace
{
class FontsTest : public test::UiTest
{
};

// One face to check: a label for SCOPED_TRACE, the font as the fonts helpers make it, and the
// family name that font must resolve to.
struct Face
{
    const char* what;
    juce::Font font;
    juce::String family;
};

std::vector<Face> faces()
{
    // Five entries over four families, because the label family is checked twice, plain and bold.
    return { { "brand", fonts::brand(20.0f), fonts::brandFamily() },
             { "label", fonts::label(20.0f, false), fonts::labelFamily() },
             { "label bold", fonts::label(20.0f, true), fonts::labelFamily() },
             { "handwriting", fonts::handwriting(20.0f), fonts::handwritingFamily() },
             { "mono", fonts::mono(20.0f), fonts::monoFamily() } };
}

TEST_F(FontsTest, EveryFaceIsAnInstalledTypefaceThatDrawsGlyphs)
{
    const auto installed = juce::Font::findAllTypefaceNames();
    for (const auto& face : faces())
    {
        SCOPED_TRACE(face.what);
        // The family must be among the installed typeface names and must also be the name the font
        // actually resolved to, so a silent fallback to another face fails here.
        EXPECT_TRUE(installed.contains(face.family)) << face.family;
        auto typeface = face.font.getTypefacePtr();
        ASSERT_NE(typeface, nullptr);
        EXPECT_EQ(typeface->getName(), face.family);
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText(face.font, "Wendloft 0123", 0.0f, 0.0f);
        // "Wendloft 0123" is 8 letters, a space and 4 digits, so 13 glyphs; the outline built from
        // them must not be empty.
        ASSERT_EQ(glyphs.getNumGlyphs(), 13);
        juce::Path letters;
        glyphs.createPath(letters);
        EXPECT_FALSE(letters.isEmpty());
        EXPECT_GT(face.font.getStringWidthFloat("Wendloft"), 20.0f);
    }
}

TEST_F(FontsTest, FacesHaveTheirStyles)
{
    EXPECT_TRUE(fonts::brand(12.0f).isItalic());
    EXPECT_TRUE(fonts::handwriting(12.0f).isBold());
    EXPECT_TRUE(fonts::label(12.0f, true).isBold());
    EXPECT_FALSE(fonts::label(12.0f, false).isBold());
    EXPECT_FALSE(fonts::mono(12.0f).isBold());
    EXPECT_FLOAT_EQ(fonts::label(13.0f, false).getHeight(), 13.0f);
}

TEST_F(FontsTest, TheMonospacedFaceHasEqualAdvances)
{
    const auto font = fonts::mono(20.0f);
    // At height 20 the narrow i and the wide W must advance alike to within 0.01.
    EXPECT_NEAR(font.getStringWidthFloat("iiii"), font.getStringWidthFloat("WWWW"), 0.01f);
}

TEST_F(FontsTest, TextPaintsVisibleInk)
{
    for (const auto& face : faces())
    {
        SCOPED_TRACE(face.what);
        auto image = test::paintImage(200, 40, [&](juce::Graphics& g) {
            g.setColour(juce::Colours::white);
            g.setFont(face.font);
            g.drawText("Wendloft", 0, 0, 200, 40, juce::Justification::centredLeft, false);
        }, juce::Colours::black);
        // White text on black: more than 60 pixels brighter than 0.5 show that the glyphs were
        // really painted.
        EXPECT_GT(test::countPixels(image, [](juce::Colour c) { return c.getBrightness() > 0.5f; }), 60);
    }
}
} // namespace
} // namespace wendloft::ui
