// The main window's fit rule for the displays it meets.
#include "app/WindowFit.h"

#include <gtest/gtest.h>

namespace wendloft
{
namespace
{
// One row of the rule's table, named by `what` so a failing row says which case it was.
struct FitCase
{
    const char* what;
    // `current` is left empty in the rows that open the window, and holds the window's size in the
    // rows where the view changes.
    juce::Point<int> current, oldDesign, newDesign;
    bool centre;
    // Empty for no display; those rows get the design size back unscaled.
    std::optional<juce::Rectangle<int>> usable;
    juce::Point<int> expected;
};

const juce::Point<int> simple{ 1200, 780 };
const juce::Point<int> advanced{ 1500, 846 };
// Both areas start 25 pixels down, so the fit works with a height of 775 or 1055.
const juce::Rectangle<int> laptop{ 0, 25, 1280, 775 };
const juce::Rectangle<int> fullHd{ 0, 25, 1920, 1055 };

TEST(WindowFitTest, SizesFollowTheRuleForEachDisplay)
{
    // For example, in the large-display row, 600 of 1200 is a scale of 0.5, so the advanced 1500 x
    // 846 becomes 750 x 423. In the zero-design row, a current 100 gives 100 times the new design.
    const std::vector<FitCase> cases{
        { "simple deck on a small display", {}, simple, simple, true, laptop, { 1063, 691 } },
        { "advanced deck at start on a small display", {}, simple, advanced, true, laptop, { 1203, 679 } },
        { "never enlarged at start", {}, simple, simple, true, fullHd, { 1200, 780 } },
        { "view change keeps the scale, then the cap", { 1063, 691 }, simple, advanced, false, laptop, { 1203, 679 } },
        { "view change on a large display keeps the scale", { 600, 390 }, simple, advanced, false, fullHd, { 750, 423 } },
        { "a window made larger by hand keeps its scale up to the cap", { 1800, 1170 }, simple, simple, false, fullHd,
          { 1468, 954 } },
        { "no display: unscaled", {}, simple, advanced, true, std::nullopt, { 1500, 846 } },
        { "an old design size of zero does not divide by zero", { 100, 100 }, { 0, 0 }, simple, false, std::nullopt,
          { 120000, 78000 } },
        { "a display too short for anything gives nothing", {}, simple, simple, true, juce::Rectangle<int>(0, 0, 800, 30),
          { 0, 0 } },
        { "the Xvfb screen of the tests", {}, simple, simple, true, juce::Rectangle<int>(0, 0, 1280, 800), { 1099, 714 } },
    };
    for (const auto& c : cases)
    {
        const auto size = fitWindowSize(c.current, c.oldDesign, c.newDesign, c.centre, c.usable);
        EXPECT_EQ(size, c.expected) << c.what << ": got " << size.x << " x " << size.y;
    }
}
} // namespace
} // namespace wendloft
