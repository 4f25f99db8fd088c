#pragma once

#include <juce_core/juce_core.h>

namespace wendloft::platform
{
// A fresh folder of its own in the system's temporary folder, made with mkdtemp (readable by
// this user only, never an existing name), removed with everything in it when this goes.
class PrivateTempFolder
{
public:
    explicit PrivateTempFolder(const juce::String& prefix);
    ~PrivateTempFolder();
    PrivateTempFolder(const PrivateTempFolder&) = delete;
    PrivateTempFolder& operator=(const PrivateTempFolder&) = delete;

    // The folder; juce::File() when it could not be made.
    const juce::File& getFolder() const { return folder; }

private:
    juce::File folder;
};
} // namespace wendloft::platform
