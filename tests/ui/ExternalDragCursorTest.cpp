// JUCE's own cursor pictures on Linux are GIFs, decoded when such a cursor is made: the
// dragging hand on every external file drag (a selection, the mix or a track dragged out of the
// deck). They decode whole, and without reading outside the decoder's buffer (the sanitizer
// stops the test if they do).
#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace wendloft::test
{
namespace
{
// JUCE 7.0.5's own pictures, byte for byte: the dragging hand it sets when an external drag
// grabs the pointer, and its copying cursor.
const std::vector<unsigned char> draggingHand {
    71,73,70,56,57,97,16,0,16,0,145,2,0,0,0,0,255,255,255,0,0,0,0,0,0,33,249,4,1,0,0,2,0,44,0,0,0,0,16,0,16,0,
    0,2,52,148,47,0,200,185,16,130,90,12,74,139,107,84,123,39,132,117,151,116,132,146,248,60,209,138,98,22,203,
    114,34,236,37,52,77,217, 247,154,191,119,110,240,193,128,193,95,163,56,60,234,98,135,2,0,59
};
const std::vector<unsigned char> copying {
    71,73,70,56,57,97,21,0,21,0,145,0,0,0,0,0,255,255,255,0,128,128,255,255,255,33,249,4,1,0,0,3,0,44,0,0,0,0,
    21,0,21,0,0,2,72,4,134,169,171,16,199,98,11,79,90,71,161,93,56,111,78,133,218,215,137,31,82,154,100,200,
    86,91,202,142,12,108,212,87,235,174,15,54,214,126,237,226,37,96,59,141,16,37,18,201,142,157,230,204,51,112,
    252,114,147,74,83,5,50,68,147,208,217,16,71,149,252,124,5,0,59,0,0
};

TEST(ExternalDragCursors, JucesGifPicturesDecodeWholeInsideTheirBuffer)
{
    const struct
    {
        const char* what;
        const std::vector<unsigned char>& bytes;
        int size;
    } cases[] = { { "dragging hand", draggingHand, 16 }, { "copying cursor", copying, 21 } };
    for (const auto& c : cases)
    {
        const auto image = juce::ImageFileFormat::loadFrom(c.bytes.data(), c.bytes.size());
        ASSERT_TRUE(image.isValid()) << c.what;
        EXPECT_EQ(image.getWidth(), c.size) << c.what;
        EXPECT_EQ(image.getHeight(), c.size) << c.what;
        int opaque = 0, clear = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                (image.getPixelAt(x, y).getAlpha() == 255 ? opaque : clear) += 1;
        EXPECT_GT(opaque, 10) << c.what << ": the picture is drawn";
        EXPECT_GT(clear, 10) << c.what << ": around a transparent ground";
    }
}
} // namespace
} // namespace wendloft::test
