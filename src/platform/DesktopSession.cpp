/*
 * Reports Wayland only when XDG_SESSION_TYPE is set and is exactly "wayland".
 */
#include "platform/DesktopSession.h"

#include <cstdlib>
#include <cstring>

namespace wendloft::platform
{
bool isWaylandSession()
{
    const char* type = std::getenv("XDG_SESSION_TYPE");
    return type != nullptr && std::strcmp(type, "wayland") == 0;
}
} // namespace wendloft::platform
