#pragma once

#include <functional>

namespace wendloft::platform
{
// Runs a call that may wait for a message bus (a handshake, an answer) on the bus thread, one
// call after another in the order given, and returns at once: for callers that must never wait,
// such as the message thread. The thread is started on first use and lives until the program
// ends; ending the program never waits for a call under way, so a call must keep only state that
// outlives it and reach nothing a static destructor frees (JUCE's threads, message manager,
// logger and singletons among it).
//
// False when no thread can be started for the bus (the system's limit of threads or memory is
// reached): the call is given up and never runs, and the next call tries to start the thread
// again.
bool runOnBusThread(std::function<void()> call);
} // namespace wendloft::platform
