#pragma once

#include "ui/look/Skin.h"

#include <vector>

namespace wendloft::ui
{
// The ten skins that come with Wendloft, in their list order, each marked builtIn.
std::vector<Skin> builtInSkins();
} // namespace wendloft::ui
