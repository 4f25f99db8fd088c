#pragma once

#include <juce_core/juce_core.h>

namespace wendloft::platform
{
// A hold that keeps the machine from going to sleep while it is idle: logind's
// "sleep:idle" inhibitor in "block" mode, asked for over the system bus. logind keeps the
// inhibitor as long as the descriptor it returns stays open, so the hold is that descriptor.
class IdleSleepHold
{
public:
    IdleSleepHold() = default; // no hold
    ~IdleSleepHold();
    IdleSleepHold(IdleSleepHold&& other) noexcept;
    IdleSleepHold& operator=(IdleSleepHold&& other) noexcept;
    IdleSleepHold(const IdleSleepHold&) = delete;
    IdleSleepHold& operator=(const IdleSleepHold&) = delete;

    // Asks logind for the hold on behalf of `who`, giving `why` as the reason users see.
    // Any failure (no system bus, no logind, a refusal, no handshake or no answer within two
    // seconds each) gives an empty hold; nothing is reported. May wait that long: never on the
    // message thread.
    static IdleSleepHold acquire(const juce::String& who, const juce::String& why);

    bool isHeld() const { return descriptor >= 0; }
    void release();

private:
    explicit IdleSleepHold(int fd) : descriptor(fd) {}
    int descriptor = -1;
};
} // namespace wendloft::platform
