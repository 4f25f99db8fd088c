#pragma once

// Small takes and tapes for tests of the mix engine and playback.

#include "model/Tape.h"

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

namespace wendloft::test
{
// The rate of most tests' takes: a low rate keeps the takes small.
constexpr double smallRate = 8000.0;

// A take of `frames` frames whose sample of a channel and frame comes from `sample`.
inline std::shared_ptr<Take> makeTake(double rate, int channels, int64_t frames,
                                      const std::function<float(int, int64_t)>& sample)
{
    auto take = std::make_shared<Take>(rate, channels, static_cast<double>(frames) / rate + 1.0);
    std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
    for (int64_t i = 0; i < frames; ++i)
    {
        left[static_cast<size_t>(i)] = sample(0, i);
        right[static_cast<size_t>(i)] = sample(1, i);
    }
    const float* source[2] = { left.data(), right.data() };
    take->append(source, static_cast<int>(frames));
    return take;
}

inline std::shared_ptr<Take> constantTake(double rate, int64_t frames, float level)
{
    return makeTake(rate, 2, frames, [=](int, int64_t) { return level; });
}

inline std::shared_ptr<Take> sineTake(double rate, double hz, int64_t frames, float level = 0.5f)
{
    return makeTake(rate, 2, frames, [=](int, int64_t i) {
        return level * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    });
}

// The whole take as a clip at `offset` on the tape.
inline Clip clipOf(std::shared_ptr<Take> take, int64_t offset = 0)
{
    Clip clip;
    clip.edit = EditState::whole(take->getLength());
    clip.take = std::move(take);
    clip.offset = offset;
    return clip;
}

// A tape with one track per clip.
inline TapeState tapeWith(std::vector<Clip> clips, double rate = 48000.0)
{
    TapeState tape;
    tape.rate = rate;
    for (auto& clip : clips)
        tape.addTrack().appendClip(clip);
    return tape;
}

// A tape with one track per take, each holding the whole take from the tape's start.
inline TapeState tapeOf(const std::vector<std::shared_ptr<Take>>& takes, double rate = 48000.0)
{
    std::vector<Clip> clips;
    for (const auto& take : takes)
        clips.push_back(clipOf(take));
    return tapeWith(std::move(clips), rate);
}

inline std::shared_ptr<const TapeState> publish(TapeState tape)
{
    return std::make_shared<const TapeState>(std::move(tape));
}
} // namespace wendloft::test
