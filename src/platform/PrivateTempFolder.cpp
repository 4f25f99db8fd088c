/*
 * Makes the folder with mkdtemp in the constructor and, only if that worked, deletes it with its
 * contents in the destructor.
 */
#include "platform/PrivateTempFolder.h"

#include <cstdlib>
#include <vector>

namespace wendloft::platform
{
PrivateTempFolder::PrivateTempFolder(const juce::String& prefix)
{
    const auto pattern = juce::File::getSpecialLocation(juce::File::tempDirectory)
                             .getChildFile(prefix + ".XXXXXX")
                             .getFullPathName()
                             .toStdString();
    // mkdtemp fills in the trailing XXXXXX in place, so it needs a writable copy that ends in a
    // NUL.
    std::vector<char> path(pattern.begin(), pattern.end());
    path.push_back('\0');
    if (mkdtemp(path.data()) != nullptr)
        folder = juce::File(juce::String::fromUTF8(path.data()));
}

PrivateTempFolder::~PrivateTempFolder()
{
    if (folder != juce::File())
        folder.deleteRecursively(false);
}
} // namespace wendloft::platform
