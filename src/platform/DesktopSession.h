#pragma once

namespace wendloft::platform
{
// Whether the desktop session runs on Wayland (XDG_SESSION_TYPE is "wayland"). Wendloft's own
// window then runs through XWayland, which sees only the keys and pointer moves that go to
// X11 windows.
bool isWaylandSession();
} // namespace wendloft::platform
