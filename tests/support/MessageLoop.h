#pragma once

#include <functional>

namespace wendloft::test
{
// Makes the calling thread JUCE's message thread (once per program).
void becomeMessageThread();

// Runs the message loop on the calling thread until `done` is true or timeoutMs have passed;
// returns `done`'s last answer.
bool runMessagesUntil(const std::function<bool()>& done, int timeoutMs);

// Runs the message loop for a while, handling whatever arrives.
void runMessagesFor(int milliseconds);
} // namespace wendloft::test
