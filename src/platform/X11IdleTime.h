#pragma once

#include <optional>

namespace wendloft::platform
{
// Seconds since the user last used keyboard or mouse on the X display named by DISPLAY,
// from the X screen-saver extension. Nothing when there is no display or it lacks the
// extension. Keeps one display connection of its own, made again when DISPLAY changes or the
// connection broke. Safe to call from any thread.
std::optional<double> x11SecondsSinceLastInput();
} // namespace wendloft::platform
