// The view switch, selection and clip commands, track commands, edit gestures with undo and
// redo, and the edits made from a selection or a measurement.
//
// Every command builds a changed copy of the tape and makes it current with setTape (or a
// direct replacement followed by publish); a tape handed to the player is never touched again.
// While a take grows (recording, loading) or a job renders the tape, nothing here takes an
// undo step: a snapshot then would hold a clip cut off at the length it had at that moment.
#include "session/Session.h"
#include "session/SessionModes.h"

#include "model/EditRender.h"
#include "model/PlatformText.h"
#include "model/TimeText.h"

#include <algorithm>
#include <cmath>

namespace wendloft
{
namespace
{
// Names longer than this are cut by renameTrack.
constexpr int longestTrackName = 40;
// Checked against the whole tape's clip count before a split adds a clip.
constexpr int mostClips = 256;
constexpr int loudestPeakDb = -1;          // NORMALIZE puts the loudest moment here (dBFS)
constexpr float silentPeak = 0.000001f;    // a peak at or below this is silence
constexpr double trimInsteadOfCut = 0.02;  // seconds: a selection this close to an end trims it

// Clip indexes on a track run from 0 to clips.size(), so this counts the clips beyond the first; a
// track without a take counts none.
int extraClipsOf(const Track& track)
{
    return track.take != nullptr ? (int) track.clips.size() : 0;
}

// Whether a track holds a clip with that index.
bool hasClip(const Track& track, int clip)
{
    return track.take != nullptr && clip >= 0 && clip <= (int) track.clips.size();
}

// Rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
int64_t roundFrame(double x)
{
    return (int64_t) std::llround(x);
}

// The first frame, on a clip's track, where its kept part does not start before frame 0.
int64_t earliestOffset(const Clip& clip, double ratio)
{
    // With trimIn 960 and 2.0 edit frames per tape frame this is -480, where the kept part starts
    // exactly at tape frame 0.
    return (int64_t) std::ceil(-(double) clip.edit.trimIn / ratio);
}
} // namespace

// -- View switch ----------------------------------------------------------------------------------

void Session::setView(View newView)
{
    if (newView == view)
        return;
    // Refused while busy, and refused into Simple while track 1 holds more than one clip.
    if (isBusyMode(mode))
    {
        setStatus("Stop first, then change the mode.", false);
        return;
    }
    if (newView == View::simple && ! tape->tracks.empty() && extraClipsOf(tape->tracks.front()) > 0)
    {
        setStatus("Track 1 has several clips. Keep using Advanced to hear and edit the whole track.", false);
        return;
    }

    // Clip choice, album and winding are reset because dividers and selection are timeline frames
    // of the old view's edit track.
    selectedClip = 0;
    clipSelected = false;
    scissorsArmed = false;
    player.stop();
    dividers.clear();
    albumSongs.clear();
    albumTitle.clear();
    leaveWinding();

    // A standby capture listens for the old view's source; the standby check starts the new
    // view's own when it should run.
    if (recorder->standby.load() && recorder->preRollSeconds > 0.0 && ! recorder->takeOpen.load())
        recorder->stop();
    alreadyRolling[1] = 0.0;
    ++permissionRequest;
    askingPermission = false;

    view = newView;
    // Each view keeps its own auto-record setting.
    autoRecord.on = autoPerView[view == View::advanced ? 1 : 0];
    // The now-playing watcher runs only when live, song naming is on and the source is not an
    // audio input.
    if (live && nameSongs && getSource().kind != RecordSource::audioInput)
        nowPlaying->startWatching();
    else
        nowPlaying->stopWatching();
    settings->setValue("view", view == View::advanced ? "advanced" : "simple");

    // The tape is replaced before the track indexes are clamped, so they are checked against its
    // new track count.
    tape = std::make_shared<TapeState>(withEnoughTracks(*tape));
    selectedTrack = clampedTrack(selectedTrack);
    armedTrack = clampedTrack(armedTrack);
    resetSelection();
    // Advanced starts the cursor at the tape span's start, never below 0; Simple starts it at 0.
    cursor = view == View::advanced ? std::max<int64_t>(0, tape->span().getStart()) : 0;
    returnPoint = cursor;
    mode = hasTake() ? Mode::stopped : Mode::noTake;
    publish();

    if (view == View::advanced)
    {
        setStatus("Advanced: " + juce::String((int) tape->tracks.size())
                      + " tracks and a mixer. Arm a track (R) and press REC to record onto it.",
                  false);
    }
    else
    {
        const bool othersHaveAudio = std::any_of(tape->tracks.begin() + 1, tape->tracks.end(),
                                                 [](const Track& t) { return t.hasAudio(); });
        setStatus(othersHaveAudio ? "Simple mode shows track 1 on its own - your other tracks wait in Advanced."
                                  : "Simple: one take, recorded, edited and saved.",
                  false);
    }
    sendChangeMessage();
}

// -- Selection --------------------------------------------------------------------------------------

int Session::editTrack() const
{
    // Index every clip edit acts on: the selected track, clamped, in Advanced; track 0 in Simple.
    return view == View::advanced ? clampedTrack(selectedTrack) : 0;
}

// Clamping first means an out of range index picks an end track, and a choice equal to the current
// one changes nothing. A new track drops the clip choice, selection and album, which refer to the
// old one.
void Session::selectTrack(int track)
{
    track = clampedTrack(track);
    if (track == selectedTrack)
        return;
    selectedTrack = track;
    selectedClip = 0;
    resetSelection();
    clearAlbum();
    clipSelected = false;
    publish();
    sendChangeMessage();
}

// Unlike selectTrack, an out of range track is ignored here. The clip is clamped to the track's
// indexes, and selection and album reset only when the clip changes. clipItself records whether
// the whole clip, not a range, is selected.
void Session::selectClip(int track, int clip, bool clipItself)
{
    if (track < 0 || track >= (int) tape->tracks.size())
        return;
    selectTrack(track);
    clip = std::clamp(clip, 0, extraClipsOf(tape->tracks[(size_t) track]));
    if (clip != selectedClip)
    {
        resetSelection();
        clearAlbum();
    }
    selectedClip = clip;
    clipSelected = clipItself;
    publish();
    sendChangeMessage();
}

// A non-empty range ends a clip selection. Both ends are clamped to 0 and the limit and the end
// kept at or after the start: with limit 1000, (-50, 1200) becomes (0, 1000) and (800, 500) the
// empty (800, 800). An unchanged range publishes nothing.
void Session::setSelection(juce::Range<int64_t> range)
{
    if (! range.isEmpty())
        clipSelected = false;

    int64_t limit = getTimelineLength();
    // In Advanced the range may reach the end of any clip on the tape.
    if (view == View::advanced)
        limit = std::max(limit, tape->span().getEnd());
    const int64_t start = std::clamp(range.getStart(), int64_t { 0 }, limit);
    const int64_t end = std::max(start, std::clamp(range.getEnd(), int64_t { 0 }, limit));
    if (selection == juce::Range<int64_t>(start, end))
        return;

    selection = { start, end };
    if (start < end)
        selectionPreview = getSelectionPreview();
    else
        selectionPreview = {};
    publish();
    sendChangeMessage();
}

// Needs a selection, an editable take and a finite gain. Gain is held to -60..+24 dB and the
// fade-out gets only what the fade-in leaves: length 1000, fade-in 700 and fade-out 500 give a
// fade-out of 300.
void Session::setSelectionPreview(TapeState::SelectionPreview preview)
{
    if (selection.isEmpty() || ! canEdit() || ! std::isfinite(preview.gainDb))
        return;
    preview.gainDb = preview.gainDb < -60.0f ? -60.0f : std::min(preview.gainDb, 24.0f);
    const int64_t length = selection.getLength();
    preview.fadeIn = std::clamp(preview.fadeIn, int64_t { 0 }, length);
    preview.fadeOut = std::clamp(preview.fadeOut, int64_t { 0 }, length - preview.fadeIn);
    selectionPreview = preview;
    publish();
    sendChangeMessage();
}

void Session::setPlayMode(PlayMode newMode)
{
    playMode = newMode;
    // Looping is on for both loop modes.
    looping = newMode == PlayMode::loopSelection || newMode == PlayMode::loop;
    publish();
    sendChangeMessage();
    if (newMode == PlayMode::returnToCursor)
        setStatus("PLAY returns to the last cursor point. Click the ruler or waveform to move that point.", false);
    else if (newMode == PlayMode::loopSelection && selection.isEmpty())
        setStatus("Highlight a section to loop. Until then, PLAY uses normal playback.", false);
}

// Leaves albumTitle alone, unlike setView and forgetAlbumIfAnotherTake.
void Session::clearAlbum()
{
    dividers.clear();
    albumSongs.clear();
}

void Session::leaveWinding()
{
    windDirection = 0;
    resumePlayAfterWind = false;
}

// -- Clip commands ----------------------------------------------------------------------------------

void Session::deleteTimelineSelection()
{
    // Simple always cuts. Advanced cuts a highlighted range unless the clip itself is selected,
    // and otherwise deletes the current clip.
    if (view == View::simple || (! clipSelected && ! selection.isEmpty()))
        cutSelection();
    else
        deleteClip(selectedTrack, getCurrentClip());
}

void Session::deleteClip(int track, int clip)
{
    // Only in Advanced, with no gesture open, not busy and for an existing clip; otherwise nothing
    // happens.
    if (view != View::advanced || gesture.has_value() || isBusyMode(mode) || track < 0
        || track >= (int) tape->tracks.size() || ! hasClip(tape->tracks[(size_t) track], clip))
        return;

    // The undo step is taken before the tape is copied and changed.
    pushUndo();
    TapeState copy = *tape;
    copy.tracks[(size_t) track].eraseClip(clip);
    resetSelection();
    clearAlbum();
    selectedTrack = track;
    // The clip before the deleted one becomes current, or clip 0, as a whole-clip selection.
    selectedClip = std::max(0, clip - 1);
    clipSelected = true;
    setTape(copy, true);
    // With no take left, playback stops and the mode shows there is none.
    if (! hasTake())
    {
        player.stop();
        setMode(Mode::noTake);
    }
    setStatus(platformText("Deleted clip. Source audio is kept. Ctrl+Z brings it back."), false);
}

// Edits of the selection need an editable take and a selection: without one the user is
// told how to make it.
bool Session::selectionReadyFor(const char* what)
{
    if (! canEdit())
        return false;
    if (selection.isEmpty())
    {
        setStatus("Drag across the waveform to choose what to " + juce::String(what) + ".", false);
        return false;
    }
    return true;
}

void Session::cutSelection()
{
    if (! selectionReadyFor("cut"))
        return;
    // The selection in the clip's edit frames; empty when the highlight misses the clip.
    const auto range = selectionOnEdit();
    const int64_t from = range.getStart();
    const int64_t to = range.getEnd();
    if (from >= to)
    {
        setStatus("The highlight does not cover this clip.", false);
        return;
    }

    const bool wasPlaying = mode == Mode::playing;
    const double takeRate = getTake()->sampleRate;
    EditState edit = getEdit();
    // At 48000 Hz the margin is 960 frames. A side counts as inside only when the selection starts
    // or ends more than the margin away from that trimmed end.
    const int64_t margin = roundFrame(takeRate * trimInsteadOfCut);
    const bool startsInside = edit.trimIn + margin < from;
    const bool endsInside = to < edit.trimOut - margin;

    // Exactly one side inside means the selection touches one end. With trimIn 0, trimOut 100000
    // and margin 960, a selection 50000..99500 starts inside but does not end inside, so trimOut
    // becomes 50000 and 50000 frames go. Both inside, or neither, cuts the range out.
    if (startsInside != endsInside)
    {
        // The selection reaches one end of the kept part: that end is trimmed, so the audio
        // stays (greyed out) and can be dragged back.
        int64_t removed = 0;
        if (startsInside)
        {
            const int64_t kept = std::max(edit.trimIn, from);
            removed = edit.trimOut - kept;
            edit.trimOut = std::min(kept, edit.trimOut);
        }
        else
        {
            const int64_t k = std::min(edit.trimOut, to);
            removed = k - edit.trimIn;
            edit.trimIn = std::max(edit.trimIn, k);
        }
        applyEdit(edit);
        resetSelection();
        publish();

        if (view == View::simple)
        {
            // Simple keeps the playhead within the new kept part plus track 1's reverb tail;
            // stopped, the cursor moves there, playing restarts from it unless it is at or past
            // the take's end.
            const auto& now = getEdit();
            const auto s = (int64_t) std::floor(toTimeline(0, (double) now.trimIn));
            const auto e = reverbTailOfFirstTrack() + (int64_t) std::ceil(toTimeline(0, (double) now.trimOut));
            const int64_t p = std::clamp(getPosition(), s, std::max(s, e));
            if (! wasPlaying)
                cursor = p;
            else if (p < takeEnd())
                player.play(p, takeEnd());
        }
        setStatus("Took " + formatTime((double) std::max<int64_t>(removed, 0) / takeRate, true)
                      + (startsInside ? " off the end" : " off the start")
                      + ". It is greyed out - drag the bracket back out to bring it back.",
                  false);
        return;
    }

    // Inside the kept part, or over all of it: the range is cut out. A playhead inside the
    // cut goes to where it was; one after it moves back with the audio.
    int64_t p = getPosition();
    if (view == View::simple)
    {
        // Simple maps the playhead through the cut in edit frames: for a cut of 1000..3000, 500
        // stays, 2000 goes to 1000 and 5000 moves back to 3000. Advanced keeps the frame.
        int64_t q = roundFrame(toEdit(0, (double) p));
        if (q > from)
            q = q < to ? from : q - (to - from);
        p = roundFrame(toTimeline(0, (double) q));
    }
    edit.cut(from, to);
    applyEdit(edit);
    resetSelection();
    publish();
    // Playback restarts only in Simple, and never before takeStart.
    if (! wasPlaying)
        cursor = p;
    else if (view == View::simple && p < audioEnd())
        player.play(std::max(takeStart(), p), takeEnd());
    setStatus("Cut " + formatTime((double) (to - from) / takeRate, true) + platformText(". Ctrl+Z puts it back."),
              false);
}

bool Session::splitClip(int track, int clip, int64_t timelineFrame)
{
    if (view != View::advanced || gesture.has_value() || isBusyMode(mode) || track < 0
        || track >= (int) tape->tracks.size() || ! hasClip(tape->tracks[(size_t) track], clip))
        return false;

    const Track& source = tape->tracks[(size_t) track];
    const Clip& whole = source.clip(clip);
    // The split point in the clip's edit frames, through the tape rate and the track's rate
    // factor; it must fall strictly inside the trimmed part.
    const int64_t at = roundFrame(whole.toEdit((double) timelineFrame, tape->rate, source.mix.rateFactor()));
    if (! (whole.edit.trimIn < at && at < whole.edit.trimOut))
    {
        setStatus("Place the playhead inside the clip to split it.", false);
        return false;
    }
    if (tape->clipCount() >= mostClips)
    {
        setStatus("This tape has reached its " + juce::String(mostClips) + "-clip limit.", true);
        return false;
    }

    pushUndo();
    TapeState copy = *tape;
    Track& target = copy.tracks[(size_t) track];
    Clip first = target.clip(clip);
    // Edge fades are anchored where they are now, so each half keeps its outer fade and no
    // fade appears at the split.
    if (first.edit.fadeInOrigin == -1)
        first.edit.fadeInOrigin = first.edit.trimIn;
    if (first.edit.fadeOutOrigin == -1)
        first.edit.fadeOutOrigin = first.edit.trimOut;
    // Both halves start as the same clip; the first keeps the audio up to the split, the second
    // from it on.
    Clip second = first;
    second.edit.trimIn = at;
    first.edit.trimOut = at;
    target.clip(clip) = first;
    // The second half is appended and its index, from appendClip, becomes the current whole-clip
    // selection.
    const int secondIndex = target.appendClip(second);

    selectedTrack = track;
    selectedClip = secondIndex;
    clipSelected = true;
    resetSelection();
    clearAlbum();
    setTape(copy, true);
    setStatus(platformText("Split clip. Drag either title to move it; Ctrl+Z rejoins the split."), false);
    return true;
}

void Session::splitAtPlayhead()
{
    if (view == View::simple)
    {
        setStatus("Switch to Advanced to split clips.", false);
        return;
    }
    // Splits the first clip on the selected track whose span holds the playhead, start included
    // and end excluded.
    const int64_t p = getPosition();
    if (! tape->tracks.empty())
    {
        const int t = clampedTrack(selectedTrack);
        const Track& track = tape->tracks[(size_t) t];
        for (int c = 0; track.take != nullptr && c <= (int) track.clips.size(); ++c)
        {
            const auto span = track.clipSpan(c, tape->rate);
            if (span.getStart() <= p && p < span.getEnd())
            {
                splitClip(t, c, p);
                return;
            }
        }
    }
    setStatus("Place the playhead inside a clip on the selected track to split it.", false);
}

bool Session::moveClip(int fromTrack, int toTrack, int64_t offset, int clip)
{
    const int tracks = (int) tape->tracks.size();
    // toTrack may equal the track count: the clip then goes onto a new track, refused once the
    // tape has maxTracks.
    if (view != View::advanced || isBusyMode(mode) || fromTrack < 0 || toTrack < 0 || fromTrack >= tracks
        || toTrack > tracks || ! hasClip(tape->tracks[(size_t) fromTrack], clip))
        return false;
    if (toTrack == tracks && tracks >= maxTracks)
        return false;

    const Track& source = tape->tracks[(size_t) fromTrack];
    const Clip& original = source.clip(clip);
    // A new track has rate factor 1. The offset is held at or after earliestOffset for the ratio
    // of the track the clip lands on.
    const float newFactor = toTrack < tracks ? tape->tracks[(size_t) toTrack].mix.rateFactor() : 1.0f;
    const double oldRatio = original.editFramesPerTapeFrame(tape->rate, source.mix.rateFactor());
    const double newRatio = original.editFramesPerTapeFrame(tape->rate, newFactor);

    Clip moved = original;
    moved.offset = std::max(offset, earliestOffset(original, newRatio));
    // On its own track the clip is left out of the overlap test, so it cannot collide with itself.
    if (toTrack < tracks
        && tape->tracks[(size_t) toTrack].overlaps(moved, tape->rate, toTrack == fromTrack ? clip : -1))
    {
        setStatus("That position overlaps another clip. Choose a gap or an empty track.", true);
        return false;
    }
    // The same track and offset is no change and takes no undo step.
    if (toTrack == fromTrack && moved.offset == original.offset)
        return false;

    const int64_t oldOffset = original.offset;
    // Whether the current clip moves is decided before the tape changes.
    const bool carriesCurrent = selectedTrack == fromTrack && clip == getCurrentClip();
    pushUndo();
    TapeState copy = *tape;
    if (toTrack == tracks)
        copy.addTrack();
    int newIndex = clip;
    if (toTrack == fromTrack)
    {
        copy.tracks[(size_t) toTrack].clip(clip) = moved;
    }
    else
    {
        // Between tracks the clip is erased from the source and appended to the target, whose
        // appendClip gives its new index.
        copy.tracks[(size_t) fromTrack].eraseClip(clip);
        newIndex = copy.tracks[(size_t) toTrack].appendClip(moved);
    }

    if (carriesCurrent)
    {
        // The selection and the album dividers ride along with the clip they belong to.
        auto carry = [&](int64_t x) {
            // A frame keeps its place in the audio: its distance from the old offset is scaled by
            // oldRatio / newRatio. Old offset 1000, new offset 3000, ratios 1 and 2 move a
            // selection start of 1400 to 3200.
            return roundFrame((double) moved.offset + (double) (x - oldOffset) * oldRatio / newRatio);
        };
        if (! selection.isEmpty())
        {
            const int64_t a = std::max<int64_t>(0, carry(selection.getStart()));
            selection = { a, std::max(a, carry(selection.getEnd())) };
        }
        for (auto& d : dividers)
            d = carry(d);
    }
    else
    {
        resetSelection();
        clearAlbum();
    }

    selectedTrack = toTrack;
    selectedClip = newIndex;
    clipSelected = true;
    setTape(copy, true);
    setStatus("Moved clip to " + copy.tracks[(size_t) toTrack].name + platformText(". Ctrl+Z undoes the move."),
              false);
    return true;
}

void Session::slideTrack(int track, int64_t offset, int clip)
{
    // Takes no undo step and gives no message; an unchanged offset, or one overlapping another
    // clip on the track, leaves the tape alone. The offset is held at or after earliestOffset.
    if (track < 0 || track >= (int) tape->tracks.size() || isBusyMode(mode)
        || ! hasClip(tape->tracks[(size_t) track], clip))
        return;

    const Track& source = tape->tracks[(size_t) track];
    const Clip& original = source.clip(clip);
    Clip moved = original;
    moved.offset = std::max(offset, earliestOffset(original, original.editFramesPerTapeFrame(tape->rate,
                                                                                             source.mix.rateFactor())));
    if (moved.offset == original.offset || source.overlaps(moved, tape->rate, clip))
        return;

    TapeState copy = *tape;
    copy.tracks[(size_t) track].clip(clip).offset = moved.offset;
    setTape(copy, true);
}

void Session::setClipPlayback(const ClipPlayback& playback)
{
    // Non-finite values are ignored; pitch is held to ±12 and speed to 0.5..2. No undo step is
    // taken here.
    if (! canEdit() || ! std::isfinite(playback.pitch) || ! std::isfinite(playback.speed))
        return;
    ClipPlayback wanted = playback;
    wanted.pitch = std::clamp(wanted.pitch, -12.0f, 12.0f);
    wanted.speed = std::clamp(wanted.speed, 0.5f, 2.0f);

    const int t = editTrack();
    const int c = getCurrentClip();
    const Clip& present = getClip(t, c);
    if (present.playback == wanted)
        return;
    // The kept start and the edit-frame selection are read with the old playback.
    const double keptStart = toTimeline(t, (double) present.edit.trimIn);
    const auto editSelection = selectionOnEdit();

    TapeState copy = *tape;
    Clip& changed = current(copy);
    changed.playback = wanted;
    if (view == View::advanced)
    {
        // The clip keeps its audible start where it was on the timeline.
        const Track& track = copy.tracks[(size_t) t];
        const double ratio = changed.editFramesPerTapeFrame(copy.rate, track.mix.rateFactor());
        // Putting trimIn back at keptStart: keptStart 10000, trimIn 4000 and ratio 2 give offset
        // 8000.
        changed.offset = roundFrame(keptStart - (double) changed.edit.trimIn / ratio);
        if (track.overlaps(changed, copy.rate, c))
        {
            setStatus("That duration would overlap another clip. Move it or shorten it first.", true);
            return;
        }
    }
    setTape(copy, true);

    // The selection is mapped back with the new playback so it covers the same audio.
    if (! selection.isEmpty())
    {
        const int64_t a = roundFrame(toTimeline(t, (double) editSelection.getStart()));
        const int64_t b = roundFrame(toTimeline(t, (double) editSelection.getEnd()));
        setSelection({ a, std::max(a, b) });
    }
}

void Session::setClipChannels(ClipChannels channels)
{
    // Only for stereo takes; each output side takes channel 0 or 1 of the take.
    if (! canEdit() || getTake()->channels != 2)
        return;
    channels.leftSource = std::clamp(channels.leftSource, 0, 1);
    channels.rightSource = std::clamp(channels.rightSource, 0, 1);
    if (getClip(editTrack(), getCurrentClip()).channels == channels)
        return;

    pushUndo();
    TapeState copy = *tape;
    current(copy).channels = channels;
    setTape(copy, true);
}

// -- Track commands -------------------------------------------------------------------------------

void Session::addTrack()
{
    // Silently refused while busy; at maxTracks a message explains. The new track becomes the
    // selected one.
    if (isBusyMode(mode))
        return;
    if ((int) tape->tracks.size() >= maxTracks)
    {
        setStatus("A tape can have up to " + juce::String(maxTracks) + " tracks.", false);
        return;
    }

    pushUndo();
    TapeState copy = *tape;
    const juce::String name = copy.addTrack().name;
    selectedTrack = (int) copy.tracks.size() - 1;
    selectedClip = 0;
    setTape(copy, false);
    tapeUnsaved = true;
    setStatus("Added " + name + ".", false);
}

void Session::refuseWhileBusy()
{
    setStatus(juce::String("One moment - Wendloft is still ") + (mode == Mode::busy ? "busy with the tape." : "loading."),
              false);
}

void Session::removeTrack(int track)
{
    // While recording nothing happens; other busy modes get a message, and the last track always
    // stays.
    const int tracks = (int) tape->tracks.size();
    if (isRecordingMode(mode) || track < 0 || track >= tracks)
        return;
    if (isBusyMode(mode))
    {
        refuseWhileBusy();
        return;
    }
    if (tracks == 1)
    {
        setStatus("A tape needs at least one track.", false);
        return;
    }

    pushUndo();
    const juce::String name = tape->tracks[(size_t) track].name;
    if (track == selectedTrack)
    {
        selectedClip = 0;
        resetSelection();
        clearAlbum();
        clipSelected = false;
    }
    TapeState copy = *tape;
    copy.tracks.erase(copy.tracks.begin() + track);

    // Tracks after the removed one move down; removing the selected or armed track passes
    // the choice to the one before it.
    auto follow = [&](int index) { return std::clamp(index >= track ? index - 1 : index, 0, tracks - 2); };
    // Indexes after the removed track shift down by one and are held within the new count: with 4
    // tracks and track 1 removed, 3 becomes 2, 1 becomes 0 and 0 stays 0.
    selectedTrack = follow(selectedTrack);
    armedTrack = follow(armedTrack);
    setTape(copy, true);
    // Removing the only track with audio leaves no take, so playback stops.
    if (! hasTake() && mode != Mode::noTake)
    {
        player.stop();
        setMode(Mode::noTake);
    }
    setStatus("Removed " + name + platformText(". Ctrl+Z brings it back."), false);
}

void Session::renameTrack(int track, const juce::String& name)
{
    if (isBusyMode(mode))
    {
        sendChangeMessage(); // the header shows the name the track still has
        return;
    }
    if (track < 0 || track >= (int) tape->tracks.size())
        return;

    const Track& present = tape->tracks[(size_t) track];
    // Trimmed and cut to longestTrackName characters; an empty result becomes "Track" plus the
    // track's id. An unchanged name takes no undo step.
    juce::String newName = name.trim().substring(0, longestTrackName);
    if (newName.isEmpty())
        newName = "Track " + juce::String(present.id);
    if (newName == present.name)
        return;

    pushUndo();
    TapeState copy = *tape;
    copy.tracks[(size_t) track].name = newName;
    setTape(copy, false);
    tapeUnsaved = true;
}

void Session::moveTrack(int from, int to)
{
    const int tracks = (int) tape->tracks.size();
    if (from < 0 || from >= tracks || isRecordingMode(mode))
        return;
    if (isBusyMode(mode))
    {
        refuseWhileBusy();
        return;
    }
    // The target is clamped to the track list; recording ignores the request and other busy modes
    // get a message.
    to = std::clamp(to, 0, tracks - 1);
    if (to == from)
        return;

    pushUndo();
    // The armed track is found again by id after the reorder; a negative indexOf result falls back
    // to track 0.
    const int armedId = tape->tracks[(size_t) clampedTrack(armedTrack)].id;
    TapeState copy = *tape;
    Track moving = std::move(copy.tracks[(size_t) from]);
    copy.tracks.erase(copy.tracks.begin() + from);
    copy.tracks.insert(copy.tracks.begin() + to, std::move(moving));

    // The moved track becomes the selected one.
    selectedTrack = to;
    selectedClip = 0;
    armedTrack = std::max(0, copy.indexOf(armedId));
    resetSelection();
    clearAlbum();
    setTape(copy, false);
    tapeUnsaved = true;
}

void Session::armTrack(int track)
{
    // The armed track cannot change during a recording.
    if (isRecordingMode(mode))
        return;
    armedTrack = clampedTrack(track);
    sendChangeMessage();
}

// The mixer goes on during a recording (the user mixes what plays along), but only an edit
// gesture makes an undo step, and none opens while a take grows.
void Session::setTrackMix(int track, const TrackMix& mix)
{
    // An unchanged mix returns before any tape is published.
    if (track < 0 || track >= (int) tape->tracks.size() || tape->tracks[(size_t) track].mix == mix)
        return;
    TapeState copy = *tape;
    copy.tracks[(size_t) track].mix = mix;
    setTape(copy, true);
}

void Session::setMaster(const MasterMix& master)
{
    if (tape->master == master)
        return;
    TapeState copy = *tape;
    copy.master = master;
    setTape(copy, true);
}

// -- Edit gestures and undo -----------------------------------------------------------------------

void Session::beginEditGesture()
{
    // Only the first call opens a gesture: a later one while it is open keeps the first snapshot,
    // and none opens while busy.
    if (gesture.has_value() || isBusyMode(mode))
        return;
    gesture = history();
}

void Session::endEditGesture()
{
    if (! gesture.has_value())
        return;
    History before = std::move(*gesture);
    gesture.reset();

    // A recording, load or job that began while the gesture was open has taken its own undo
    // step; this snapshot would bring back a tape from before it.
    if (isBusyMode(mode) || before.tape == *tape)
        return;
    undoList.push_back(std::move(before));
    // Steps beyond maxUndoSteps are erased from the oldest end; any new step empties the redo
    // list.
    if (undoList.size() > maxUndoSteps)
        undoList.erase(undoList.begin(), undoList.begin() + (std::ptrdiff_t) (undoList.size() - maxUndoSteps));
    redoList.clear();
}

void Session::setEdit(const EditState& edit)
{
    // The edit is tidied before comparing, so the test sees what would be stored. In Advanced a
    // trim overlapping another clip is refused. No undo step is taken here; applyEdit wraps it in
    // a gesture.
    if (! canEdit())
        return;
    EditState tidied = edit;
    tidied.tidy();
    const int t = editTrack();
    const int c = getCurrentClip();
    const Clip& present = getClip(t, c);
    if (present.edit == tidied)
        return;

    if (view == View::advanced)
    {
        Clip trimmed = present;
        trimmed.edit = tidied;
        if (tape->tracks[(size_t) t].overlaps(trimmed, tape->rate, c))
        {
            setStatus("The trim would overlap another clip. Move that clip first.", false);
            return;
        }
    }
    TapeState copy = *tape;
    current(copy).edit = tidied;
    setTape(copy, true);
}

// One undo step for a single edit, opened and closed around setEdit.
void Session::applyEdit(const EditState& edit)
{
    beginEditGesture();
    setEdit(edit);
    endEditGesture();
}

void Session::undo()
{
    // Refused with a gesture open or while busy. The present state goes on the redo list before
    // the last undo step is restored; redo mirrors this.
    if (undoList.empty() || gesture.has_value() || isBusyMode(mode))
        return;
    leaveWinding();
    redoList.push_back(history());
    History h = std::move(undoList.back());
    undoList.pop_back();
    restoreHistory(h);
}

void Session::redo()
{
    if (redoList.empty() || gesture.has_value() || isBusyMode(mode))
        return;
    leaveWinding();
    undoList.push_back(history());
    History h = std::move(redoList.back());
    redoList.pop_back();
    restoreHistory(h);
}

void Session::restoreHistory(const History& h)
{
    // The old take is read before the tape is replaced, so forgetAlbumIfAnotherTake can compare
    // the two.
    const auto oldTake = getTake();
    tape = std::make_shared<TapeState>(h.tape);
    selectedTrack = clampedTrack(h.selectedTrack);
    // A restored tape whose track 1 has several clips switches to Advanced first; setView clears
    // album and selection, which the history values below then replace.
    if (view == View::simple && ! tape->tracks.empty() && extraClipsOf(tape->tracks.front()) > 0)
        setView(View::advanced);
    selectedClip = h.selectedClip;
    armedTrack = clampedTrack(h.armedTrack);
    forgetAlbumIfAnotherTake(oldTake);
    albumSongs = std::vector<SongInfo>(h.albumSongs);
    albumTitle = h.albumTitle;

    selection = h.selection;
    selectionPreview = {};
    clipSelected = h.clipSelected;
    dividers = h.dividers;
    // Both unsaved flags are set after any restore.
    takeUnsaved = true;
    tapeUnsaved = true;
    // The cursor is held within the restored timeline, and a playing transport keeps its mode.
    cursor = std::clamp(cursor, int64_t { 0 }, std::max<int64_t>(getTimelineLength(), 0));
    if (mode != Mode::playing)
        mode = hasTake() ? Mode::stopped : Mode::noTake;
    publish();
    sendChangeMessage();
}

// The take counts as the same when the pointer is unchanged or both exist with equal length and
// sample rate; with no tracks, only when there was no take before. Otherwise dividers, songs and
// title are cleared.
void Session::forgetAlbumIfAnotherTake(const std::shared_ptr<Take>& oldTake)
{
    const auto take = getTake();
    bool same = false;
    if (tape->tracks.empty())
        same = oldTake == nullptr;
    else
        same = take == oldTake
               || (take != nullptr && oldTake != nullptr && take->getLength() == oldTake->getLength()
                   && take->sampleRate == oldTake->sampleRate);
    if (same)
        return;
    dividers.clear();
    albumSongs.clear();
    albumTitle.clear();
}

// -- Take edits -------------------------------------------------------------------------------------

void Session::keepSelection()
{
    // Keeps only the selected edit-frame range as one undo step; in Simple the cursor then moves
    // into the kept part plus track 1's reverb tail.
    if (! selectionReadyFor("keep"))
        return;
    const auto range = selectionOnEdit();
    EditState edit = getEdit();
    edit.keep(range.getStart(), range.getEnd());
    applyEdit(edit);
    resetSelection();
    publish();

    const auto& now = getEdit();
    if (view == View::simple)
    {
        const auto first = (int64_t) std::floor(toTimeline(0, (double) now.trimIn));
        const auto last = (int64_t) std::ceil(toTimeline(0, (double) now.trimOut)) + reverbTailOfFirstTrack();
        if (cursor < first)
            cursor = first;
        else if (cursor > last)
            cursor = last;
    }
    setStatus("Kept " + formatTime((double) (now.trimOut - now.trimIn) / getTake()->sampleRate, true)
                  + ". The rest is greyed out - drag the edges to bring it back.",
              false);
}

void Session::reverseSelection()
{
    if (! selectionReadyFor("reverse"))
        return;
    const auto range = selectionOnEdit();
    EditState edit = getEdit();
    edit.reverse(range.getStart(), range.getEnd());
    applyEdit(edit);
    setStatus("Reversed " + formatTime((double) range.getLength() / getTake()->sampleRate, true)
                  + ". REVERSE again turns it back.",
              false);
}

void Session::changeSelectionGain(float db)
{
    // The gain is added to the range as one undo step and read back from the edit. Under 0.05 dB
    // either way it reads "back as it was": 3 reads "+3.0 dB".
    if (! std::isfinite(db) || ! selectionReadyFor("turn up or down"))
        return;
    const auto range = selectionOnEdit();
    if (range.isEmpty())
        return;
    EditState edit = getEdit();
    edit.addGain(range.getStart(), range.getEnd(), db);
    applyEdit(edit);

    const float g = getEdit().gainOf(range.getStart(), range.getEnd());
    const juce::String amount = std::abs(g) < 0.05f ? juce::String("back as it was")
                                                    : (g > 0.0f ? "+" : "") + juce::String(g, 1) + " dB";
    setStatus("The selection is " + amount + ".", false);
}

// 0 with no selection or no take.
float Session::getSelectionGain() const
{
    if (selection.isEmpty() || getTake() == nullptr)
        return 0.0f;
    const auto range = selectionOnEdit();
    return getEdit().gainOf(range.getStart(), range.getEnd());
}

void Session::normalize()
{
    if (! canEdit())
        return;
    const Clip& present = getClip(editTrack(), getCurrentClip());
    // When both output sides read the same source channel, only that channel is measured;
    // otherwise channel is -1.
    const int channel =
        present.channels.leftSource == present.channels.rightSource ? present.channels.leftSource : -1;
    // From the take's overview: exact, and quick on a take of hours.
    const float peak = measurePeakFromOverview(*present.take, present.edit, channel);
    if (peak <= silentPeak)
    {
        setStatus("There is nothing to turn up: the take is silent.", false);
        return;
    }

    // Floored at -100 dB. A peak of 0.5 is about -6.02 dB, so the gain becomes -1 + 6.02 = 5.02
    // dB; it replaces the old gain rather than adding to it.
    const float peakDb = std::max(20.0f * std::log10(peak), -100.0f);
    EditState edit = present.edit;
    edit.gain = (float) loudestPeakDb - peakDb;
    applyEdit(edit);
    setStatus("Volume " + juce::String(getEdit().gain, 1) + " dB: the loudest moment is now at "
                  + juce::String(loudestPeakDb) + " dBFS.",
              false);
}

void Session::selectAll()
{
    if (! hasTake())
        return;
    // A track without audio selects the tape's span, one with no take or only its first clip
    // selects the track's span, otherwise the current clip's span. Simple selects track 1's kept
    // part without the reverb tail.
    if (view == View::advanced)
    {
        const Track& track = tape->tracks[(size_t) clampedTrack(selectedTrack)];
        if (! track.hasAudio())
            setSelection(tape->span());
        else if (track.take == nullptr || track.clips.empty())
            setSelection(track.span(tape->rate));
        else
            setSelection(track.clipSpan(getCurrentClip(), tape->rate));
        return;
    }
    const auto& edit = getEdit();
    const auto start = (int64_t) std::floor(toTimeline(0, (double) edit.trimIn));
    const auto end = (int64_t) std::ceil(toTimeline(0, (double) edit.trimOut));
    setSelection({ start, std::max(start, end) });
}

MeterLevels Session::takeLevels()
{
    // Each value is swapped for zero, so a call reports only what built up since the last. RMS is
    // the root of the mean square: 4 frames summing to 1.0 give 0.5; with no frames it keeps its
    // default.
    auto read = [](auto& meters) {
        MeterLevels levels;
        levels.frames = meters.meterFrames.exchange(0);
        levels.peakLeft = meters.peakLeft.exchange(0.0f);
        levels.peakRight = meters.peakRight.exchange(0.0f);
        const float sumLeft = meters.sumSquaresLeft.exchange(0.0f);
        const float sumRight = meters.sumSquaresRight.exchange(0.0f);
        if (levels.frames > 0)
        {
            levels.rmsLeft = std::sqrt(sumLeft / (float) levels.frames);
            levels.rmsRight = std::sqrt(sumRight / (float) levels.frames);
        }
        return levels;
    };
    // The recorder's meters while recording, the player's otherwise; the result is kept in
    // lastLevels.
    lastLevels = isRecordingMode(mode) ? read(*recorder) : read(player);
    return lastLevels;
}
} // namespace wendloft
