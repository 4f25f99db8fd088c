#pragma once

#include "model/Edit.h"
#include "model/EffectSettings.h"
#include "model/Take.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace wendloft
{
// The mixer strip of one track.
struct TrackMix
{
    float volume = 0.0f; // dB; -100 or below is silence
    float pan = 0.0f;    // -1 (left) .. 1 (right)
    bool mute = false;
    bool solo = false;
    EqSettings eq;
    CompSettings comp;
    float pitch = 0.0f;         // semitones
    bool pitchKeepTempo = true; // true: pitch without change of timing; false: varispeed
    float speed = 1.0f;
    ReverbSettings reverb;

    // How much faster the track plays its clips: speed, times the pitch ratio when the pitch
    // changes the timing too.
    float rateFactor() const;

    bool operator==(const TrackMix&) const = default;
};

// The master bus.
struct MasterMix
{
    float volume = 0.0f; // dB
    EqSettings eq;
    CompSettings comp;
    float tape = 0.0f; // 0..1, amount of tape character

    bool operator==(const MasterMix&) const = default;
};

// How one clip plays its take.
struct ClipPlayback
{
    float pitch = 0.0f; // semitones
    bool keepTempo = true;
    float speed = 1.0f;

    // speed, times the pitch ratio when keepTempo is off.
    float rateFactor() const;

    bool operator==(const ClipPlayback&) const = default;
};

// Which take channel (0 or 1) feeds the left and the right output.
struct ClipChannels
{
    int leftSource = 0;
    int rightSource = 1;

    bool operator==(const ClipChannels&) const = default;
};

// A take placed on the tape timeline with its edit. Copies share the take; clips compare
// takes by identity, never by their samples.
struct Clip
{
    std::shared_ptr<Take> take;
    juce::String takeName;
    EditState edit;
    ClipPlayback playback;
    int64_t offset = 0; // tape frame where edit frame 0 falls
    ClipChannels channels;

    // Edit frames the clip plays per tape frame (1 without a take).
    double editFramesPerTapeFrame(double tapeRate, float trackFactor) const;

    // The edit position heard at a tape position.
    double toEdit(double tapeFrame, double tapeRate, float trackFactor) const;

    // The tape position, unrounded, where an edit frame falls.
    double toTape(int64_t editFrame, double tapeRate, float trackFactor) const;

    bool operator==(const Clip&) const = default;
};

// A track: its primary clip (clip index 0) is the track itself; extra clips have indices
// from 1. A track has extra clips only while its primary clip has a take.
struct Track : Clip
{
    int id = 0; // unique within the tape, from 1
    juce::String name;
    TrackMix mix;
    std::vector<Clip> clips;

    // Clip index 0 is the primary clip, i > 0 extra clip i - 1; any other index throws
    // std::out_of_range.
    Clip& clip(int clipIndex);
    const Clip& clip(int clipIndex) const;

    // Fills an empty track's primary clip (returns 0) or appends an extra clip (returns its
    // clip index).
    int appendClip(const Clip& clip);

    // Removes a clip; erasing the primary clip promotes the first extra clip. Indices that
    // name no clip are ignored.
    void eraseClip(int clipIndex);

    // Empties the track; its id, name and mix stay.
    void clearClips();

    // Whether the track holds a take with anything left to play.
    bool hasAudio() const;

    // The tape frames one clip plays; (0, 0) when it plays nothing.
    juce::Range<int64_t> clipSpan(int clipIndex, double tapeRate) const;

    // The tape frames the track sounds over: all its clips plus the reverb's tail.
    juce::Range<int64_t> span(double tapeRate) const;

    // Whether the clip, placed on this track, would overlap one of its clips other than
    // clip index skipIndex (clips that only touch do not overlap).
    bool overlaps(const Clip& clip, double tapeRate, int skipIndex) const;

    bool operator==(const Track&) const = default;
};

// The whole multitrack document as one value. Copies copy every track, clip and edit and
// share the takes; a tape handed out is never changed.
struct TapeState
{
    // A live preview of a gain or fade change on a selection of one track.
    struct SelectionPreview
    {
        int trackId = 0;
        int64_t start = 0;
        int64_t end = 0; // empty when equal to start
        int64_t fadeIn = 0;
        int64_t fadeOut = 0;
        float gainDb = 0.0f;
        FadeShape fadeInShape = FadeShape::sCurve;
        FadeShape fadeOutShape = FadeShape::sCurve;

        // The preview's gain at a tape frame; 1 outside the selection. Fades are measured
        // from the frame's start: the first frame of a fade-in and the last of a fade-out
        // are silent.
        float gainAt(int64_t tapeFrame) const;

        bool operator==(const SelectionPreview&) const = default;
    };

    SelectionPreview preview;
    std::vector<Track> tracks;
    MasterMix master;
    double rate = 48000.0;
    int nextTrackId = 1;

    // Appends an empty track named "Track " and its new id.
    Track& addTrack();

    // The index of the first track with that id, or -1.
    int indexOf(int trackId) const;

    bool anySolo() const;

    // The tape frames any track sounds over; (0, 0) when no track has audio.
    juce::Range<int64_t> span() const;

    bool hasAudio() const;

    // Clips on the tape: 1 for every track with a take plus its extra clips.
    int clipCount() const;

    bool operator==(const TapeState&) const = default;
};
} // namespace wendloft
