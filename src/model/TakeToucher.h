#pragma once

#include "model/Take.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>

namespace wendloft
{
// Keeps the memory a growing take is written into next resident ahead of its writer, on a
// thread of its own. The kernel takes and clears a take's fresh pages on their first touch,
// which on a busy or virtual machine costs seconds per GiB; here that touch happens beside the
// writer, so a recorder never stalls on a page fault and a loader decodes while its next
// memory is being made ready on another core.
//
// It stays a bounded stretch ahead of the take's length and never passes the end it was given,
// so a file that claims more than it holds costs no more memory than the window.
class TakeToucher : private juce::Thread
{
public:
    TakeToucher();
    ~TakeToucher() override;

    TakeToucher(const TakeToucher&) = delete;
    TakeToucher& operator=(const TakeToucher&) = delete;

    // Starts keeping about `bytesAhead` bytes of sample memory past the take's length resident,
    // never for frames at or beyond `end`. A following already running is ended first.
    void follow(std::shared_ptr<Take> take, int64_t bytesAhead, int64_t end);
    // Ends the following; waits for the page in hand, never stops the thread by force.
    void stop();

private:
    void run() override;
    int64_t targetFrame() const;

    std::shared_ptr<Take> take;
    int64_t framesAhead = 0;
    int64_t end = 0;
};
} // namespace wendloft
