// The Session's core: the status line, the mode, handing the tape to the player, undo
// snapshots and the update tick.
#include "session/Session.h"
#include "model/PlatformText.h"
#include "session/SessionModes.h"

#include <algorithm>

namespace wendloft
{
// Sends a change message on every call, even when text and flag are unchanged.
void Session::setStatus(const juce::String& text, bool isError)
{
    status = text;
    statusError = isError;
    sendChangeMessage();
}

// Publishes because what the player gets depends on the mode: in recording modes the recorded
// track is blanked.
void Session::setMode(Mode newMode)
{
    if (newMode == mode)
        return;
    mode = newMode;
    publish();
    sendChangeMessage();
}

void Session::resetSelection()
{
    selection = {};
    selectionPreview = {};
}

// The current tape is pushed before any copy, so a publish with a copy adds two entries;
// keptPublishedTapes of 24 thus keeps at least the last 12 publishes.
void Session::publish()
{
    publishedStates.push_back(tape);
    const auto scope = view == View::advanced ? MixRenderer::Scope::mix : MixRenderer::Scope::take;

    std::shared_ptr<const TapeState> handed = tape;
    // With recordTrack out of range the preview case is tried instead.
    if (isRecordingMode(mode) && recordTrack >= 0 && recordTrack < (int) tape->tracks.size())
    {
        // The take being recorded is never played; the other tracks play along.
        auto copy = std::make_shared<TapeState>(*tape);
        copy->tracks[(size_t) recordTrack].clearClips();
        handed = copy;
        publishedStates.push_back(std::move(copy));
    }
    else if (const auto preview = getSelectionPreview(); preview.start != preview.end)
    {
        auto copy = std::make_shared<TapeState>(*tape);
        copy->preview = preview;
        handed = copy;
        publishedStates.push_back(std::move(copy));
    }
    player.setTape(handed, scope);

    // Tapes the player let go of are released here, on the message thread.
    while (publishedStates.size() > keptPublishedTapes)
        publishedStates.erase(publishedStates.begin());

    const auto range = getLoopRange();
    // A loop shorter than Player::shortestLoop is handed over as off.
    player.setLoop(looping && range.getLength() >= Player::shortestLoop, range);
    refreshPlayEnd();
}

void Session::refreshPlayEnd()
{
    // Outside playing the player's end is left as it was.
    if (mode != Mode::playing)
        return;

    int64_t end = audioEnd();
    const auto loopRange = getLoopRange();
    if (looping && loopRange.getLength() >= Player::shortestLoop)
    {
        // A working loop extends the end to its own end, e.g. audio ending at 1,000,000 with a
        // loop to 1,200,000 gives 1,200,000.
        end = std::max(end, loopRange.getEnd());
    }
    else
    {
        // Otherwise a selection, or a too-short loop range, ending before the audio stops playback
        // there unless the mode is returnToCursor, e.g. selection 100,000 to 300,000 gives end
        // 300,000.
        const auto range = looping ? loopRange : selection;
        if (! range.isEmpty() && range.getEnd() < end && playMode != PlayMode::returnToCursor)
            end = range.getEnd();
    }
    player.setEnd(end);
}

void Session::setTape(const TapeState& state, bool markUnsaved)
{
    // A new shared tape each time, so the generation advances and tapes already handed to the
    // player stay untouched; markUnsaved false leaves both flags as they were.
    tape = std::make_shared<TapeState>(state);
    if (markUnsaved)
    {
        takeUnsaved = true;
        tapeUnsaved = true;
    }
    publish();
    sendChangeMessage();
}

TapeState Session::withEnoughTracks(TapeState state) const
{
    const size_t wanted = view == View::advanced ? 3 : 1;
    // A state with more tracks than wanted is returned unchanged.
    while (state.tracks.size() < wanted)
        state.addTrack();
    return state;
}

Clip& Session::current(TapeState& state) const
{
    jassert(! state.tracks.empty());
    if (view == View::simple)
        return state.tracks.front();
    // Stale indices are clamped so they still name a clip; a track with no take only ever gives
    // clip 0.
    auto& track = state.tracks[(size_t) std::clamp(selectedTrack, 0, (int) state.tracks.size() - 1)];
    const int extras = track.take != nullptr ? (int) track.clips.size() : 0;
    return track.clip(std::clamp(selectedClip, 0, extras));
}

void Session::putTakeOn(TapeState& state, int track, std::shared_ptr<Take> take, const juce::String& name,
                        int64_t start) const
{
    if (track < 0 || track >= (int) state.tracks.size())
        return;

    // The tape's rate follows the new take only when no other track has audio. A track out of
    // range changes nothing.
    bool otherAudio = false;
    for (size_t i = 0; i < state.tracks.size(); ++i)
        otherAudio = otherAudio || ((int) i != track && state.tracks[i].hasAudio());
    if (! otherAudio && take != nullptr)
        state.rate = take->sampleRate;

    auto& target = state.tracks[(size_t) track];
    target.clearClips();
    target.edit = EditState::whole(lengthOf(take));
    target.take = std::move(take);
    target.takeName = name;
    target.offset = start;
}

Session::History Session::history() const
{
    History h;
    h.tape = *tape;
    // Selected track and clip are kept only in the advanced view; elsewhere they stay 0.
    if (view == View::advanced)
    {
        h.selectedTrack = selectedTrack;
        h.selectedClip = getCurrentClip();
    }
    h.armedTrack = armedTrack;
    h.selection = selection;
    h.clipSelected = clipSelected;
    h.dividers = dividers;
    h.albumSongs = std::vector<SongInfo>(albumSongs);
    h.albumTitle = albumTitle;
    return h;
}

void Session::pushUndo()
{
    undoList.push_back(history());
    // Trims the oldest steps, e.g. 301 entries lose the first one; a new step drops every redo
    // step.
    if (undoList.size() > maxUndoSteps)
        undoList.erase(undoList.begin(), undoList.begin() + (std::ptrdiff_t) (undoList.size() - maxUndoSteps));
    redoList.clear();
}

void Session::timerCallback()
{
    update();
}

void Session::update()
{
    player.freeRetired(); // what the audio thread let go of is freed here, on the message thread
    runTimer();

    if (live)
    {
        switchKeepAwake();
        const double now = env.millisecondCounter();
        if (mode == Mode::playing)
            lastPlayingMs = now;
        // Standby is checked about twice a second instead of on every tick.
        if (now - lastStandbyCheckMs > 500.0)
        {
            lastStandbyCheckMs = now;
            refreshStandby();
        }
    }

    finishSilenceSplit();

    switch (mode)
    {
        case Mode::recording:
        case Mode::recordingPaused:
            updateRecording();
            break;
        case Mode::playing:
            updatePlaying();
            break;
        case Mode::winding:
            updateWinding();
            break;
        case Mode::loading:
            updateLoading();
            break;
        case Mode::busy:
            // The job thread sets jobDone; its result is taken up here, on the message thread.
            if (jobDone.load())
                finishSaving();
            break;
        case Mode::noTake:
        case Mode::stopped:
        case Mode::paused:
            break;
    }
}

void Session::switchKeepAwake()
{
    // Reads a pending answer first, so the answer to an earlier asking is taken before a new one
    // replaces the slot.
    takeKeepAwakeAnswer();
    const bool wanted = isRecordingMode(mode) || timer.on;
    // Only a change of wanted reaches env.keepAwake.
    if (wanted == keptAwake)
        return;
    keptAwake = wanted;
    if (! wanted)
    {
        env.keepAwake(false, {});
        return;
    }
    // Each asking has its answer slot: an answer that comes after a later asking, or after the
    // Session has gone, is left unread.
    auto answer = std::make_shared<std::atomic<Awake>>(Awake::unknown);
    awakeAnswer = answer;
    env.keepAwake(true, [answer](bool held) { answer->store(held ? Awake::held : Awake::refused); });
    // Takes the answer at once when the callback already ran inside keepAwake.
    takeKeepAwakeAnswer();
}

void Session::takeKeepAwakeAnswer()
{
    if (awakeAnswer == nullptr)
        return;
    const auto answer = awakeAnswer->load();
    if (answer == Awake::unknown)
        return;
    // The slot is dropped once read, so each answer is told once.
    awakeAnswer.reset();
    awake = answer;
    tellKeepAwake();
}

// A refusal is said whenever the timer waits or records; a hold completes the status setTimer
// gave while it waited for the answer, when that is still shown.
void Session::tellKeepAwake()
{
    const bool statusAwaitsAnswer = timerStatusBeforeAnswer.isNotEmpty() && status == timerStatusBeforeAnswer;
    // Cleared whatever the answer, so only the first answer after setTimer can complete that
    // status.
    timerStatusBeforeAnswer.clear();
    if (awake == Awake::refused && (timer.on || timerRecording))
        setStatus(describeTimer() + keepAwakeSentence(), true);
    else if (awake == Awake::held && statusAwaitsAnswer && timer.on)
        setStatus(describeTimer() + keepAwakeSentence(), false);
}

// The timer status's last sentence: what came of the hold on sleep, as far as the system has
// answered.
juce::String Session::keepAwakeSentence() const
{
    // While no hold is wanted or its answer is still out, the sentence says nothing about sleep.
    if (! keptAwake || awakeAnswer != nullptr)
        return ". Keep Wendloft open.";
    if (awake == Awake::held)
        return platformText(". Keep Wendloft open; the PC is kept awake until then.");
    return platformText(". Keep Wendloft open; the PC could not be kept awake, so set your PC not to sleep until then.");
}
} // namespace wendloft
