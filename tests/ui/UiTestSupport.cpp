/*
 * Sets up headless interface tests and the pixel checks they make. UiTest pins the thread, the
 * skin and a fresh default look around each test. The paint helpers turn a component or a drawing
 * callback into an image. The other helpers read, count and compare that image's pixels with a
 * per-channel tolerance.
 */
#include "UiTestSupport.h"

#include "support/MessageLoop.h"
#include "ui/look/SkinList.h"
#include "ui/look/TapeLookAndFeel.h"

namespace wendloft::test
{
void UiTest::SetUp()
{
    // JUCE components and looks expect the message thread, so this comes before the look is made.
    becomeMessageThread();
    // Starts every test from skin 0, whatever an earlier test selected.
    ui::setSkin(0);
    defaultLook = std::make_unique<ui::TapeLookAndFeel>();
    juce::LookAndFeel::setDefaultLookAndFeel(defaultLook.get());
}

void UiTest::TearDown()
{
    // The default is cleared before the look is destroyed, so JUCE never points at a deleted
    // object.
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    defaultLook.reset();
    // Tests that switch skins leave no trace for the next test.
    ui::setSkin(0);
}

juce::LookAndFeel& UiTest::lookAndFeel()
{
    // Valid only between SetUp and TearDown, while defaultLook is set.
    return *defaultLook;
}

juce::Image paintComponent(juce::Component& component, int width, int height)
{
    component.setBounds(0, 0, width, height);
    return paintComponent(component);
}

juce::Image paintComponent(juce::Component& component)
{
    // Clipping to the bounds at scale 1.0 gives one image pixel per component pixel, so test
    // coordinates are component coordinates.
    return component.createComponentSnapshot(component.getLocalBounds(), true, 1.0f);
}

juce::Image paintImage(int width, int height, const std::function<void(juce::Graphics&)>& paint,
                       juce::Colour background)
{
    // Cleared on creation, so any background with alpha shows through unchanged.
    juce::Image image(juce::Image::ARGB, width, height, true);
    juce::Graphics g(image);
    g.fillAll(background);
    paint(g);
    return image;
}

juce::Colour pixelAt(const juce::Image& image, int x, int y)
{
    return image.getPixelAt(x, y);
}

int countPixels(const juce::Image& image, juce::Rectangle<int> area, const std::function<bool(juce::Colour)>& test)
{
    // Parts of the area outside the image are dropped. For example, (-5, -5, 10, 10) counts only
    // the 5 by 5 corner.
    const auto clipped = area.getIntersection(image.getBounds());
    int count = 0;
    for (int y = clipped.getY(); y < clipped.getBottom(); ++y)
        for (int x = clipped.getX(); x < clipped.getRight(); ++x)
            if (test(image.getPixelAt(x, y)))
                ++count;
    return count;
}

int countPixels(const juce::Image& image, const std::function<bool(juce::Colour)>& test)
{
    return countPixels(image, image.getBounds(), test);
}

bool closeColours(juce::Colour a, juce::Colour b, int tolerance)
{
    // The tolerance is inclusive: with 2, channels 100 and 102 agree, and 100 and 103 do not.
    const auto near = [tolerance](juce::uint8 x, juce::uint8 y) { return std::abs(int(x) - int(y)) <= tolerance; };
    return near(a.getAlpha(), b.getAlpha()) && near(a.getRed(), b.getRed()) && near(a.getGreen(), b.getGreen())
           && near(a.getBlue(), b.getBlue());
}

std::string colourName(juce::Colour colour)
{
    return ("#" + colour.toDisplayString(true)).toStdString();
}
bool sameImages(const juce::Image& a, const juce::Image& b)
{
    // Different sizes fail before any pixel is read.
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return false;
    return true;
}

} // namespace wendloft::test
