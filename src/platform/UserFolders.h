#pragma once

#include <juce_core/juce_core.h>

namespace wendloft::platform
{
// The user's folders as the desktop names them (XDG base directories).
// The folder where programs keep their data: $XDG_DATA_HOME, else ~/.local/share.
juce::File userDataFolder();
// The folder where programs keep their settings: $XDG_CONFIG_HOME, else ~/.config.
juce::File userConfigFolder();
// The user's music folder: $XDG_MUSIC_DIR, else JUCE's idea of it.
juce::File userMusicFolder();
} // namespace wendloft::platform
