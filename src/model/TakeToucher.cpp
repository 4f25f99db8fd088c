#include "model/TakeToucher.h"

#include <algorithm>
#include <limits>

namespace wendloft
{
namespace
{
// How often a toucher that is far enough ahead looks at the take again: a writer in real time
// moves a few hundred kilobytes a second, a loader at most a few hundred megabytes.
constexpr int lookAgainMs = 20;
} // namespace

TakeToucher::TakeToucher() : juce::Thread("Wendloft touch") {}

TakeToucher::~TakeToucher()
{
    stop();
}

void TakeToucher::follow(std::shared_ptr<Take> newTake, int64_t bytesAhead, int64_t newEnd)
{
    stop();
    take = std::move(newTake);
    if (take == nullptr)
        return;
    const int64_t frameBytes = take->channels * static_cast<int64_t>(sizeof(float));
    framesAhead = std::max<int64_t>(bytesAhead, 0) / frameBytes;
    end = std::min(newEnd, take->capacity);
    if (end > take->getLength())
        startThread(juce::Thread::Priority::normal);
}

void TakeToucher::stop()
{
    // A page takes milliseconds at worst: wait for it, for as long as it takes, rather than
    // cut the thread off in the middle of the take's memory.
    signalThreadShouldExit();
    notify();
    waitForThreadToExit(-1);
    take.reset();
}

int64_t TakeToucher::targetFrame() const
{
    const int64_t length = take->getLength();
    const int64_t ahead = std::min(framesAhead, std::numeric_limits<int64_t>::max() - length);
    return std::min(end, length + ahead);
}

void TakeToucher::run()
{
    while (! threadShouldExit())
    {
        const int64_t target = targetFrame();
        const auto done = take->prepareAhead(target);
        if (done == Take::Preparing::failed || (done == Take::Preparing::allReady && target >= end))
            return; // the writer takes its own pages from here, as it would without a toucher
        if (done == Take::Preparing::allReady)
            wait(lookAgainMs);
    }
}
} // namespace wendloft
