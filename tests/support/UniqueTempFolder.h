#pragma once

#include <juce_core/juce_core.h>

namespace wendloft::test
{
// Makes a new folder under the temporary folder whose name no other process can pick at the
// same time (test programs run side by side, and one that finishes must never delete the files
// another is still using). An invalid File when it cannot be made.
juce::File makeUniqueTempFolder(const juce::String& prefix);
} // namespace wendloft::test
