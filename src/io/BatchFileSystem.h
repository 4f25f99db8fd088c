#pragma once

#include <juce_core/juce_core.h>

namespace wendloft::batch
{
// The text by which a file is recognised when it is added twice: its device and inode
// ("2049:1234567"), or its full path in lower case when the file system gives none.
juce::String identityOf(const juce::File& file);

// Renames without ever replacing: the empty text on success, "exists" when the target
// exists, else "The file could not be given its name (" + the system's error text + "): "
// + the target's full path.
juce::String renameWithoutReplacing(const juce::File& from, const juce::File& to);
} // namespace wendloft::batch
