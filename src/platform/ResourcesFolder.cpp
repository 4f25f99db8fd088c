#include "platform/ResourcesFolder.h"

namespace wendloft::platform
{
juce::File resourcesFolder()
{
    return juce::File::getSpecialLocation(juce::File::currentExecutableFile).getSiblingFile("Resources");
}
} // namespace wendloft::platform
