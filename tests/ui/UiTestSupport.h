#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace wendloft::test
{
// Headless interface tests: components made on the test's message thread and painted into
// images, whose pixels are then read at named spots.

// A fixture for interface tests: makes the test thread JUCE's message thread, selects Silver,
// and installs a fresh TapeLookAndFeel as the default for the test (removed afterwards).
class UiTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    juce::LookAndFeel& lookAndFeel();

private:
    std::unique_ptr<juce::LookAndFeel> defaultLook;
};

// Sizes the component and paints it (with its children) into a new image of that size.
juce::Image paintComponent(juce::Component& component, int width, int height);

// Paints the component at its current size.
juce::Image paintComponent(juce::Component& component);

// An ARGB image of the given size, cleared to `background`, with `paint` drawn into it.
juce::Image paintImage(int width, int height, const std::function<void(juce::Graphics&)>& paint,
                       juce::Colour background = juce::Colours::transparentBlack);

// The colour at a pixel (not premultiplied).
juce::Colour pixelAt(const juce::Image& image, int x, int y);

// How many pixels of the image (or of `area` within it) satisfy the test.
int countPixels(const juce::Image& image, const std::function<bool(juce::Colour)>& test);
int countPixels(const juce::Image& image, juce::Rectangle<int> area, const std::function<bool(juce::Colour)>& test);

// The same size and the same colour at every pixel.
bool sameImages(const juce::Image& a, const juce::Image& b);

// Colours that agree on each channel to within `tolerance` (anti-aliasing, premultiplication).
bool closeColours(juce::Colour a, juce::Colour b, int tolerance = 2);

// gtest-friendly text of a colour: "#AARRGGBB".
std::string colourName(juce::Colour colour);

// Asserts that a pixel is close to the expected colour, naming both on failure.
#define EXPECT_PIXEL_NEAR(image, x, y, expected, tolerance)                                                   \
    EXPECT_PRED3(::wendloft::test::closeColours, ::wendloft::test::pixelAt((image), (x), (y)), (expected),  \
                 (tolerance))                                                                                 \
        << "pixel (" << (x) << ", " << (y) << ") is " << ::wendloft::test::colourName(::wendloft::test::pixelAt((image), (x), (y))) \
        << ", expected " << ::wendloft::test::colourName(expected)
} // namespace wendloft::test
