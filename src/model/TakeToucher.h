#pragma once

#include "model/Take.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace wendloft
{
// Keeps the memory a growing take is written into next resident ahead of its writer, on
// threads of its own. The kernel takes and clears a take's fresh pages on their first touch,
// which on a busy or virtual machine costs seconds per GiB; here that touch happens beside the
// writer, so a recorder never stalls on a page fault and a loader decodes while its next
// memory is being made ready on other cores.
//
// It stays a bounded stretch ahead of the take's length and never passes the end it was given,
// so a file that claims more than it holds costs no more memory than the window.
class TakeToucher
{
public:
    TakeToucher();
    ~TakeToucher();

    TakeToucher(const TakeToucher&) = delete;
    TakeToucher& operator=(const TakeToucher&) = delete;

    // Starts keeping about `bytesAhead` bytes of sample memory past the take's length resident,
    // never for frames at or beyond `end`, with `threads` threads (at least one) that each take
    // the next page nobody has taken yet. A following already running is ended first.
    void follow(std::shared_ptr<Take> take, int64_t bytesAhead, int64_t end, int threads = 1);
    // Ends the following; waits for the pages in hand, never stops a thread by force.
    void stop();

    // How many threads a writer that outpaces one toucher (a loader) may have touching ahead of
    // it: a few, leaving a processor for the writer.
    static int threadsBesideAFastWriter();

private:
    class Helper;
    void touch(Helper& helper);
    int64_t targetFrame() const;

    std::shared_ptr<Take> take;
    int64_t framesAhead = 0;
    int64_t end = 0;
    std::vector<std::unique_ptr<Helper>> helpers;
};
} // namespace wendloft
