// What the interface reads of the document: the current clip, the playhead, the timeline's
// length and the conversions between timeline frames and a clip's edit frames.
//
// Timeline frames: in the advanced view frames of the tape's rate, every clip at its offset;
// in the simple view track 1's primary clip alone at its take's rate from 0, stretched by the
// track's and the clip's speed and pitch. Edit frames: a clip's segments laid end to end.
#include "session/Session.h"
#include "session/SessionModes.h"

#include <algorithm>
#include <cmath>

namespace wendloft
{
namespace
{
// Shared default returned by reference when a track or clip index names nothing, so getters never
// return null.
const Clip& emptyClip()
{
    static const Clip clip;
    return clip;
}

const EditState& emptyEdit()
{
    static const EditState edit;
    return edit;
}

// The clip with that index, or nullptr when the index names no clip.
const Clip* clipAt(const Track& track, int clip)
{
    // Index 0 is the track's own primary clip; extras 1 to clips.size() exist only when the track
    // has a take, so with two extras index 2 gives clips[1] and index 3 gives nullptr.
    if (clip == 0)
        return &track;
    if (clip < 0 || track.take == nullptr || clip > (int) track.clips.size())
        return nullptr;
    return &track.clips[(size_t) clip - 1];
}

// Rounds up so a partly covered frame counts, e.g. 10.2 gives 11.
int64_t ceilFrame(double x)
{
    return (int64_t) std::ceil(x);
}
} // namespace

int Session::clampedTrack(int track) const
{
    // With no tracks this still returns 0, so callers check for an empty tape before indexing.
    return std::clamp(track, 0, std::max(0, (int) tape->tracks.size() - 1));
}

float Session::trackFactorOf(int track) const
{
    // No bounds check; the caller passes a valid track index.
    return tape->tracks[(size_t) track].mix.rateFactor();
}

double Session::clipRatio(int track, int clip) const
{
    const auto* c = clipAt(tape->tracks[(size_t) track], clip);
    // A missing clip counts as one edit frame per tape frame.
    return c != nullptr ? c->editFramesPerTapeFrame(tape->rate, trackFactorOf(track)) : 1.0;
}

int64_t Session::reverbTailOfFirstTrack() const
{
    if (tape->tracks.empty())
        return 0;
    const auto& first = tape->tracks.front();
    // The simple view measures at the take's rate, matching its timeline; the advanced view or a
    // track without a take uses the tape rate.
    const double rate = view == View::advanced || first.take == nullptr ? tape->rate : first.take->sampleRate;
    return first.mix.reverb.tailFrames(rate);
}

int Session::getCurrentClip() const
{
    if (view == View::simple || tape->tracks.empty())
        return 0;
    const auto& track = tape->tracks[(size_t) clampedTrack(selectedTrack)];
    // Extras count only when the track has a take, and selectedClip is clamped into 0 to that
    // count.
    const int extras = track.take != nullptr ? (int) track.clips.size() : 0;
    return std::clamp(selectedClip, 0, extras);
}

const Clip& Session::getClip(int track, int clip) const
{
    if (track < 0 || track >= (int) tape->tracks.size())
        return emptyClip();
    const auto* c = clipAt(tape->tracks[(size_t) track], clip);
    return c != nullptr ? *c : emptyClip();
}

std::shared_ptr<Take> Session::getTake() const
{
    if (tape->tracks.empty())
        return nullptr;
    // The simple view always reads track 1's primary clip.
    return getClip(view == View::simple ? 0 : clampedTrack(selectedTrack), getCurrentClip()).take;
}

const EditState& Session::getEdit() const
{
    if (tape->tracks.empty())
        return emptyEdit();
    return getClip(view == View::simple ? 0 : clampedTrack(selectedTrack), getCurrentClip()).edit;
}

double Session::getSampleRate() const
{
    // The simple timeline runs at the take's rate, so that rate wins there when a take exists.
    if (view == View::simple && ! tape->tracks.empty() && tape->tracks.front().take != nullptr)
        return tape->tracks.front().take->sampleRate;
    return tape->rate;
}

bool Session::hasTake() const
{
    if (view == View::simple)
        return ! tape->tracks.empty() && lengthOf(tape->tracks.front().take) > 0;
    // The advanced view has a take when any track holds audio.
    return std::any_of(tape->tracks.begin(), tape->tracks.end(), [](const Track& t) { return lengthOf(t.take) > 0; });
}

juce::String Session::getTakeName() const
{
    if (view == View::simple)
        return tape->tracks.empty() ? juce::String() : tape->tracks.front().takeName;
    if (tapeName.isNotEmpty())
        return tapeName;
    // An unnamed tape reads "New tape" only once it has audio or is recording.
    return hasTake() || isRecordingMode(mode) ? juce::String("New tape") : juce::String();
}

bool Session::canEdit() const
{
    if (isBusyMode(mode))
        return false;
    return lengthOf(getTake()) > 0;
}

double Session::toTimeline(int track, double editFrame, int clip) const
{
    if (track < 0 || track >= (int) tape->tracks.size())
        return editFrame;

    const auto& first = tape->tracks.front();
    // The simple view ignores the clip and divides by both rate factors, so factors 2 and 1 put
    // edit frame 1000 at timeline frame 500.
    if (view == View::simple)
        return editFrame / ((double) first.mix.rateFactor() * (double) first.playback.rateFactor());

    // A negative clip means the current clip on the selected track and the primary clip on any
    // other.
    const int index = clip >= 0 ? clip : (track == selectedTrack ? getCurrentClip() : 0);
    const auto* c = clipAt(tape->tracks[(size_t) track], index);
    if (c == nullptr)
        return editFrame;
    if (c->take == nullptr)
        return editFrame + (double) c->offset;
    const double editRate = c->take->sampleRate * (double) trackFactorOf(track) * (double) c->playback.rateFactor();
    // With a 48000 Hz take, factors of 1, a 44100 Hz tape and offset 100, edit frame 48000 maps to
    // 44200.
    return (double) c->offset + editFrame * tape->rate / editRate;
}

double Session::toEdit(int track, double timelineFrame, int clip) const
{
    if (track < 0 || track >= (int) tape->tracks.size())
        return timelineFrame;

    const auto& first = tape->tracks.front();
    if (view == View::simple)
        return timelineFrame * (double) first.mix.rateFactor() * (double) first.playback.rateFactor();

    const int index = clip >= 0 ? clip : (track == selectedTrack ? getCurrentClip() : 0);
    const auto* c = clipAt(tape->tracks[(size_t) track], index);
    if (c == nullptr)
        return timelineFrame;
    // The advanced inverse is left to the clip, which knows its segments and offset.
    return c->toEdit(timelineFrame, tape->rate, trackFactorOf(track));
}

int64_t Session::takeStart() const
{
    // The start is floored and the end ceiled so the range covers both partial frames.
    return (int64_t) std::floor(toTimeline(0, (double) getEdit().trimIn));
}

int64_t Session::takeEnd() const
{
    // The end includes track 1's reverb tail at that track's rate.
    return reverbTailOfFirstTrack() + ceilFrame(toTimeline(0, (double) getEdit().trimOut));
}

int64_t Session::audioEnd() const
{
    return view == View::advanced ? tape->span().getEnd() : takeEnd();
}

int64_t Session::getTimelineLength() const
{
    if (tape->tracks.empty())
        return 0;
    if (view == View::simple)
        return ceilFrame(toTimeline(0, (double) tape->tracks.front().edit.timelineLength()));

    int64_t longest = 0;
    // Tracks without a take are skipped, and non-finite ends are left out of the maximum.
    for (int t = 0; t < (int) tape->tracks.size(); ++t)
    {
        const auto& track = tape->tracks[(size_t) t];
        if (track.take == nullptr)
            continue;
        for (int c = 0; c <= (int) track.clips.size(); ++c)
        {
            const double end = toTimeline(t, (double) track.clip(c).edit.timelineLength(), c);
            if (std::isfinite(end))
                longest = std::max(longest, ceilFrame(end));
        }
    }
    return longest;
}

juce::Range<int64_t> Session::selectionOnEdit() const
{
    const int t = view == View::advanced ? clampedTrack(selectedTrack) : 0;
    const auto& edit = getEdit();
    const int64_t len = edit.timelineLength();
    auto toEditFrame = [&](int64_t x) {
        // Timeline frames are rounded to the nearest edit frame and kept in 0 to the edit's
        // length.
        auto f = std::clamp((int64_t) std::llround(toEdit(t, (double) x)), int64_t { 0 }, len);
        if (view == View::advanced)
            f = std::clamp(f, std::min(edit.trimIn, edit.trimOut), edit.trimOut);
        return f;
    };
    const int64_t a = toEditFrame(selection.getStart());
    const int64_t b = toEditFrame(selection.getEnd());
    // The end is never before the start.
    return { a, std::max(a, b) };
}

TapeState::SelectionPreview Session::getSelectionPreview() const
{
    TapeState::SelectionPreview preview;
    if (selection.isEmpty() || ! canEdit())
        return preview;

    if (view == View::advanced)
    {
        const auto& track = tape->tracks[(size_t) clampedTrack(selectedTrack)];
        const auto span = track.clipSpan(getCurrentClip(), tape->rate);
        preview.trackId = track.id;
        // The advanced preview is cut to the current clip's span and never ends before it starts.
        preview.start = std::max(span.getStart(), selection.getStart());
        preview.end = std::max(preview.start, std::min(span.getEnd(), selection.getEnd()));
    }
    else
    {
        preview.trackId = tape->tracks.front().id;
        preview.start = selection.getStart();
        preview.end = selection.getEnd();
    }

    const int64_t length = preview.end - preview.start;
    preview.fadeIn = std::clamp(selectionPreview.fadeIn, int64_t { 0 }, length);
    // The fades are clamped to fit the length together, so length 100 with fadeIn 80 and fadeOut
    // 50 gives fadeOut 20.
    preview.fadeOut = std::clamp(selectionPreview.fadeOut, int64_t { 0 }, length - preview.fadeIn);
    preview.gainDb = selectionPreview.gainDb;
    preview.fadeInShape = selectionPreview.fadeInShape;
    preview.fadeOutShape = selectionPreview.fadeOutShape;
    return preview;
}

juce::Range<int64_t> Session::getLoopRange() const
{
    // Loop-selection returns the selection even when it is empty.
    if (playMode == PlayMode::loopSelection)
        return selection;
    if (playMode != PlayMode::loop || tape->tracks.empty() || getTake() == nullptr)
        return {};

    const int t = view == View::advanced ? clampedTrack(selectedTrack) : 0;
    const auto& edit = getEdit();
    // A whole-take loop runs from trimIn to trimOut in timeline frames.
    const int64_t start = ceilFrame(toTimeline(t, (double) edit.trimIn));
    return { start, std::max(start, ceilFrame(toTimeline(t, (double) edit.trimOut))) };
}

int64_t Session::getPosition() const
{
    switch (mode)
    {
        case Mode::recording:
        case Mode::recordingPaused:
        {
            if (tape->tracks.empty())
                return 0;
            const int t = clampedTrack(recordTrack);
            const auto& track = tape->tracks[(size_t) t];
            const int64_t length = lengthOf(track.take);
            // While recording, the playhead sits at the end of the growing take, shifted by the
            // track offset and scaled by the clip ratio in the advanced view.
            if (view == View::simple)
                return length;
            return std::llround((double) track.offset + (double) length / clipRatio(t, 0));
        }
        case Mode::playing:
            return player.position.load();
        case Mode::winding:
        {
            if (windDirection != 0)
                return std::llround(windPosition);
            // A zero or negative duration counts as already at the target.
            const double c = windToMs > 0.0
                                 ? std::clamp((env.millisecondCounter() - windToStartMs) / windToMs, 0.0, 1.0)
                                 : 1.0;
            // Smoothstep easing, so c = 0.25 covers 0.15625 of the way and c = 0.5 covers half.
            return windFrom + std::llround((double) (windTarget - windFrom) * c * c * (3.0 - 2.0 * c));
        }
        case Mode::noTake:
        case Mode::stopped:
        case Mode::paused:
        case Mode::loading:
        case Mode::busy:
            break;
    }
    return cursor;
}

std::vector<OutputDevice> Session::getOutputs() const
{
    // Outside live use there is a single default "Speakers" entry.
    if (! live)
        return { OutputDevice { {}, "Speakers", true } };
    return env.outputDevices();
}

void Session::collectMeters()
{
    // Each call takes every track's peak from the player.
    for (int i = 0; i < maxTracks; ++i)
        trackPeaks[(size_t) i] = player.takeTrackPeak(i);
}
} // namespace wendloft
