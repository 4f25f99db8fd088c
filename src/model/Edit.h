#pragma once

#include <cstdint>
#include <vector>

namespace wendloft
{
// One piece of a take: take frames start .. end - 1, played forwards or backwards.
struct Segment
{
    int64_t start = 0;
    int64_t end = 0; // exclusive
    bool reversed = false; // plays from end - 1 down to start

    int64_t length() const { return end - start; }
    bool operator==(const Segment&) const = default;
};

// A gain change over edit frames from .. to - 1.
struct GainRegion
{
    int64_t from = 0;
    int64_t to = 0;
    float db = 0.0f;

    bool operator==(const GainRegion&) const = default;
};

// The curve of a fade. Stored as a plain int in files, so any other value may turn up and
// is heard as linear.
enum class FadeShape : int
{
    linear = 0,
    sCurve = 1,
    logEqualPower = 2,
    exponential = 3,
};

// "Linear", "S-Curve", "Log (equal power)", "Exponential"; "" for any other value.
const char* fadeShapeName(FadeShape shape);

// The gain of a fade at position x (clamped to 0..1): 0 at the silent end, 1 at full level.
float fadeGain(FadeShape shape, float x);

// The non-destructive edit of one take. Every position is a frame of the take's rate on the
// edit timeline: the segments laid end to end, the first one starting at edit frame 0.
// Every operation that changes the edit tidies it (except splitAt), so an edit in use keeps
// these invariants, with L the timeline length:
//  - no segment is empty and no segment continues its predecessor in the same direction;
//  - 0 <= trimIn <= trimOut <= L;
//  - fades are not negative; an edge fade (origin -1) fits within the trims, an anchored
//    one within L; two edge fades together fit within the trims;
//  - -60 <= gain <= 24;
//  - every gain region lies within 0 .. L, is not empty, has -60 <= db <= 24 and
//    |db| >= 0.01.
struct EditState
{
    // A gain region reaches its full change over at most this many frames at each edge.
    static constexpr int64_t longestRegionRamp = 256;

    std::vector<Segment> segments;
    int64_t trimIn = 0;
    int64_t trimOut = 0; // exclusive
    int64_t fadeIn = 0;
    int64_t fadeOut = 0;
    int64_t fadeInOrigin = -1;  // edit frame where the fade-in starts; -1: at trimIn
    int64_t fadeOutOrigin = -1; // edit frame where the fade-out ends; -1: at trimOut
    FadeShape fadeInShape = FadeShape::sCurve;
    FadeShape fadeOutShape = FadeShape::sCurve;
    float gain = 0.0f; // dB; -100 or below is silence
    std::vector<GainRegion> gains;

    // The edit of an untouched take of that many frames.
    static EditState whole(int64_t length);

    int64_t timelineLength() const;

    // Restores the invariants above.
    void tidy();

    // Removes edit frames from .. to - 1 from the timeline; later positions move up.
    void cut(int64_t from, int64_t to);

    // Keeps only edit frames from .. to - 1 playing (moves the trims); nothing when from >= to.
    void keep(int64_t from, int64_t to);

    // Divides the segment that holds the frame strictly inside it. Does not tidy.
    void splitAt(int64_t frame);

    // Plays edit frames from .. to - 1 backwards.
    void reverse(int64_t from, int64_t to);

    // Adds db to the region of exactly that range, or adds a new region.
    void addGain(int64_t from, int64_t to, float db);

    // The change of the region of exactly that range, else 0.
    float gainOf(int64_t from, int64_t to) const;

    // The take frame heard at an edit frame; -1 outside the timeline.
    int64_t takeFrameAt(int64_t editFrame) const;

    // The edit frames where one segment meets the next.
    std::vector<int64_t> joins() const;

    // The overall gain as a factor; 0 at -100 dB or below.
    float linearGain() const;

    // The total gain of the edit at an edit frame: trims, fades, overall gain and regions.
    float envelopeAt(int64_t editFrame) const;

    // envelopeAt for edit frames start .. start + frames - 1 into gains[0 .. frames - 1],
    // with the same arithmetic, for rendering a run of frames at once.
    void envelopeInto(int64_t start, int frames, float* gains) const;

    bool operator==(const EditState&) const = default;
};
} // namespace wendloft
