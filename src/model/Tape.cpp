/*
 * Converts between a clip's own frames (edit frames) and tape frames, and works out where clips
 * and tracks lie on the tape. A clip maps edit frames through its take's rate, times the track's
 * and the clip's rate factors, over the tape rate, and then shifts by its offset; spans round
 * these positions up to whole frames. A track is itself its clip 0 and keeps any further clips in
 * a vector numbered from 1, so clip lookup, appending and erasing all keep that numbering. The
 * tape's span, audio test and clip count fold these results over its tracks.
 */
#include "model/Tape.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

namespace wendloft
{
namespace
{
// Clips that touch, or overlap by less than this many tape frames, do not overlap.
constexpr double overlapTolerance = 0.0000001;

// A tape position far beyond any real one, so that damaged settings (a speed near zero)
// still give a whole-frame position instead of an overflow.
constexpr double farthestTapeFrame = 4.0e18;

float pitchRatio(float semitones)
{
    // Each 12 semitones double the rate: +12 gives 2.0, -12 gives 0.5, and +7 about 1.498.
    return std::pow(2.0f, semitones / 12.0f);
}

int64_t ceilToFrame(double position)
{
    // Clamping to 4e18 keeps the cast within int64_t, whose limit is about 9.2e18.
    return static_cast<int64_t>(std::ceil(std::clamp(position, -farthestTapeFrame, farthestTapeFrame)));
}

bool playsSomething(const Clip& clip)
{
    return clip.take != nullptr && clip.edit.trimIn < clip.edit.trimOut;
}

// The union of the non-empty spans among spanOf(0) .. spanOf(count - 1); (0, 0) when none.
template <typename SpanOf>
juce::Range<int64_t> unionOfSpans(size_t count, SpanOf spanOf)
{
    juce::Range<int64_t> all;
    bool found = false;
    for (size_t i = 0; i < count; ++i)
    {
        const auto s = spanOf(i);
        if (s.isEmpty())
            continue;
        // The first non-empty span starts the union, so an empty span at (0, 0) never pulls the
        // start down to 0.
        all = found ? all.getUnionWith(s) : s;
        found = true;
    }
    return all;
}
} // namespace

float TrackMix::rateFactor() const
{
    // Pitch changes the rate only when tempo is not kept: speed 1 with pitch +12 gives 2.0, or 1.0
    // with pitchKeepTempo set.
    return speed * (pitchKeepTempo ? 1.0f : pitchRatio(pitch));
}

float ClipPlayback::rateFactor() const
{
    return speed * (keepTempo ? 1.0f : pitchRatio(pitch));
}

double Clip::editFramesPerTapeFrame(double tapeRate, float trackFactor) const
{
    if (take == nullptr)
        return 1.0;
    // A 44100 Hz take with both factors at 1 on a 48000 Hz tape gives 0.91875 edit frames per tape
    // frame.
    return take->sampleRate * static_cast<double>(trackFactor) * static_cast<double>(playback.rateFactor())
           / tapeRate;
}

double Clip::toEdit(double tapeFrame, double tapeRate, float trackFactor) const
{
    // With no take, edit frames are tape frames shifted by the offset.
    if (take == nullptr)
        return tapeFrame - static_cast<double>(offset);
    return (tapeFrame - static_cast<double>(offset)) * static_cast<double>(trackFactor) * take->sampleRate
           * static_cast<double>(playback.rateFactor()) / tapeRate;
}

double Clip::toTape(int64_t editFrame, double tapeRate, float trackFactor) const
{
    // Multiplying by the tape rate before dividing keeps whole results whole: 44100 edit
    // frames of a 44100 Hz take land exactly on tape frame 48000 of a 48000 Hz tape.
    const auto frames = static_cast<double>(editFrame);
    if (take == nullptr)
        return static_cast<double>(offset) + frames;
    const auto editRate = take->sampleRate * static_cast<double>(trackFactor)
                          * static_cast<double>(playback.rateFactor());
    return static_cast<double>(offset) + frames * tapeRate / editRate;
}

Clip& Track::clip(int clipIndex)
{
    // Uses the const overload's numbering and bounds check.
    return const_cast<Clip&>(std::as_const(*this).clip(clipIndex));
}

const Clip& Track::clip(int clipIndex) const
{
    // Index 0 is the track itself and 1 .. size are the extra clips, so the upper bound includes
    // size.
    if (clipIndex == 0)
        return *this;
    if (clipIndex < 0 || clipIndex > static_cast<int>(clips.size()))
        throw std::out_of_range("no clip " + std::to_string(clipIndex) + " on track " + std::to_string(id));
    return clips[static_cast<size_t>(clipIndex - 1)];
}

int Track::appendClip(const Clip& newClip)
{
    // An empty track takes its first clip into itself as clip 0, not into the vector.
    if (take == nullptr)
    {
        static_cast<Clip&>(*this) = newClip;
        return 0;
    }
    clips.push_back(newClip);
    return static_cast<int>(clips.size());
}

void Track::eraseClip(int clipIndex)
{
    // A bad index, or a track with no take, leaves everything as it is.
    if (clipIndex < 0 || clipIndex > static_cast<int>(clips.size()) || take == nullptr)
        return;
    if (clipIndex > 0)
    {
        clips.erase(clips.begin() + (clipIndex - 1));
        return;
    }
    if (clips.empty())
    {
        clearClips();
        return;
    }
    // Erasing clip 0 moves the first extra clip into the track's own slot, so every later index
    // drops by one.
    static_cast<Clip&>(*this) = std::move(clips.front());
    clips.erase(clips.begin());
}

void Track::clearClips()
{
    // Assigns only the Clip part, so the track's id, name and mix stay as they are.
    static_cast<Clip&>(*this) = Clip {};
    clips.clear();
}

bool Track::hasAudio() const
{
    // Only clip 0's take is checked: appendClip and eraseClip keep clip 0 filled while any extra
    // clip exists.
    if (take == nullptr)
        return false;
    return playsSomething(*this) || std::any_of(clips.begin(), clips.end(), playsSomething);
}

juce::Range<int64_t> Track::clipSpan(int clipIndex, double tapeRate) const
{
    const auto& c = clip(clipIndex);
    if (! playsSomething(c))
        return {};
    const auto factor = mix.rateFactor();
    const auto start = c.toTape(c.edit.trimIn, tapeRate, factor);
    const auto end = c.toTape(c.edit.trimOut, tapeRate, factor);
    if (! std::isfinite(start) || ! std::isfinite(end))
        return {}; // a rate or speed of zero: the clip never reaches the tape
    // The end is kept no smaller than the start, so a reversed clip gives an empty span; positions
    // 10.2 to 20.0 give frames 11 .. 20.
    return { ceilToFrame(start), std::max(ceilToFrame(end), ceilToFrame(start)) };
}

juce::Range<int64_t> Track::span(double tapeRate) const
{
    if (! hasAudio())
        return {};
    const auto all = unionOfSpans(clips.size() + 1,
                                  [&](size_t i) { return clipSpan(static_cast<int>(i), tapeRate); });
    if (all.isEmpty())
        return {};
    // The reverb tail moves the end past the last clip; taking the min keeps the start at or below
    // the end whatever tail is added.
    const auto end = all.getEnd() + mix.reverb.tailFrames(tapeRate);
    return { std::min(all.getStart(), end), end };
}

bool Track::overlaps(const Clip& other, double tapeRate, int skipIndex) const
{
    if (take == nullptr)
        return false;
    const auto factor = mix.rateFactor();
    // The other clip is placed using this track's mix factor, as if it already sat on this track.
    const auto s = other.toTape(other.edit.trimIn, tapeRate, factor);
    const auto e = other.toTape(other.edit.trimOut, tapeRate, factor);
    for (int i = 0; i <= static_cast<int>(clips.size()); ++i)
    {
        const auto& c = clip(i);
        if (i == skipIndex || ! playsSomething(c))
            continue;
        const auto os = c.toTape(c.edit.trimIn, tapeRate, factor);
        const auto oe = c.toTape(c.edit.trimOut, tapeRate, factor);
        // Both sides must overlap by more than overlapTolerance, so two clips that meet exactly at
        // one tape frame do not count as overlapping.
        if (oe - overlapTolerance > s && e > os + overlapTolerance)
            return true;
    }
    return false;
}

float TapeState::SelectionPreview::gainAt(int64_t tapeFrame) const
{
    if (tapeFrame < start || tapeFrame >= end)
        return 1.0f;
    // Decibels to a linear gain: -6 dB gives about 0.501.
    auto g = std::pow(10.0f, gainDb / 20.0f);
    if (fadeIn > 0)
        g *= fadeGain(fadeInShape, static_cast<float>(tapeFrame - start) / static_cast<float>(fadeIn));
    if (fadeOut > 0)
        g *= fadeGain(fadeOutShape, static_cast<float>(end - 1 - tapeFrame) / static_cast<float>(fadeOut));
    return g;
}

Track& TapeState::addTrack()
{
    auto& track = tracks.emplace_back();
    // The counter only ever rises, so each added track gets an id no earlier track was given.
    track.id = nextTrackId++;
    track.name = "Track " + juce::String(track.id);
    return track;
}

int TapeState::indexOf(int trackId) const
{
    for (size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].id == trackId)
            return static_cast<int>(i);
    return -1;
}

bool TapeState::anySolo() const
{
    return std::any_of(tracks.begin(), tracks.end(), [](const Track& t) { return t.mix.solo; });
}

juce::Range<int64_t> TapeState::span() const
{
    return unionOfSpans(tracks.size(), [&](size_t i) { return tracks[i].span(rate); });
}

bool TapeState::hasAudio() const
{
    return std::any_of(tracks.begin(), tracks.end(), [](const Track& t) { return t.hasAudio(); });
}

int TapeState::clipCount() const
{
    int count = 0;
    for (const auto& track : tracks)
        if (track.take != nullptr)
            count += 1 + static_cast<int>(track.clips.size());
    return count;
}
} // namespace wendloft
