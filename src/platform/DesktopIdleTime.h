#pragma once

#include <optional>

namespace wendloft::platform
{
// Seconds since the user last used keyboard or mouse anywhere on the desktop, from the
// desktop's own idle monitor on the session bus: GNOME's (org.gnome.Mutter.IdleMonitor), else
// the screen saver's (org.freedesktop.ScreenSaver, as KDE offers it). Nothing when neither
// answers. Each asks at most a tenth of a second; a monitor that let a question go unanswered
// is not asked again for a minute unless another program is seen to take its name (a bus too
// busy to say who holds the name changes nothing). Keeps one bus connection of its own, made
// again when the session bus's address changes or the bus went away; making it may wait for the
// bus's handshake (sdbus::openBus), so this is for a thread that may wait, never the message
// thread. Safe to call from any thread.
std::optional<double> desktopSecondsSinceLastInput();
} // namespace wendloft::platform
