#include "capture/InputPermission.h"

#include "platform/DesktopIdleTime.h"
#include "platform/DesktopSession.h"
#include "platform/IdleSleepHold.h"
#include "platform/MicrophoneAccess.h"
#include "platform/X11IdleTime.h"

#include <juce_events/juce_events.h>

namespace wendloft
{
namespace
{
// The one keep-awake hold; empty while none exists. Never destroyed: the program may end
// while the hold is being asked for on another thread (the system closes its descriptor then).
platform::IdleSleepHold& awakeHold()
{
    static auto* hold = new platform::IdleSleepHold;
    return *hold;
}
} // namespace

InputAccess inputAccess()
{
    switch (platform::microphoneAccess())
    {
        case platform::MicrophoneAccess::granted: return InputAccess::allowed;
        case platform::MicrophoneAccess::notDetermined: return InputAccess::notAsked;
        case platform::MicrophoneAccess::denied: break;
    }
    return InputAccess::refused;
}

void requestInputAccess(std::function<void(bool granted)> done)
{
    // Nothing to ask on this system: the answer is the permission as it stands, delivered
    // through the message queue like an answer from the user would be.
    const bool granted = platform::microphoneAccess() == platform::MicrophoneAccess::granted;
    juce::MessageManager::callAsync([done = std::move(done), granted] {
        if (done)
            done(granted);
    });
}

bool keepPcAwake(bool on)
{
    auto& hold = awakeHold();
    if (on && ! hold.isHeld())
        hold = platform::IdleSleepHold::acquire("Wendloft", "Wendloft recording or timer");
    else if (! on && hold.isHeld())
        hold.release();
    return hold.isHeld();
}

double secondsSinceLastInput()
{
    // XWayland counts only what is typed into X11 windows: on Wayland the desktop's own idle
    // monitor knows better, when it has one.
    if (platform::isWaylandSession())
        if (const auto seconds = platform::desktopSecondsSinceLastInput())
            return *seconds;
    return platform::x11SecondsSinceLastInput().value_or(0.0);
}
} // namespace wendloft
