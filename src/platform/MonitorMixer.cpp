#include "platform/MonitorMixer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace wendloft::platform
{
namespace
{
// A stream is placed this far ahead of the clock, so that a server that hands over its audio
// in bursts never lands behind what the consumer has already filled with silence.
constexpr double leadSeconds = 0.2;
// A stream that has fallen this far behind the clock has stopped delivering for a while
// (paused, moved, or its device's clock ran slow): it is placed anew, leaving a gap.
constexpr double breakSeconds = 0.1;
} // namespace

MonitorMixer::MonitorMixer(double rateHz, int channelCount, int capacityFrames, int64_t start, int64_t holdBack)
    : rate(rateHz),
      channels(std::max(1, channelCount)),
      capacity(std::max(1, capacityFrames)),
      startNs(start),
      holdBackNs(holdBack),
      holdBackFrames(static_cast<int64_t>(static_cast<double>(holdBack) * rateHz / 1e9)),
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

void MonitorMixer::addInput(Input& input)
{
    input = Input {};
    inputs.push_back(&input);
}

void MonitorMixer::removeInput(Input& input)
{
    inputs.erase(std::remove(inputs.begin(), inputs.end(), &input), inputs.end());
}

int64_t MonitorMixer::positionAt(int64_t ns) const
{
    return static_cast<int64_t>(std::floor(static_cast<double>(ns - startNs) * rate / 1e9));
}

void MonitorMixer::place(Input& input, int frames, int64_t nowNs)
{
    const int64_t now = positionAt(nowNs);
    const int64_t expectedEnd = input.anchor + input.count + frames;
    const bool stalled = expectedEnd < now - breakFrames;
    const bool fellBehind = expectedEnd <= emitted - breakFrames;
    if (!input.anchored || input.breakNext || stalled || fellBehind)
    {
        input.anchor = std::max(now + leadFrames, emitted) - input.count;
        input.anchored = true;
        input.breakNext = false;
    }
}

void MonitorMixer::add(Input& input, const float* interleaved, int frames, int64_t nowNs)
{
    if (frames <= 0)
        return;
    place(input, frames, nowNs);
    const int64_t start = input.anchor + input.count;
    input.count += frames;
    input.end = start + frames;
    input.lastNs = nowNs;

    // Make room when this input runs further ahead than the ring holds.
    if (input.end - emitted > capacity)
        emitUpTo(input.end - capacity);

    const int64_t first = std::max(start, emitted);
    if (first > start)
        late.fetch_add(first - start, std::memory_order_relaxed);
    if (interleaved == nullptr)
        return;
    for (int64_t position = first; position < input.end; ++position)
    {
        const float* from = interleaved + (position - start) * channels;
        float* to = ring.data() + static_cast<size_t>(position % capacity) * static_cast<size_t>(channels);
        for (int c = 0; c < channels; ++c)
            to[c] += from[c];
    }
}

int64_t MonitorMixer::readyUpTo(int64_t nowNs) const
{
    int64_t slowestActive = std::numeric_limits<int64_t>::max();
    int64_t furthest = emitted;
    for (const Input* input : inputs)
    {
        if (!input->anchored)
            continue;
        furthest = std::max(furthest, input->end);
        if (nowNs - input->lastNs < holdBackNs)
            slowestActive = std::min(slowestActive, input->end);
    }
    int64_t target = slowestActive == std::numeric_limits<int64_t>::max() ? furthest : slowestActive;
    target = std::max(target, std::min(furthest, positionAt(nowNs) - holdBackFrames));
    return std::min(target, emitted + capacity);
}

void MonitorMixer::emit(int64_t nowNs)
{
    emitUpTo(readyUpTo(nowNs));
}

void MonitorMixer::emitUpTo(int64_t target)
{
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
