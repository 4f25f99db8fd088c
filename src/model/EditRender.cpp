/*
 * Renders an edit of a take into output buffers in chunks of at most 1024 frames. Each chunk reads
 * the take frames its segments play, overwrites the frames around each join with a crossfade,
 * multiplies by the edit's envelope and spreads the result over the output channels. Chunks that
 * lie wholly outside the trims are written as silence without reading. The peak measures reuse
 * this renderer. One renders the whole trimmed span; the other renders only where the level moves
 * or joins crossfade, and elsewhere uses the take's own minimum and maximum times a steady level.
 */
#include "model/EditRender.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace wendloft
{
namespace
{
// This bounds n in renderChunk, whose scratch and envelope arrays live on the stack; renderEdit
// never passes a larger n.
constexpr int renderChunkFrames = 1024;
constexpr int peakChunkFrames = 8192;

struct Scratch
{
    float left[renderChunkFrames];
    float right[renderChunkFrames];
    float* channels[2] = { left, right };
};

// Half the width of the crossfade where two segments meet: 2.5 ms, less for short segments.
int64_t crossfadeHalf(const Take& take, const Segment& before, const Segment& after)
{
    // At 48000 Hz the width is 240 frames and the half is 120. A join between segments of 100 and
    // 1000 frames gets min(120, 50, 500) = 50, and a one-frame segment gives 0, so that join gets
    // no crossfade.
    const auto width = std::max<int64_t>(2, std::lround(take.sampleRate * 0.005));
    return std::min({ width / 2, before.length() / 2, after.length() / 2 });
}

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
        // a .. b is this segment's overlap with the chunk. Frames past the timeline are never
        // written and keep the zeros renderChunk put there.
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
                // Segment 100..200 reversed at p = 0 with chunk frames 10..19 reads take frames
                // 180..189; flipping puts 189 first, matching takeFrameAt(10).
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
    const auto chunkEnd = f + n;

    int64_t t = 0;
    for (size_t i = 1; i < segments.size(); ++i)
    {
        const auto& before = segments[i - 1];
        const auto& after = segments[i];
        t += before.length();
        const auto v = crossfadeHalf(take, before, after);
        // Joins come in timeline order, so once a crossfade starts past the chunk, every later one
        // does too.
        if (t - v >= chunkEnd)
            break;
        const auto from = std::max(t - v, f);
        const auto to = std::min(t + v, chunkEnd);
        for (auto u = from; u < to; ++u)
        {
            // mix runs from 0.5 / (2v) to 1 - 0.5 / (2v) across the 2v frames centred on the join.
            const auto mix = (static_cast<float>(u - (t - v)) + 0.5f) / static_cast<float>(2 * v);
            // beyondBefore carries the earlier segment on past its end (below its start when
            // reversed), and intoAfter runs the later one back from its start. Before the join,
            // beyondBefore lies inside the earlier segment; after it, intoAfter lies inside the
            // later one.
            const auto beyondBefore = before.reversed ? before.start - 1 - (u - t) : before.end + (u - t);
            const auto intoAfter = after.reversed ? after.end - 1 - (u - t) : after.start + (u - t);
            for (int c = 0; c < take.channels; ++c)
            {
                const auto a = take.getSample(c, beyondBefore);
                const auto b = take.getSample(c, intoAfter);
                // The crossfade replaces, rather than adds to, what readSegments put in these
                // frames.
                scratch.channels[c][u - f] = a * (1.0f - mix) + b * mix;
            }
        }
    }
}

void writeOutput(const Take& take, const Scratch& scratch, int n, float* const* destination,
                 int destinationChannels, int offset)
{
    // With a take of fewer than two channels only the left scratch is used. A stereo take is
    // averaged into one output; with more outputs, left goes to the first and right to all the
    // others.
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
    // trimOut is exclusive, so a chunk starting at trimOut is already all silence.
    if (f + n <= edit.trimIn || f >= edit.trimOut)
    {
        for (int d = 0; d < destinationChannels; ++d)
            std::fill(destination[d] + offset, destination[d] + offset + n, 0.0f);
        return;
    }

    Scratch scratch;
    // The scratch is zeroed first because readSegments leaves frames past the timeline untouched.
    std::fill(scratch.left, scratch.left + n, 0.0f);
    std::fill(scratch.right, scratch.right + n, 0.0f);
    readSegments(take, edit, f, n, scratch);
    crossfadeJoins(take, edit, f, n, scratch);

    float envelope[renderChunkFrames];
    edit.envelopeInto(f, n, envelope);
    // The envelope also silences frames outside the trims that the reads and crossfades filled.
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
    // Each output frame depends only on its own edit frame, so splitting the work into chunks does
    // not change the result.
    for (int done = 0; done < frames;)
    {
        const auto n = std::min(renderChunkFrames, frames - done);
        renderChunk(take, edit, start + done, n, destination, destinationChannels, done);
        done += n;
    }
}

namespace
{
// The largest absolute sample of the edit rendered over edit frames from .. to - 1.
float renderedPeak(const Take& take, const EditState& edit, int64_t from, int64_t to, int channel)
{
    // Rendering into two channels puts a mono take on both sides; channel 0 checks left, 1 checks
    // right, and -1 checks both.
    std::vector<float> left(peakChunkFrames), right(peakChunkFrames);
    float* buffers[2] = { left.data(), right.data() };
    float peak = 0.0f;
    for (auto f = from; f < to;)
    {
        const auto n = static_cast<int>(std::min<int64_t>(peakChunkFrames, to - f));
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

using Stretch = juce::Range<int64_t>;

// The edit frames within the trims where the level is not steady or where joins are
// crossfaded, sorted and merged.
std::vector<Stretch> movingStretches(const Take& take, const EditState& edit)
{
    std::vector<Stretch> stretches;
    auto add = [&](int64_t from, int64_t to) {
        from = std::max(from, edit.trimIn);
        to = std::min(to, edit.trimOut);
        if (from < to)
            stretches.push_back({ from, to });
    };

    int64_t t = 0;
    for (size_t i = 1; i < edit.segments.size(); ++i)
    {
        t += edit.segments[i - 1].length();
        const auto v = crossfadeHalf(take, edit.segments[i - 1], edit.segments[i]);
        add(t - v, t + v);
    }

    // Before an anchored fade-in and after an anchored fade-out the fade holds its silent
    // end; that level is steady when the curve starts from nothing.
    if (edit.fadeIn > 0)
    {
        const auto start = edit.fadeInOrigin >= 0 ? edit.fadeInOrigin : edit.trimIn;
        add(fadeGain(edit.fadeInShape, 0.0f) == 0.0f ? start : edit.trimIn, start + edit.fadeIn);
    }
    if (edit.fadeOut > 0)
    {
        const auto end = edit.fadeOutOrigin >= 0 ? edit.fadeOutOrigin : edit.trimOut;
        add(end - edit.fadeOut, fadeGain(edit.fadeOutShape, 0.0f) == 0.0f ? end : edit.trimOut);
    }
    for (const auto& r : edit.gains)
    {
        // Only the first and last 256 frames of a region ramp, and its middle is steady; in a
        // region shorter than 512 frames the two stretches overlap.
        add(r.from, std::min(r.to, r.from + EditState::longestRegionRamp));
        add(std::max(r.from, r.to - EditState::longestRegionRamp), r.to);
    }

    std::sort(stretches.begin(), stretches.end(),
              [](const Stretch& a, const Stretch& b) { return a.getStart() < b.getStart(); });
    std::vector<Stretch> merged;
    for (const auto& s : stretches)
    {
        // Stretches that overlap or touch are merged: [0, 100) and [100, 150) become [0, 150).
        if (! merged.empty() && s.getStart() <= merged.back().getEnd())
            merged.back() = merged.back().getUnionWith(s);
        else
            merged.push_back(s);
    }
    return merged;
}

// The largest absolute sample of the take frames edit frames from .. to - 1 play.
float takePeak(const Take& take, const EditState& edit, int64_t from, int64_t to, int channel)
{
    // A mono take feeds both sides; a stereo one its left (0), right (1) or both (-1).
    const int firstChannel = take.channels < 2 ? 0 : std::max(channel, 0);
    const int lastChannel = take.channels < 2 ? 0 : (channel < 0 ? 1 : channel);
    float peak = 0.0f;
    int64_t p = 0;
    for (const auto& s : edit.segments)
    {
        const auto q = p + s.length();
        const auto a = std::max(p, from);
        const auto b = std::min(q, to);
        if (a < b)
        {
            // Direction does not matter for a minimum and maximum, so a reversed segment scans the
            // same take frames it plays, in forward order.
            const auto first = s.reversed ? s.end - (b - p) : s.start + (a - p);
            for (int c = firstChannel; c <= lastChannel; ++c)
            {
                const auto range = take.getMinMax(c, first, first + (b - a));
                peak = std::max({ peak, std::abs(range.getStart()), std::abs(range.getEnd()) });
            }
        }
        p = q;
        // Later segments start at or past to, so the scan stops.
        if (p >= to)
            break;
    }
    return peak;
}
} // namespace

float measurePeak(const Take& take, EditState edit, int channel)
{
    // channel must be -1 (both), 0 or 1, and an empty trimmed span has no peak.
    if (channel < -1 || channel > 1 || edit.trimIn >= edit.trimOut)
        return 0.0f;
    // edit is a copy, so setting the overall gain to 0 dB (factor 1) leaves the caller's edit
    // alone and keeps that gain out of the peak.
    edit.gain = 0.0f;
    return renderedPeak(take, edit, edit.trimIn, edit.trimOut, channel);
}

float measurePeakFromOverview(const Take& take, EditState edit, int channel)
{
    if (channel < -1 || channel > 1 || edit.trimIn >= edit.trimOut)
        return 0.0f;
    edit.gain = 0.0f;

    float peak = 0.0f;
    auto steady = [&](int64_t from, int64_t to) {
        if (from >= to)
            return;
        // Rendering multiplies each sample by the level; the largest product is the largest
        // sample times the level, rounded the same way.
        const auto level = edit.envelopeAt(from);
        // Equal levels at both ends are taken as one level throughout the gap. A gap whose ends
        // differ is rendered in full, and a gap at level 0 adds nothing.
        if (level != edit.envelopeAt(to - 1))
            peak = std::max(peak, renderedPeak(take, edit, from, to, channel));
        else if (level > 0.0f)
            peak = std::max(peak, takePeak(take, edit, from, to, channel) * level);
    };

    auto position = edit.trimIn;
    // Gaps between moving stretches are treated as steady. Each moving stretch is rendered
    // exactly, and the walk carries on past it.
    for (const auto& moving : movingStretches(take, edit))
    {
        steady(position, moving.getStart());
        peak = std::max(peak, renderedPeak(take, edit, moving.getStart(), moving.getEnd(), channel));
        position = moving.getEnd();
    }
    steady(position, edit.trimOut);
    return peak;
}
} // namespace wendloft
