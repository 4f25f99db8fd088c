/*
 * Builds three face textures pixel by pixel from fixed random seeds. Each seeded Random is used in
 * a fixed order, so the same size always gives the same image. woodGrain produces opaque wood from
 * per-column sine waves plus noise and rare dark knots. hammered scatters round dents into a
 * height field with dentHeights and shades each inner pixel by its local slope. brushedMetal gives
 * each row its own grey level plus a smoothed random walk along the row. The last two write
 * low-alpha grey so the face colour shows through.
 */
#include "ui/look/Textures.h"

#include <cmath>
#include <vector>

namespace wendloft::ui
{
namespace
{
// A transparent ARGB image; a null image when a side is below 1 pixel.
juce::Image blankImage(int width, int height)
{
    if (width < 1 || height < 1)
        return {};
    return juce::Image(juce::Image::ARGB, width, height, true);
}

// A grey level from a relief value in -1..1.
juce::uint8 greyLevel(float v)
{
    // Maps -1..1 onto 1..255 around a middle grey of 128. Example: 0.5 gives 191. The second clamp
    // guards the int range.
    const int level = static_cast<int>(juce::jlimit(-1.0f, 1.0f, v) * 127.0f + 128.0f);
    return static_cast<juce::uint8>(juce::jlimit(0, 255, level));
}

juce::Colour greyAt(float v, juce::uint8 alpha)
{
    const auto level = greyLevel(v);
    return juce::Colour(level, level, level, alpha);
}

juce::Colour woodColour(float v)
{
    static const juce::Colour dark{ 0xff2e1a0e };
    static const juce::Colour middle{ 0xff5a3a22 };
    static const juce::Colour light{ 0xff8a5a33 };
    // Two linear blends: 0..0.5 runs from dark to middle, and 0.5..1 from middle to light.
    if (v < 0.5f)
        return dark.interpolatedWith(middle, 2.0f * v);
    return middle.interpolatedWith(light, 2.0f * (v - 0.5f));
}

struct Dent
{
    float x, y, radius;
};

std::vector<float> dentHeights(int w, int h, juce::Random& random)
{
    std::vector<float> heights(static_cast<size_t>(w) * static_cast<size_t>(h), 0.0f);
    // Images under 40 pixels get no dents and stay flat.
    if (w * h < 40)
        return heights;
    // One dent per 40 pixels. A 200 x 100 image gets 500 dents, each with a radius of 2.5..6 px.
    const int count = (w * h) / 40;
    std::vector<Dent> dents;
    dents.reserve(static_cast<size_t>(count));
    // All positions and radii are drawn before any shading, so the dent layout depends only on the
    // seed and the size.
    for (int i = 0; i < count; ++i)
    {
        const float x = random.nextFloat() * static_cast<float>(w);
        const float y = random.nextFloat() * static_cast<float>(h);
        const float radius = 2.5f + 3.5f * random.nextFloat();
        dents.push_back({ x, y, radius });
    }
    for (const auto& dent : dents)
    {
        // The square around each dent is clipped to the image, so dents near an edge are cut off
        // rather than wrapped.
        const int x0 = juce::jmax(0, static_cast<int>(dent.x - dent.radius));
        const int x1 = juce::jmin(w - 1, static_cast<int>(dent.x + dent.radius));
        const int y0 = juce::jmax(0, static_cast<int>(dent.y - dent.radius));
        const int y1 = juce::jmin(h - 1, static_cast<int>(dent.y + dent.radius));
        for (int py = y0; py <= y1; ++py)
        {
            for (int px = x0; px <= x1; ++px)
            {
                const float dx = (static_cast<float>(px) - dent.x) / dent.radius;
                const float dy = (static_cast<float>(py) - dent.y) / dent.radius;
                const float d2 = dx * dx + dy * dy;
                auto& height = heights[static_cast<size_t>(py) * static_cast<size_t>(w) + static_cast<size_t>(px)];
                // Each dent is a cone: 1 at its centre, falling to 0 at its radius. Where dents
                // overlap, the higher one wins rather than the two adding.
                if (d2 < 1.0f)
                    height = juce::jmax(height, 1.0f - d2);
            }
        }
    }
    return heights;
}
} // namespace

juce::Image woodGrain(int width, int height)
{
    auto image = blankImage(width, height);
    if (image.isNull())
        return image;
    juce::Random random(7310);
    std::vector<float> phase(static_cast<size_t>(width));
    std::vector<float> frequency(static_cast<size_t>(width));
    // Each column gets its own phase and a frequency of 0.6..1.4, which gives the vertical streaks
    // of the grain.
    for (size_t j = 0; j < phase.size(); ++j)
    {
        phase[j] = 6.28f * random.nextFloat();
        frequency[j] = 0.6f + 0.8f * random.nextFloat();
    }
    juce::Image::BitmapData pixels(image, juce::Image::BitmapData::writeOnly);
    for (int i = 0; i < height; ++i)
    {
        const float row = static_cast<float>(i);
        // Two slow sines shift the columns sideways row by row, so the grain wavers instead of
        // running straight.
        const float wobble = 3.0f * std::sin(0.012f * row) + 1.4f * std::sin(0.031f * row + 1.3f);
        const float shift = 0.004f * row;
        for (int j = 0; j < width; ++j)
        {
            const auto col = static_cast<size_t>(j);
            float v = 0.5f + 0.5f * std::sin((static_cast<float>(j) + wobble) * 0.9f * frequency[col] + phase[col] + shift);
            const float noise = (random.nextFloat() - 0.5f) * 0.18f;
            // About 0.4 % of pixels get a -0.35 darkening, the scattered knots.
            const float knot = random.nextFloat() < 0.004f ? -0.35f : 0.0f;
            // Compresses the wave into 0.25..0.8 before noise and knots, then clamps to 0..1 for
            // woodColour.
            v = juce::jlimit(0.0f, 1.0f, 0.55f * v + 0.25f + noise + knot);
            pixels.setPixelColour(j, i, woodColour(v));
        }
    }
    return image;
}

juce::Image hammered(int width, int height)
{
    auto image = blankImage(width, height);
    // Images 1 or 2 px on a side come back blank and transparent. Images with a side under 1 come
    // back null from blankImage.
    if (width < 3 || height < 3)
        return image; // too small for any inner pixel
    juce::Random random(4421);
    const auto heights = dentHeights(width, height, random);
    const auto at = [&](int x, int y) {
        return heights[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    };
    juce::Image::BitmapData pixels(image, juce::Image::BitmapData::writeOnly);
    // Only inner pixels are shaded, because the slope needs neighbours on all four sides. The
    // one-pixel border stays transparent.
    for (int y = 1; y <= height - 2; ++y)
    {
        for (int x = 1; x <= width - 2; ++x)
        {
            // The negated sum of the x and y central differences. Pixels whose height falls toward
            // the lower right come out lighter, and those rising toward it darker, which lights
            // the dents from one side.
            const float slope = -(at(x + 1, y) - at(x - 1, y)) - (at(x, y + 1) - at(x, y - 1));
            const float g = (random.nextFloat() - 0.5f) * 0.08f + 0.9f * slope;
            pixels.setPixelColour(x, y, greyAt(g, 0x2c));
        }
    }
    return image;
}

juce::Image brushedMetal(int width, int height)
{
    auto image = blankImage(width, height);
    if (image.isNull())
        return image;
    juce::Random random(20261016);
    juce::Image::BitmapData pixels(image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < height; ++y)
    {
        // base gives each row its own grey level, which makes the long horizontal streaks.
        const float base = 2.0f * random.nextFloat() - 1.0f;
        float walk = 2.0f * random.nextFloat() - 1.0f;
        for (int x = 0; x < width; ++x)
        {
            // A leaky random walk: 98.5 % of the last value plus a small random kick, so the
            // brightness drifts smoothly along the row.
            walk = 0.985f * walk + 0.12f * (2.0f * random.nextFloat() - 1.0f);
            pixels.setPixelColour(x, y, greyAt(0.55f * base + 0.6f * walk, 0x22));
        }
    }
    return image;
}
} // namespace wendloft::ui
