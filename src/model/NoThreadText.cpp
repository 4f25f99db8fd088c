/*
 * Builds the user's message for work that could not get a thread to run on.
 */
#include "model/NoThreadText.h"

namespace wendloft
{
juce::String noThreadText(const juce::String& doing)
{
    return "Wendloft can't start " + doing + " - your computer is out of resources. Close some programs and try again.";
}
} // namespace wendloft
