/*
 * Implements the edit as take segments laid end to end on the edit timeline, with trims, fades, an
 * overall gain and gain regions held in edit frames. cut, reverse and addGain rework the segments
 * or regions, move every stored position to match, then call tidy. tidy rejoins continuing
 * segments and clamps everything back inside the timeline. splitAt only divides a segment, so
 * reverse can swap whole pieces before its tidy rejoins what still continues. envelopeInto folds
 * trims, fades, overall gain and regions into one factor per edit frame.
 */
#include "model/Edit.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace wendloft
{
namespace
{
constexpr float minGainDb = -60.0f;
constexpr float maxGainDb = 24.0f;
constexpr float smallestRegionDb = 0.01f;
constexpr float silenceDb = -100.0f;

// Where a position lands when edit frames c .. d - 1 are cut out.
int64_t shiftForCut(int64_t x, int64_t c, int64_t d)
{
    // With c = 10 and d = 20, x = 5 stays at 5, x = 15 inside the cut lands on 10, and x = 25
    // moves up to 15.
    if (x <= c)
        return x;
    if (x < d)
        return c;
    return x - (d - c);
}

// The first `count` frames the segment plays, as a segment of its own.
Segment headOf(const Segment& s, int64_t count)
{
    // A reversed segment plays its last frames first, so its head comes from the top: 100..200
    // reversed with count 30 gives 170..200, and its tail after 30 is 100..170.
    if (s.reversed)
        return { s.end - count, s.end, true };
    return { s.start, s.start + count, false };
}

// What the segment plays after skipping its first `count` frames.
Segment tailOf(const Segment& s, int64_t count)
{
    if (s.reversed)
        return { s.start, s.end - count, true };
    return { s.start + count, s.end, false };
}

// Appends a segment to a tidy list, joining it to the last one when it continues it.
void appendJoined(std::vector<Segment>& list, const Segment& s)
{
    if (s.start >= s.end)
        return;
    if (! list.empty())
    {
        auto& last = list.back();
        if (last.reversed == s.reversed)
        {
            if (! s.reversed && last.end == s.start)
            {
                last.end = s.end;
                return;
            }
            // Reversed playback runs downwards, so s continues last when it ends where last
            // starts: last 150..200 and then s 100..150 play 199 down to 100, the same as one
            // segment 100..200.
            if (s.reversed && s.end == last.start)
            {
                last.start = s.start;
                return;
            }
        }
    }
    list.push_back(s);
}

float clampGainDb(float db)
{
    return std::clamp(db, minGainDb, maxGainDb);
}

// The gain a region multiplies its full stretch by, less one.
float regionChange(float db)
{
    // Keeping the factor less one lets envelopeInto scale the change by the ramp: change * ramp +
    // 1 runs from 1 at ramp 0 to the full factor at ramp 1. At silence the factor is 0, so the
    // change is -1.
    return db > silenceDb ? std::pow(10.0f, db / 20.0f) - 1.0f : -1.0f;
}

// How far into its full change a region is at frame t: ramps of up to 256 frames at both
// edges, measured at the frame's centre.
float regionRamp(const GainRegion& r, int64_t t)
{
    const auto n = r.to - r.from;
    if (n < 2)
        return 1.0f;
    // h is half the region, capped at 256. A 1000-frame region has rampIn = 0.5/256 at its first
    // frame and reaches 1 from its frame 256 on. A 10-frame region ramps over 5 frames at each
    // side.
    const auto h = static_cast<float>(std::min(n / 2, EditState::longestRegionRamp));
    const auto rampIn = (static_cast<float>(t - r.from) + 0.5f) / h;
    const auto rampOut = (static_cast<float>(r.to - t) - 0.5f) / h;
    return std::min(rampOut, std::min(rampIn, 1.0f));
}
} // namespace

const char* fadeShapeName(FadeShape shape)
{
    switch (shape)
    {
        case FadeShape::linear: return "Linear";
        case FadeShape::sCurve: return "S-Curve";
        case FadeShape::logEqualPower: return "Log (equal power)";
        case FadeShape::exponential: return "Exponential";
    }
    return "";
}

float fadeGain(FadeShape shape, float x)
{
    // This clamps x to 0..1; a NaN fails x > 0 and becomes 0, the silent end.
    x = x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
    constexpr auto pi = std::numbers::pi_v<float>;
    switch (shape)
    {
        case FadeShape::sCurve: return 0.5f - 0.5f * std::cos(pi * x);
        case FadeShape::logEqualPower: return std::sin(pi * x / 2.0f);
        case FadeShape::exponential: return x * x;
        case FadeShape::linear: break;
    }
    return x;
}

EditState EditState::whole(int64_t length)
{
    EditState e;
    if (length > 0)
        e.segments.push_back({ 0, length, false });
    e.trimOut = std::max<int64_t>(length, 0);
    return e;
}

int64_t EditState::timelineLength() const
{
    int64_t total = 0;
    for (const auto& s : segments)
        total += s.length();
    return total;
}

void EditState::tidy()
{
    std::vector<Segment> joined;
    joined.reserve(segments.size());
    for (const auto& s : segments)
        appendJoined(joined, s);
    segments = std::move(joined);
    const auto length = timelineLength();

    trimIn = std::clamp<int64_t>(trimIn, 0, length);
    trimOut = trimOut < trimIn ? trimIn : std::min(trimOut, length);
    const auto span = trimOut - trimIn;

    fadeIn = fadeIn < 0 ? 0 : std::min(fadeIn, fadeInOrigin < 0 ? span : length);
    fadeOut = fadeOut < 0 ? 0 : std::min(fadeOut, fadeOutOrigin < 0 ? span : length);
    // Edge fades that overlap are shrunk in proportion: a span of 100 with fades of 80 and 40
    // scales by 100/120 to 66 and 33. The min keeps rounding from pushing the sum past the span.
    if (fadeInOrigin < 0 && fadeOutOrigin < 0 && fadeIn + fadeOut > span)
    {
        const double scale = static_cast<double>(span) / static_cast<double>(fadeIn + fadeOut);
        fadeIn = static_cast<int64_t>(std::floor(static_cast<double>(fadeIn) * scale));
        fadeOut = std::min(span - fadeIn,
                           static_cast<int64_t>(std::floor(static_cast<double>(fadeOut) * scale)));
    }

    // A gain that is not a number would silence nothing and poison every sample; treat it
    // as no change.
    gain = std::isnan(gain) ? 0.0f : clampGainDb(gain);

    std::vector<GainRegion> kept;
    kept.reserve(gains.size());
    for (auto r : gains)
    {
        r.from = std::clamp<int64_t>(r.from, 0, length);
        r.to = std::clamp<int64_t>(r.to, 0, length);
        if (r.to <= r.from || std::isnan(r.db))
            continue;
        r.db = clampGainDb(r.db);
        // This is tested after clamping, so +30 becomes +24 and is kept, while a region that
        // addGain summed back to near zero is removed.
        if (std::abs(r.db) < smallestRegionDb)
            continue;
        kept.push_back(r);
    }
    gains = std::move(kept);
}

void EditState::cut(int64_t from, int64_t to)
{
    const auto length = timelineLength();
    const auto c = std::clamp<int64_t>(from, 0, length);
    const auto d = std::clamp<int64_t>(to, 0, length);
    if (c >= d)
        return;

    std::vector<Segment> remaining;
    int64_t p = 0;
    for (const auto& s : segments)
    {
        const auto q = p + s.length();
        // The part of this segment before c stays as its head and the part after d as its tail. A
        // segment that spans the whole cut gives both, and one wholly inside the cut gives
        // neither.
        if (p < c)
            remaining.push_back(headOf(s, std::min(c, q) - p));
        if (q > d)
            remaining.push_back(tailOf(s, std::max(d, p) - p));
        p = q;
    }
    segments = std::move(remaining);

    trimIn = shiftForCut(trimIn, c, d);
    trimOut = shiftForCut(trimOut, c, d);
    // An origin of -1 means the trim, so it must not be shifted like a frame.
    if (fadeInOrigin >= 0)
        fadeInOrigin = shiftForCut(fadeInOrigin, c, d);
    if (fadeOutOrigin >= 0)
        fadeOutOrigin = shiftForCut(fadeOutOrigin, c, d);
    // A region wholly inside the cut collapses to c .. c, and tidy removes it.
    for (auto& r : gains)
    {
        r.from = shiftForCut(r.from, c, d);
        r.to = shiftForCut(r.to, c, d);
    }
    tidy();
}

void EditState::keep(int64_t from, int64_t to)
{
    if (from >= to)
        return;
    trimIn = from;
    trimOut = to;
    tidy();
}

void EditState::splitAt(int64_t frame)
{
    int64_t p = 0;
    for (size_t i = 0; i < segments.size(); ++i)
    {
        const auto q = p + segments[i].length();
        // A frame on a boundary or outside the timeline splits nothing. The two halves continue
        // each other, so a later tidy joins them again.
        if (p < frame && frame < q)
        {
            const auto s = segments[i];
            const auto into = frame - p;
            segments[i] = headOf(s, into);
            segments.insert(segments.begin() + static_cast<std::ptrdiff_t>(i) + 1, tailOf(s, into));
            return;
        }
        p = q;
    }
}

void EditState::reverse(int64_t from, int64_t to)
{
    const auto length = timelineLength();
    // Here d is the start of the range and c its end.
    const auto d = std::clamp<int64_t>(from, 0, length);
    const auto c = std::clamp<int64_t>(to, 0, length);
    // Fewer than two frames sound the same backwards.
    if (c - d < 2)
        return;
    splitAt(d);
    splitAt(c);

    // After the splits the range is made of whole segments first .. last - 1.
    auto first = segments.end();
    auto last = segments.end();
    int64_t p = 0;
    for (auto it = segments.begin(); it != segments.end(); ++it)
    {
        const auto q = p + it->length();
        if (p >= d && q <= c)
        {
            if (first == segments.end())
                first = it;
            last = it + 1;
        }
        p = q;
    }
    std::reverse(first, last);
    for (auto it = first; it != last; ++it)
        it->reversed = ! it->reversed;

    for (auto& r : gains)
    {
        // Only regions wholly inside the range are mirrored about its centre: with a range of
        // 0..100, region 10..30 becomes 70..90. Trims, fades and straddling regions keep their
        // place.
        if (r.from >= d && r.to <= c)
        {
            const auto mirroredFrom = d + c - r.to;
            r.to = d + c - r.from;
            r.from = mirroredFrom;
        }
    }
    tidy();
}

void EditState::addGain(int64_t from, int64_t to, float db)
{
    if (from >= to)
        return;
    auto match = std::find_if(gains.begin(), gains.end(),
                              [&](const GainRegion& r) { return r.from == from && r.to == to; });
    // Only an identical range merges. Overlapping regions stay separate, and their factors
    // multiply in envelopeInto.
    if (match != gains.end())
        match->db += db;
    else
        gains.push_back({ from, to, db });
    tidy();
}

float EditState::gainOf(int64_t from, int64_t to) const
{
    for (const auto& r : gains)
        if (r.from == from && r.to == to)
            return r.db;
    return 0.0f;
}

int64_t EditState::takeFrameAt(int64_t editFrame) const
{
    if (editFrame < 0)
        return -1;
    int64_t p = 0;
    for (const auto& s : segments)
    {
        const auto q = p + s.length();
        if (editFrame < q)
            return s.reversed ? s.end - 1 - (editFrame - p) : s.start + (editFrame - p);
        p = q;
    }
    return -1;
}

std::vector<int64_t> EditState::joins() const
{
    std::vector<int64_t> result;
    int64_t p = 0;
    for (size_t i = 0; i + 1 < segments.size(); ++i)
    {
        p += segments[i].length();
        result.push_back(p);
    }
    return result;
}

float EditState::linearGain() const
{
    return gain > silenceDb ? std::pow(10.0f, gain * 0.05f) : 0.0f;
}

float EditState::envelopeAt(int64_t editFrame) const
{
    float g = 0.0f;
    envelopeInto(editFrame, 1, &g);
    return g;
}

void EditState::envelopeInto(int64_t start, int frames, float* out) const
{
    if (frames < 1)
        return;
    const auto end = start + frames;
    const auto level = linearGain();
    // An anchored fade-in starts at its origin. Frames between trimIn and that origin get x below
    // 0, which is clamped to the fade's silent end.
    const auto fadeInStart = fadeInOrigin >= 0 ? fadeInOrigin : trimIn;
    const auto fadeOutEnd = fadeOutOrigin >= 0 ? fadeOutOrigin : trimOut;

    for (int k = 0; k < frames; ++k)
    {
        const auto t = start + k;
        if (t < trimIn || t >= trimOut)
        {
            out[k] = 0.0f;
            continue;
        }
        auto g = level;
        if (fadeIn > 0 && t < fadeInStart + fadeIn)
        {
            // Positions are measured at the frame centre, so a 4-frame fade-in gives x = 0.125,
            // 0.375, 0.625 and 0.875. Where fade-in and fade-out overlap, both factors apply.
            const auto x = (static_cast<float>(t - fadeInStart) + 0.5f) / static_cast<float>(fadeIn);
            g *= fadeGain(fadeInShape, x);
        }
        if (fadeOut > 0 && t >= fadeOutEnd - fadeOut)
        {
            const auto x = (static_cast<float>(fadeOutEnd - t) - 0.5f) / static_cast<float>(fadeOut);
            g *= fadeGain(fadeOutShape, x);
        }
        out[k] = g;
    }

    // Regions apply in list order, each only inside the trims, as a frame-by-frame
    // evaluation would.
    const auto audibleFrom = std::max(start, trimIn);
    const auto audibleTo = std::min(end, trimOut);
    for (const auto& r : gains)
    {
        const auto from = std::max(r.from, audibleFrom);
        const auto to = std::min(r.to, audibleTo);
        if (from >= to)
            continue;
        const auto change = regionChange(r.db);
        // t stays within start .. end - 1, so the index stays inside out.
        for (auto t = from; t < to; ++t)
            out[t - start] *= change * regionRamp(r, t) + 1.0f;
    }
}
} // namespace wendloft
