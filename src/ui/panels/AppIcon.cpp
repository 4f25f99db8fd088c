/*
 * Draws the application icon into a transparent square ARGB image, with every position and size a
 * fraction of the side so one drawing serves any size. The layers are a shadow, a gradient tile in
 * the skin's face colours, a cassette and a glowing lamp. writeIcon renders the icon and saves it
 * as a PNG file.
 */
#include "ui/panels/AppIcon.h"

#include "ui/look/CassetteView.h"
#include "ui/look/SkinList.h"

namespace wendloft::ui
{
juce::Image drawIcon(int size)
{
    juce::Image image(juce::Image::ARGB, size, size, true);
    juce::Graphics g(image);
    const auto& sk = skin();
    const float s = (float) size;
    const float m = 0.03f * s;
    // The margin is 3% on each side; for size 100, m = 3 and the tile is 94 square. jmax keeps the
    // width from going negative.
    const float w = juce::jmax(0.0f, s - 2.0f * m);
    const float corner = 0.18f * s;
    const juce::Rectangle<float> tile(m, m, w, w);

    g.setColour(juce::Colours::black.withAlpha(0.35f));
    // The shadow is the same tile moved down by 1.2% of the size and drawn first, so it shows only
    // below the tile.
    g.fillRoundedRectangle(tile.translated(0.0f, 0.012f * s), corner);
    g.setGradientFill(juce::ColourGradient::vertical(sk.faceLight, m, sk.faceDark, m + w));
    g.fillRoundedRectangle(tile, corner);
    g.setColour(juce::Colours::black.withAlpha(0.5f));
    g.drawRoundedRectangle(tile, corner, 0.008f * s);

    // The cassette is inset 7% of the size inside the tile; for size 100 it is 80 square and
    // starts at 10, 10.
    const float cassetteSide = juce::jmax(0.0f, w - 0.14f * s);
    CassetteView::drawCassette(g, { m + 0.07f * s, m + 0.07f * s, cassetteSide, cassetteSide }, 0.35, 0.3f, 1.1f,
                               "Wendloft", true, false, false);

    const float d = 0.11f * s;
    const juce::Point<float> lampCorner(0.5f * s - d / 2.0f, 0.355f * s - d / 2.0f);
    g.setColour(sk.red.withAlpha(0.4f));
    // The glow is 0.04 s wider than the lamp and starts 0.02 s up and left, so the two circles
    // share a centre.
    const float glowSide = juce::jmax(0.0f, d + 0.04f * s);
    g.fillEllipse(lampCorner.x - 0.02f * s, lampCorner.y - 0.02f * s, glowSide, glowSide);
    g.setColour(sk.recKey);
    g.fillEllipse(lampCorner.x, lampCorner.y, d, d);
    return image;
}

bool writeIcon(const juce::File& png, int size)
{
    // Sizes below 1 are refused before any drawing or file work.
    if (size < 1)
        return false;
    const auto image = drawIcon(size);
    png.getParentDirectory().createDirectory();
    // JUCE's FileOutputStream appends to an existing file, so the old file is deleted first to
    // replace it rather than extend it.
    png.deleteFile();
    juce::FileOutputStream out(png, 16384);
    if (! out.openedOk())
        return false;
    juce::PNGImageFormat format;
    if (! format.writeImageToStream(image, out))
        return false;
    out.flush();
    // The flush pushes buffered bytes out, so the status check also sees write errors from that
    // last block.
    return out.getStatus().wasOk();
}
} // namespace wendloft::ui
