/*
 * Finds the folder of shipped resource files relative to the executable, preferring a build-tree
 * "Resources" folder over an installed share/wendloft folder.
 */
#include "platform/ResourcesFolder.h"

namespace wendloft::platform
{
juce::File resourcesFolder()
{
    return resourcesFolderFor(juce::File::getSpecialLocation(juce::File::currentExecutableFile));
}

juce::File resourcesFolderFor(const juce::File& executable)
{
    const auto beside = executable.getSiblingFile("Resources");
    if (beside.isDirectory())
        return beside;
    const auto installed = executable.getParentDirectory().getParentDirectory().getChildFile("share/wendloft");
    if (installed.isDirectory())
        return installed;
    // When neither folder exists, the "Resources" path beside the executable is still returned,
    // even though it is not a directory.
    return beside;
}
} // namespace wendloft::platform
