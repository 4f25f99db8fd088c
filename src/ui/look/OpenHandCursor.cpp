#include "ui/look/OpenHandCursor.h"

namespace wendloft::ui
{
namespace
{
constexpr float grid = 16.0f; // the hand is laid out on a 16-unit square

juce::Path handShape()
{
    juce::Path hand;
    // Four fingers, the middle two the longest, with a gap between them that the outline fills.
    const float tops[] = { 3.0f, 1.5f, 2.0f, 3.5f };
    for (int i = 0; i < 4; ++i)
        hand.addRoundedRectangle(3.8f + 2.5f * (float) i, tops[i], 2.0f, 9.0f - tops[i], 1.0f);
    hand.addRoundedRectangle(3.8f, 6.5f, 9.5f, 8.0f, 2.5f); // the palm
    juce::Path thumb;
    thumb.addRoundedRectangle(-1.1f, -3.5f, 2.2f, 5.0f, 1.1f);
    hand.addPath(thumb, juce::AffineTransform::rotation(-0.8f).translated(4.3f, 11.0f));
    return hand;
}
} // namespace

OpenHandCursor::OpenHandCursor() : cursor(picture(), hotSpot.x, hotSpot.y)
{
}

juce::Image OpenHandCursor::picture()
{
    juce::Image image(juce::Image::ARGB, size, size, true);
    juce::Graphics g(image);
    const auto hand = handShape();
    const auto toPixels = juce::AffineTransform::scale((float) size / grid);
    // The outline is every part's own outline; the white fill then covers where parts overlap,
    // leaving the hand's edge and the lines between the fingers.
    g.setColour(juce::Colours::black);
    g.strokePath(hand, juce::PathStrokeType(1.2f), toPixels);
    g.setColour(juce::Colours::white);
    g.fillPath(hand, toPixels);
    return image;
}
} // namespace wendloft::ui
