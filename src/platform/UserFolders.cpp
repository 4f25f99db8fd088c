#include "platform/UserFolders.h"

namespace wendloft::platform
{
namespace
{
// An XDG variable counts only when it holds an absolute path; otherwise the fallback
// below the home folder is used, as the XDG base directory rules ask.
juce::File fromVariableOr(const char* variable, const char* fallbackBelowHome)
{
    const auto value = juce::SystemStats::getEnvironmentVariable(variable, {});
    if (juce::File::isAbsolutePath(value))
        return juce::File(value);
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(fallbackBelowHome);
}
} // namespace

juce::File userDataFolder()
{
    return fromVariableOr("XDG_DATA_HOME", ".local/share");
}

juce::File userConfigFolder()
{
    return fromVariableOr("XDG_CONFIG_HOME", ".config");
}

juce::File userMusicFolder()
{
    const auto value = juce::SystemStats::getEnvironmentVariable("XDG_MUSIC_DIR", {});
    if (juce::File::isAbsolutePath(value))
        return juce::File(value);
    return juce::File::getSpecialLocation(juce::File::userMusicDirectory);
}
} // namespace wendloft::platform
