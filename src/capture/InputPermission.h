#pragma once

#include <functional>

namespace wendloft
{
// Whether Wendloft may record from audio inputs.
enum class InputAccess
{
    allowed = 0,
    notAsked = 1, // the user has not been asked yet
    refused = 2   // restricted or denied
};

// The current microphone permission. Message thread or recorder thread.
InputAccess inputAccess();

// Asks the user for the microphone permission. `done` runs later, always on the message thread,
// with the answer, even when the user decided before.
void requestInputAccess(std::function<void(bool granted)> done);

// Holds the computer awake against idle sleep while `on` (a recording runs or the record timer
// waits); releases the hold when not. Repeated calls with the same value change nothing and at
// most one hold exists; a hold that could not be made is tried again on the next call with true.
// Returns whether the computer is held awake once the call is done: false for a hold the
// system refused or could not be asked for. Asking for the hold may wait a couple of seconds for
// the system bus: call it from one thread that may wait (the Session's calls go through the bus
// thread, platform/BusThread.h).
bool keepPcAwake(bool on);

// Seconds since the user last touched keyboard or mouse; 0 when that cannot be known. On a
// Wayland desktop it may wait a couple of seconds for the session bus: not for the message
// thread (the Session reads it through the bus thread).
double secondsSinceLastInput();
} // namespace wendloft
