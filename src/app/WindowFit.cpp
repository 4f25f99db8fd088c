/*
 * Computes the main window's size for a new design size. It chooses a scale, either 1 or the
 * window's current one, and then applies a cap from the display's usable area.
 */
#include "app/WindowFit.h"

namespace wendloft
{
namespace
{
double keptScale(juce::Point<int> currentSize, juce::Point<int> oldDesign)
{
    // Each design edge is at least 1, so nothing is divided by zero. The smaller ratio is used, so
    // the whole deck stays visible.
    return juce::jmin(currentSize.x / static_cast<double>(juce::jmax(oldDesign.x, 1)),
                      currentSize.y / static_cast<double>(juce::jmax(oldDesign.y, 1)));
}

double displayCap(double width, double height, juce::Rectangle<int> usable)
{
    // Example: a 1920x1040 usable area and a 1500x1050 window give min(1, 1.2032, 0.8952) =
    // 0.8952, which makes the window 1343x940.
    const double cap = juce::jmin(1.0, 0.94 * usable.getWidth() / width, 0.94 * (usable.getHeight() - 40) / height);
    // A usable height of 40 or less would make the cap negative, so it is clamped to zero.
    return juce::jmax(0.0, cap);
}
} // namespace

juce::Point<int> fitWindowSize(juce::Point<int> currentSize, juce::Point<int> oldDesign, juce::Point<int> newDesign,
                               bool centre, std::optional<juce::Rectangle<int>> usableArea)
{
    const double scale = centre ? 1.0 : keptScale(currentSize, oldDesign);
    double width = newDesign.x * scale;
    double height = newDesign.y * scale;
    if (usableArea && width > 0.0 && height > 0.0)
    {
        const double cap = displayCap(width, height, *usableArea);
        width *= cap;
        height *= cap;
    }
    return { juce::roundToInt(width), juce::roundToInt(height) };
}
} // namespace wendloft
