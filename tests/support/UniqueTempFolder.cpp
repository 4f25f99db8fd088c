#include "UniqueTempFolder.h"

#include <cstdlib>
#include <string>

namespace wendloft::test
{
juce::File makeUniqueTempFolder(const juce::String& prefix)
{
    auto pattern = juce::File::getSpecialLocation(juce::File::tempDirectory)
                       .getChildFile(prefix + "-XXXXXX")
                       .getFullPathName()
                       .toStdString();
    if (::mkdtemp(pattern.data()) == nullptr)
        return {};
    return juce::File(juce::String(pattern));
}
} // namespace wendloft::test
