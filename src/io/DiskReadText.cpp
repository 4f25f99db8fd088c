/*
 * Joins the subject and the system's reason into one sentence ending in a full stop.
 */
#include "io/DiskReadText.h"

namespace wendloft
{
juce::String diskReadText(const juce::String& what, const juce::String& reason)
{
    return what + " could not be read from the disk: " + reason + ".";
}
} // namespace wendloft
