#include "platform/MonitorMixer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace wendloft::platform
{
namespace
{
// A stream's block is placed to end this far ahead of the clock, so that a server that hands
// over its audio in bursts never lands behind what the consumer has already filled with
// silence.
constexpr double leadSeconds = 0.2;
// A stream that has fallen this far behind the clock has lost frames (it stopped delivering
// for a while, or its device's clock ran slow): it is placed anew, leaving a gap.
constexpr double breakSeconds = 0.1;
// A stream that has gone quiet is waited for this many times its longest pause: on a busy
// machine a server that delivers in bursts now and then pauses much longer than usual.
constexpr int64_t pausesWaited = 4;
} // namespace

MonitorMixer::MonitorMixer(double rateHz, int channelCount, int capacityFrames, int64_t start, int64_t holdBack,
                           int64_t maxWait)
    : rate(rateHz),
      channels(std::max(1, channelCount)),
      capacity(std::max(1, capacityFrames)),
      startNs(start),
      holdBackNs(holdBack),
      maxWaitNs(std::max(holdBack, maxWait)),
      breakFrames(static_cast<int64_t>(breakSeconds * rateHz)),
      leadFrames(static_cast<int64_t>(leadSeconds * rateHz)),
      ring(static_cast<size_t>(capacity) * static_cast<size_t>(channels), 0.0f)
{
    inputs.reserve(32);
}

void MonitorMixer::setReceiver(Receive receive, void* context)
{
    receiver = receive;
    receiverContext = context;
}

void MonitorMixer::addInput(Input& input, int64_t madeNs)
{
    input = Input {};
    // A new stream is waited for from its making: a busy server can start it late and then
    // hand over all it has played since.
    input.lastNs = madeNs;
    inputs.push_back(&input);
}

void MonitorMixer::removeInput(Input& input)
{
    inputs.erase(std::remove(inputs.begin(), inputs.end(), &input), inputs.end());
}

void MonitorMixer::setLive(Input& input, bool live)
{
    if (live && !input.live)
    {
        // Playing again after a pause: its next block starts a new stretch, and the pause was
        // the program's, not the server's.
        input.stopped = input.anchored;
        input.lastNs = 0;
    }
    input.live = live;
}

int64_t MonitorMixer::positionAt(int64_t ns) const
{
    return static_cast<int64_t>(std::floor(static_cast<double>(ns - startNs) * rate / 1e9));
}

int64_t MonitorMixer::waitFor(const Input& input, int64_t nowNs) const
{
    // Until an input has delivered for as long as the longest wait, its pauses are not known.
    if (!input.anchored || nowNs - input.firstNs < maxWaitNs)
        return maxWaitNs;
    // A stream that delivers in bursts is now and then held back by a busy server far longer
    // than its usual pause (over a second), and then hands over all it held: it is waited for
    // the whole bound. A steady stream is waited for only a few of its pauses.
    if (input.longestPauseNs * pausesWaited > holdBackNs)
        return maxWaitNs;
    return holdBackNs;
}

void MonitorMixer::learnPause(Input& input, int64_t nowNs) const
{
    if (input.lastNs > 0 && input.live)
        input.longestPauseNs = std::max(input.longestPauseNs, std::min(nowNs - input.lastNs, maxWaitNs));
}

bool MonitorMixer::placesAnew(const Input& input, int64_t nowNs) const
{
    return !input.anchored || input.stopped || input.breakNext || input.end < positionAt(nowNs) - breakFrames;
}

void MonitorMixer::place(Input& input, int64_t frames, int64_t nowNs)
{
    const int64_t now = positionAt(nowNs);
    const int64_t start = input.anchor + input.count;
    // A delivery ends about now: a first one can carry what the server held back before the
    // stream was started, and a late one what it held back since.
    const int64_t endNow = now + leadFrames;
    // Behind the clock by more than the stream is waited for, it has lost frames; a stream
    // that is waited for long may be handing over the first part of what it held back.
    const int64_t waitFrames = static_cast<int64_t>(static_cast<double>(waitFor(input, nowNs)) * rate / 1e9);
    const bool stalled = start + frames < now - std::max(breakFrames, waitFrames);
    // Frames that would run clearly ahead of the clock came faster than it: they are the rest
    // of a held-back backlog whose first pieces came a moment before, and end now too.
    const bool ahead = start + frames > endNow + breakFrames;
    if (input.anchored && !input.breakNext && !input.stopped && !stalled && !ahead && start >= emitted)
        return;
    // A stream whose late delivery brings it back to the clock lost nothing: the server held
    // its frames back and has now handed them all over. They stay at their place; only those
    // the mix has already gone past (it waited as long as it could) are lost to the take.
    if (input.anchored && !input.breakNext && std::abs(start + frames - endNow) <= breakFrames)
    {
        input.stopped = false;
        return;
    }
    // Frames were lost (it overflowed, or resumed far behind the clock while it was meant to
    // be playing): a gap the mix could not wait out.
    if (input.anchored && input.live && !input.stopped && (input.breakNext || stalled))
        gaps.fetch_add(1, std::memory_order_relaxed);
    if (!input.anchored)
        input.firstNs = nowNs;
    int64_t first = endNow - frames;
    // A few frames that would land just behind what has been handed on go right after it
    // instead; a long delivery keeps its place, and its part the mix went past is lost.
    if (first < emitted && emitted - first <= breakFrames)
        first = emitted;
    input.anchor = first - input.count;
    input.anchored = true;
    input.breakNext = false;
    input.stopped = false;
}

void MonitorMixer::add(Input& input, const float* interleaved, int frames, int64_t nowNs, int64_t framesToFollow)
{
    if (frames <= 0)
        return;
    // A stream the mix went on without was counted as a gap then.
    const bool lossCounted = input.stopped || !input.live;
    const int gapsBefore = gaps.load(std::memory_order_relaxed);
    // Placed by what was known of its pauses before this one. The time from its making to its
    // first block is the server starting it, not a pause.
    const bool delivering = input.anchored;
    place(input, frames + std::max<int64_t>(framesToFollow, 0), nowNs);
    if (delivering)
        learnPause(input, nowNs);
    const int64_t start = input.anchor + input.count;
    // Frames behind what was handed on can no longer be placed: the take is past them. One
    // gap for the whole late stretch.
    const bool late = start < emitted;
    if (late && !input.late && !lossCounted && gaps.load(std::memory_order_relaxed) == gapsBefore)
        gaps.fetch_add(1, std::memory_order_relaxed);
    input.late = late;
    input.count += frames;
    input.end = start + frames;
    input.lastNs = nowNs;
    placedUpTo = std::max(placedUpTo, input.end);

    // Make room when this input runs further ahead than the ring holds.
    if (input.end - emitted > capacity)
        emitUpTo(input.end - capacity);
    if (interleaved == nullptr)
        return;
    for (int64_t position = std::max(start, emitted); position < input.end; ++position)
    {
        const float* from = interleaved + (position - start) * channels;
        float* to = ring.data() + static_cast<size_t>(position % capacity) * static_cast<size_t>(channels);
        for (int c = 0; c < channels; ++c)
            to[c] += from[c];
    }
}

int64_t MonitorMixer::readyUpTo(int64_t nowNs) const
{
    int64_t slowestWaited = std::numeric_limits<int64_t>::max();
    for (const Input* input : inputs)
    {
        const bool waited = input->live && !input->stopped && input->lastNs > 0
                            && nowNs - input->lastNs <= waitFor(*input, nowNs);
        if (waited)
            slowestWaited = std::min(slowestWaited, input->end);
    }
    // With no one to wait for, everything delivered goes on, including the last frames of
    // streams that have ended.
    const int64_t target = slowestWaited == std::numeric_limits<int64_t>::max() ? placedUpTo : slowestWaited;
    return std::min(target, emitted + capacity);
}

void MonitorMixer::publishDelay(int64_t nowNs)
{
    int64_t longest = 0;
    for (const Input* input : inputs)
        if (input->live && !input->stopped)
            longest = std::max(longest, waitFor(*input, nowNs));
    delay.store(longest, std::memory_order_relaxed);
}

void MonitorMixer::emit(int64_t nowNs)
{
    emitUpTo(readyUpTo(nowNs));
    publishDelay(nowNs);
}

void MonitorMixer::flush()
{
    emitUpTo(placedUpTo, false);
}

void MonitorMixer::emitUpTo(int64_t target, bool goingOn)
{
    if (target <= emitted)
        return;
    // The mix goes on without every input that has not delivered up to the target.
    for (Input* input : inputs)
    {
        if (!input->anchored || input->stopped || input->end >= target)
            continue;
        input->stopped = true;
        if (input->live && goingOn)
            gaps.fetch_add(1, std::memory_order_relaxed);
    }
    while (emitted < target)
    {
        const int offset = static_cast<int>(emitted % capacity);
        const int frames = static_cast<int>(std::min<int64_t>(target - emitted, capacity - offset));
        float* block = ring.data() + static_cast<size_t>(offset) * static_cast<size_t>(channels);
        const auto hostNs = startNs + static_cast<int64_t>(std::llround(static_cast<double>(emitted) * 1e9 / rate));
        if (receiver != nullptr)
            receiver(receiverContext, block, channels, frames, hostNs);
        std::fill(block, block + static_cast<size_t>(frames) * static_cast<size_t>(channels), 0.0f);
        emitted += frames;
    }
}
} // namespace wendloft::platform
