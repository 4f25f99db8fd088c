#pragma once

#include <juce_core/juce_core.h>

namespace wendloft::test
{
// A fresh folder of its own under the temporary folder (no other test program running at the
// same time can get the same one), deleted with everything in it at destruction.
class ScratchFolder
{
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    juce::File file(const juce::String& name) const { return folder.getChildFile(name); }
    const juce::File folder;
};
} // namespace wendloft::test
