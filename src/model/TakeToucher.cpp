#include "model/TakeToucher.h"

#include "platform/CpuPlacement.h"

#include <algorithm>
#include <limits>

namespace wendloft
{
namespace
{
// How often a toucher that is far enough ahead looks at the take again: a writer in real time
// moves a few hundred kilobytes a second, a loader at most a few hundred megabytes.
constexpr int lookAgainMs = 20;
// More threads than this clear pages no faster: the kernel's clearing meets the memory's speed.
constexpr int mostTouchThreads = 3;
} // namespace

class TakeToucher::Helper : public juce::Thread
{
public:
    explicit Helper(TakeToucher& t) : juce::Thread("Wendloft touch"), toucher(t) {}
    ~Helper() override { stopThread(-1); }

    void run() override { toucher.touch(*this); }

private:
    TakeToucher& toucher;
};

TakeToucher::TakeToucher() = default;

TakeToucher::~TakeToucher()
{
    stop();
}

int TakeToucher::threadsBesideAFastWriter()
{
    return std::clamp(platform::usableCpuCount() - 1, 1, mostTouchThreads);
}

void TakeToucher::follow(std::shared_ptr<Take> newTake, int64_t bytesAhead, int64_t newEnd, int threads)
{
    stop();
    take = std::move(newTake);
    if (take == nullptr)
        return;
    const int64_t frameBytes = take->channels * static_cast<int64_t>(sizeof(float));
    framesAhead = std::max<int64_t>(bytesAhead, 0) / frameBytes;
    end = std::min(newEnd, take->capacity);
    if (end <= take->getLength())
        return;
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    // The fuzzing build's readers make their pages themselves: how far helpers get beside them
    // depends on the machine's timing, and what a fuzzing run sees of the code must not.
    return;
#endif
    for (int t = 0; t < std::max(threads, 1); ++t)
    {
        helpers.push_back(std::make_unique<Helper>(*this));
        helpers.back()->startThread(juce::Thread::Priority::normal);
    }
}

void TakeToucher::stop()
{
    // A page takes milliseconds at worst: wait for it, for as long as it takes, rather than
    // cut a thread off in the middle of the take's memory.
    for (auto& helper : helpers)
    {
        helper->signalThreadShouldExit();
        helper->notify();
    }
    for (auto& helper : helpers)
        helper->waitForThreadToExit(-1);
    helpers.clear();
    take.reset();
}

int64_t TakeToucher::targetFrame() const
{
    const int64_t length = take->getLength();
    const int64_t ahead = std::min(framesAhead, std::numeric_limits<int64_t>::max() - length);
    return std::min(end, length + ahead);
}

void TakeToucher::touch(Helper& helper)
{
    while (! helper.threadShouldExit())
    {
        const int64_t target = targetFrame();
        const auto done = take->prepareAhead(target);
        if (done == Take::Preparing::failed || (done == Take::Preparing::allReady && target >= end))
            return; // the writer takes its own pages from here, as it would without a toucher
        if (done == Take::Preparing::allReady)
            helper.wait(lookAgainMs);
    }
}
} // namespace wendloft
