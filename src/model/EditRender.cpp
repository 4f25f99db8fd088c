#include "model/EditRender.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace wendloft
{
namespace
{
constexpr int chunkFrames = 1024;
constexpr int peakChunkFrames = 8192;

struct Scratch
{
    float left[chunkFrames];
    float right[chunkFrames];
    float* channels[2] = { left, right };
};

// Reads the take frames each segment plays in edit frames f .. f + n - 1 into the scratch.
void readSegments(const Take& take, const EditState& edit, int64_t f, int n, Scratch& scratch)
{
    const auto chunkEnd = f + n;
    int64_t p = 0;
    for (const auto& s : edit.segments)
    {
        if (p >= chunkEnd)
            break;
        const auto q = p + s.length();
        const auto a = std::max(p, f);
        const auto b = std::min(q, chunkEnd);
        if (a < b)
        {
            const auto count = static_cast<int>(b - a);
            float* into[2] = { scratch.left + (a - f), scratch.right + (a - f) };
            if (! s.reversed)
            {
                take.read(s.start + (a - p), count, into);
            }
            else
            {
                take.read(s.end - (b - p), count, into);
                for (int c = 0; c < take.channels; ++c)
                    std::reverse(into[c], into[c] + count);
            }
        }
        p = q;
    }
}

// Replaces the frames around each join with a crossfade from what would follow the earlier
// segment to what would lead into the later one, so a cut never clicks.
void crossfadeJoins(const Take& take, const EditState& edit, int64_t f, int n, Scratch& scratch)
{
    const auto& segments = edit.segments;
    if (segments.size() < 2)
        return;
    const auto width = std::max<int64_t>(2, std::lround(take.sampleRate * 0.005));
    const auto half = width / 2;
    const auto chunkEnd = f + n;

    int64_t t = 0;
    for (size_t i = 1; i < segments.size(); ++i)
    {
        const auto& before = segments[i - 1];
        const auto& after = segments[i];
        t += before.length();
        const auto v = std::min({ half, before.length() / 2, after.length() / 2 });
        if (t - v >= chunkEnd)
            break;
        const auto from = std::max(t - v, f);
        const auto to = std::min(t + v, chunkEnd);
        for (auto u = from; u < to; ++u)
        {
            const auto mix = (static_cast<float>(u - (t - v)) + 0.5f) / static_cast<float>(2 * v);
            const auto beyondBefore = before.reversed ? before.start - 1 - (u - t) : before.end + (u - t);
            const auto intoAfter = after.reversed ? after.end - 1 - (u - t) : after.start + (u - t);
            for (int c = 0; c < take.channels; ++c)
            {
                const auto a = take.getSample(c, beyondBefore);
                const auto b = take.getSample(c, intoAfter);
                scratch.channels[c][u - f] = a * (1.0f - mix) + b * mix;
            }
        }
    }
}

void writeOutput(const Take& take, const Scratch& scratch, int n, float* const* destination,
                 int destinationChannels, int offset)
{
    if (take.channels < 2)
    {
        for (int d = 0; d < destinationChannels; ++d)
            std::copy(scratch.left, scratch.left + n, destination[d] + offset);
        return;
    }
    if (destinationChannels == 1)
    {
        for (int k = 0; k < n; ++k)
            destination[0][offset + k] = (scratch.left[k] + scratch.right[k]) * 0.5f;
        return;
    }
    std::copy(scratch.left, scratch.left + n, destination[0] + offset);
    for (int d = 1; d < destinationChannels; ++d)
        std::copy(scratch.right, scratch.right + n, destination[d] + offset);
}

void renderChunk(const Take& take, const EditState& edit, int64_t f, int n, float* const* destination,
                 int destinationChannels, int offset)
{
    if (f + n <= edit.trimIn || f >= edit.trimOut)
    {
        for (int d = 0; d < destinationChannels; ++d)
            std::fill(destination[d] + offset, destination[d] + offset + n, 0.0f);
        return;
    }

    Scratch scratch;
    std::fill(scratch.left, scratch.left + n, 0.0f);
    std::fill(scratch.right, scratch.right + n, 0.0f);
    readSegments(take, edit, f, n, scratch);
    crossfadeJoins(take, edit, f, n, scratch);

    float envelope[chunkFrames];
    edit.envelopeInto(f, n, envelope);
    for (int k = 0; k < n; ++k)
    {
        scratch.left[k] *= envelope[k];
        scratch.right[k] *= envelope[k];
    }
    writeOutput(take, scratch, n, destination, destinationChannels, offset);
}
} // namespace

void renderEdit(const Take& take, const EditState& edit, int64_t start, int frames,
                float* const* destination, int destinationChannels)
{
    if (frames < 1 || destinationChannels < 1)
        return;
    for (int done = 0; done < frames;)
    {
        const auto n = std::min(chunkFrames, frames - done);
        renderChunk(take, edit, start + done, n, destination, destinationChannels, done);
        done += n;
    }
}

float measurePeak(const Take& take, EditState edit, int channel)
{
    if (channel < -1 || channel > 1 || edit.trimIn >= edit.trimOut)
        return 0.0f;
    edit.gain = 0.0f;

    std::vector<float> left(peakChunkFrames), right(peakChunkFrames);
    float* buffers[2] = { left.data(), right.data() };
    float peak = 0.0f;
    for (auto f = edit.trimIn; f < edit.trimOut;)
    {
        const auto n = static_cast<int>(std::min<int64_t>(peakChunkFrames, edit.trimOut - f));
        renderEdit(take, edit, f, n, buffers, 2);
        for (int k = 0; k < n; ++k)
        {
            if (channel != 1)
                peak = std::max(peak, std::abs(left[static_cast<size_t>(k)]));
            if (channel != 0)
                peak = std::max(peak, std::abs(right[static_cast<size_t>(k)]));
        }
        f += n;
    }
    return peak;
}
} // namespace wendloft
