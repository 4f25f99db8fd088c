// REC and the end of a recording: starting the recorder or taking over its standby capture,
// the growing take on its track, song marks while it grows, and what the finished take
// becomes (the tape as before when nothing came, else the take with its dividers and songs).
#include "session/Session.h"
#include "session/SessionModes.h"

#include "io/SaveTargets.h"
#include "model/NoThreadText.h"
#include "model/PlatformText.h"
#include "model/TimeText.h"
#include "session/TakesFolder.h"

#include <algorithm>
#include <cmath>

namespace wendloft
{
namespace
{
// The split at silence after a recording: quiet below -45 dB for a second, songs of 20 s.
constexpr GapSearch silenceSplitSearch { -45.0f, 1.0, 20.0 };
// What a take keeps of the silence that stopped it.
constexpr double silenceKeptSeconds = 0.5;
} // namespace

// -- REC ---------------------------------------------------------------------------------------

void Session::record()
{
    // Loading and busy modes refuse REC with a message instead of silently, since startRecording
    // would return without a word in these modes.
    if (mode == Mode::loading || mode == Mode::busy)
    {
        setStatus(juce::String("One moment - Wendloft is still ") + (mode == Mode::loading ? "loading." : "saving."),
                  false);
        return;
    }
    if (mode == Mode::recording)
        return;
    // A paused recording keeps its thread and take; clearing the recorder's standby flag lets the
    // take grow again on the same track.
    if (mode == Mode::recordingPaused)
    {
        recorder->standby.exchange(false);
        mode = Mode::recording;
        publish();
        sendChangeMessage();
        setStatus("Recording again.", false);
        return;
    }

    // Only the simple view asks before replacing a take, and only when the first track holds a
    // take of nonzero length not yet saved. Without a confirm handler it records straight away.
    const bool unsavedTake = view == View::simple && ! tape->tracks.empty()
                             && lengthOf(tape->tracks.front().take) > 0 && takeUnsaved;
    if (unsavedTake && confirm)
    {
        const auto question = "Record a new take?\n\n\"" + getTakeName()
                              + "\" has not been saved - UNDO brings it back afterwards.";
        // The answer can come after the session is gone or after another action has started, so
        // the weak reference and the busy check are both needed before recording.
        confirm(question, [weak = juce::WeakReference<Session>(this)] {
            if (auto* session = weak.get(); session != nullptr && ! isBusyMode(session->mode))
                session->startRecording();
        });
        return;
    }
    startRecording();
}

// Records without asking. The flag and the old take's name are read first, because startRecording
// replaces the take and its name.
void Session::recordNow()
{
    const bool replacesUnsaved = view == View::simple && ! tape->tracks.empty()
                                 && lengthOf(tape->tracks.front().take) > 0 && takeUnsaved
                                 && ! isRecordingMode(mode);
    const auto name = replacesUnsaved ? getTakeName() : juce::String();

    // Paused goes back through record() to resume; loading goes there for its "one moment"
    // message.
    if (mode == Mode::recordingPaused || mode == Mode::loading)
    {
        record();
        return;
    }
    // A busy session falls through to record(), which explains the refusal. startRecording would
    // return silently.
    if (replacesUnsaved && mode != Mode::busy)
    {
        startRecording();
        // Only a recording that really started gets the note; on failure the status already holds
        // the recorder's error.
        if (isRecordingMode(mode))
            setStatus(status + " (\"" + name + "\" was not saved: UNDO after STOP brings it back.)", false);
        return;
    }
    record();
}

// A standby capture is one whose thread is filling its pre-roll ring while no take file is open.
bool Session::standbyCapturing() const
{
    return recorder->standby.load() && recorder->preRollSeconds > 0.0 && ! recorder->takeOpen.load();
}

// Turns a standby capture of the same source into the take: its ring's last `kept` seconds
// become the take's start. The capture thread reads `standby` first, so everything it needs
// is written before standby is cleared, last.
bool Session::adoptStandby(const RecordSource& source, const juce::File& takeFile, double& kept)
{
    // Only a ring of the same source can become the take; otherwise startRecording starts the
    // recorder afresh.
    if (! standbyCapturing() || ! recorder->isThreadRunning() || ! (standbySource == source))
        return false;

    // For an output device, the kept seconds never reach back into the last playback. Example: 30
    // s wanted, playback ended 12 s ago, so 12 s are kept.
    kept = getAlreadyRolling();
    if (source.kind == RecordSource::oneOutput)
    {
        // An output device hears the program's own playback: that is no part of the take.
        if (mode == Mode::playing)
            kept = 0.0;
        else if (lastPlayingMs > 0.0)
            kept = std::min(kept, (env.millisecondCounter() - lastPlayingMs) / 1000.0);
    }
    // An AUTO or timer start keeps nothing from before it.
    if (autoRecord.on || timerStarting)
        kept = 0.0;
    // Never more than the ring holds: 30 s wanted with 8 s buffered keeps 8 s.
    kept = std::max(0.0, std::min(kept, recorder->bufferedSeconds.load()));

    // Everything the capture thread reads is set here; standby is cleared last, so the thread sees
    // the new file and settings before it starts writing.
    recorder->file = takeFile;
    recorder->autoRecord = autoRecord;
    recorder->waitingForSound.exchange(autoRecord.on);
    recorder->silentFrames = 0;
    recorder->heardSound = false;
    recorder->preRollSeconds = 0.0;
    // Under AUTO the take waits for sound, so no pre-roll is kept at all.
    recorder->preRollToKeep.exchange(autoRecord.on ? 0.0 : kept);
    recorder->standby.exchange(false);
    return true;
}

// Offline sessions and busy modes never record.
void Session::startRecording()
{
    if (! live || isBusyMode(mode))
        return;
    const RecordSource source = getSource();
    // If the permission is not yet there, the same call is handed over as the retry and nothing
    // else happens now.
    if (! ensureInputPermission([this] { startRecording(); }))
        return;

    int target = 0;
    int64_t start = 0;
    // The advanced view records onto the armed track from the playhead or the cursor; the simple
    // view always uses track 0 from frame 0.
    if (view == View::advanced)
    {
        target = clampedTrack(armedTrack);
        start = std::max<int64_t>(0, mode == Mode::playing ? getPosition() : cursor);
    }
    bool playAlong = false;
    // Other tracks play along only when the source is not an output device, and only if some other
    // track holds audio.
    if (view == View::advanced && source.kind != RecordSource::oneOutput)
        for (size_t i = 0; i < tape->tracks.size(); ++i)
            playAlong = playAlong || ((int) i != target && tape->tracks[i].hasAudio());

    loader->cancel();
    songMarks.clear();
    silenceSplit.cancel();
    nowPlaying->preferApp(source.kind == RecordSource::oneApp ? source.app : juce::String());

    const auto name = makeTakeName();
    const auto takeFile = getTakesFolder().getChildFile(name + ".wav");
    double kept = 0.0;
    // When no standby capture can be taken over, the recorder starts with no pre-roll. A start
    // error leaves tape, undo and takes folder untouched.
    if (! adoptStandby(source, takeFile, kept))
    {
        const auto error = recorder->start(source, takeFile, false, autoRecord, 0.0);
        if (error.isNotEmpty())
        {
            setStatus(error, true);
            return;
        }
    }
    // Only now that the recording runs: a start that fails deletes no earlier take.
    pruneTakesBeside(name);

    if (source.kind != RecordSource::audioInput)
        settings->setValue("macAudioCaptureEnabled", true);

    // The cursor takes the playhead position first, because stopping the player would lose it.
    if (mode == Mode::playing)
        cursor = getPosition();
    player.stop();
    leaveWinding();

    // These copies are what restoreAfterNothingRecorded puts back when the take stays empty.
    tapeBeforeRecording = *tape;
    dividersBeforeRecording = dividers;
    albumSongsBeforeRecording = std::vector<SongInfo>(albumSongs);
    albumTitleBeforeRecording = albumTitle;
    pushUndo();
    // The undo count just after the push; restoring later cuts the list back to one less, removing
    // exactly this step.
    undoCountAtRecord = undoList.size();
    recordTrack = target;
    recordStart = start;
    recordTakeName = name;

    resetSelection();
    auto copy = *tape;
    // The recorder's growing take goes onto a copy of the tape, at the start frame on the target
    // track.
    putTakeOn(copy, target, recorder->take, name, start);
    // In the simple view the selected track counts as track 0.
    if ((view == View::advanced ? selectedTrack : 0) == target)
        selectedClip = 0;
    // The album is emptied for the new take; songsFromMarks rebuilds it when the recording ends.
    dividers.clear();
    albumSongs.clear();
    albumTitle.clear();

    mode = Mode::recording;
    setTape(copy, true);

    if (playAlong)
    {
        // Playback runs an hour past the later of the tape's end and the start. Example: at 48000
        // Hz that is 172,800,000 frames beyond it.
        const auto end = std::max(tape->span().getEnd(), start) + (int64_t) std::trunc(tape->rate * 3600.0);
        player.play(start, end);
    }
    setStatus(recordingStatus(source, playAlong, kept), false);
}

// Four wordings, chosen by source kind and view; AUTO, auto-stop and kept pre-roll each add their
// own sentence.
juce::String Session::recordingStatus(const RecordSource& source, bool playAlong, double kept) const
{
    const auto label = recorder->label;
    const auto trackName = tape->tracks[(size_t) clampedTrack(recordTrack)].name;
    const bool advanced = view == View::advanced;

    juce::String text;
    if (source.kind == RecordSource::audioInput)
    {
        text = "Recording input " + label + (advanced ? " onto " + trackName : juce::String())
               + (playAlong ? ". Use headphones to keep the backing tracks out of the microphone." : ".");
    }
    else if (advanced && (source.kind == RecordSource::everything || source.kind == RecordSource::oneApp))
    {
        text = "Recording " + label + " onto " + trackName
               + (playAlong ? " - the other tracks play along, and Wendloft is left out of the take." : ".");
    }
    else if (advanced)
    {
        text = "Recording onto " + trackName + " from " + label
               + platformText(". The other tracks stay silent: to hear them, record from 'Everything the PC plays'.");
    }
    else
    {
        text = "Recording what plays on " + label + ".";
    }

    // A stop-after of zero means no automatic stop and no silence wording.
    const double stopAfter = autoRecord.stopAfterSilence;
    const auto silence = stopAfter > 0.0 ? describeSeconds(stopAfter) + " of silence" : juce::String();
    if (autoRecord.on)
        text = "Waiting for sound... (AUTO: recording starts with the sound"
               + (silence.isNotEmpty() ? ", and stops after " + silence : juce::String()) + ".) " + text;
    else if (silence.isNotEmpty())
        text += " It stops by itself after " + silence + ".";

    // Pre-roll under a second is not mentioned.
    if (kept >= 1.0)
        text += " The tape was already rolling: the take starts " + describeSeconds(kept) + " before REC.";
    return text;
}

// The name is passed so that the new take's file is never counted or pruned as an earlier take.
void Session::pruneTakesBeside(const juce::String& newTakeName)
{
    // The new take's own file (and a "(2)" beside it) is not one of the earlier takes.
    takesFolder::prune(getTakesFolder(), takesFolder::earlierTakesKept, newTakeName);
}

// -- The end of a recording ----------------------------------------------------------------------

void Session::finishRecording()
{
    if (getSource().kind == RecordSource::audioInput)
        alreadyRolling[1] = 0.0;
    timerRecording = false;

    // The thread ends first: a failure while closing the take file, or the take filling up in
    // the last drain, is then already known when the flags are read.
    recorder->stop();
    player.stop();
    // These are read only after stop(), so the last drain's outcome is included. The exchange also
    // clears the silence flag for the next recording.
    auto failure = recorder->takeFailure();
    const bool stopped = recorder->stoppedBySilence.exchange(false);
    const int64_t silent = recorder->silentFramesAtStop.load();
    const auto take = recorder->take;
    const int64_t length = lengthOf(take);

    // An empty take undoes REC entirely instead of leaving an empty clip.
    if (length == 0)
    {
        restoreAfterNothingRecorded(failure);
        return;
    }

    // With no take file the recording lives only in memory; that warning joins any failure already
    // reported.
    if (recorder->getTakeFile() == juce::File())
    {
        const auto noFile = "The take file could not be made in " + getTakesFolder().getFullPathName()
                            + ": this take is only in memory until you save it.";
        failure = failure.isEmpty() ? noFile : failure + " " + noFile;
    }

    auto copy = *tape;
    auto& clip = copy.tracks[(size_t) clampedTrack(recordTrack)];
    auto edit = EditState::whole(length);
    if (stopped)
    {
        // Keeps half a second of the stopping silence. Example: 48000 Hz and 480,000 silent frames
        // keep 24,000, so trimOut becomes length minus 456,000, never below 1.
        const int64_t keptEnd = length - std::max<int64_t>(0, silent - (int64_t) std::trunc(take->sampleRate * silenceKeptSeconds));
        edit.trimOut = std::clamp<int64_t>(keptEnd, 1, length);
        edit.tidy();
    }
    clip.edit = edit;
    mode = Mode::stopped;
    setTape(copy, true);

    // Songs and dividers come from the marks before the cursor moves, since both use the finished
    // edit.
    songsFromMarks(recordTrack, length);
    moveCursorAfterRecording(edit);

    auto text = recordedText(edit, take->sampleRate);
    if (stopped)
        text += " (It stopped by itself after " + describeSeconds(autoRecord.stopAfterSilence) + " of silence.)";

    const auto songs = getAlbumSongs();
    // A silence split is tried only when it is switched on, no song got a title, the marks made no
    // dividers and the tape can be edited.
    const bool named = std::any_of(songs.begin(), songs.end(), [](const SongInfo& s) { return s.title.isNotEmpty(); });
    const bool split = splitAtSilence && ! named && dividers.empty() && canEdit();
    if (split && view == View::advanced)
        selectedTrack = clampedTrack(recordTrack);
    timerRecording = false;

    juce::String after;
    // Skipped-audio counts above zero add a bracketed sentence after the main text.
    if (const int skipped = recorder->skipped.load(); skipped > 0)
    {
        // The bracket holds a sentence of its own, so its first word gets a capital.
        const auto skippedWords = platformText("Windows skipped audio ");
        after = " (" + skippedWords.substring(0, 1).toUpperCase() + skippedWords.substring(1) + juce::String(skipped)
                + platformText(" times - the PC was busy.)");
    }

    const auto before = failure.isNotEmpty() ? failure + " " + text : text;
    setStatus(before + after, failure.isNotEmpty());
    // The split starts after the status is set, so finishSilenceSplit can tell whether that status
    // is still shown.
    if (split)
        startSilenceSplit(before, after, failure.isNotEmpty());
}

// The undo list is trimmed only when the recorded count is still in range.
void Session::restoreAfterNothingRecorded(const juce::String& failure)
{
    // The tape and its album as they were before REC; the unsaved flags keep what REC set.
    tape = std::make_shared<TapeState>(tapeBeforeRecording);
    dividers = dividersBeforeRecording;
    albumSongs = std::vector<SongInfo>(albumSongsBeforeRecording);
    albumTitle = albumTitleBeforeRecording;
    if (undoCountAtRecord >= 1 && undoCountAtRecord - 1 < undoList.size())
        undoList.resize(undoCountAtRecord - 1);
    redoList.clear();
    // The mode follows whatever tape came back: with a take it is stopped, otherwise noTake.
    mode = hasTake() ? Mode::stopped : Mode::noTake;
    publish();
    if (failure.isNotEmpty())
        setStatus(failure, true);
    else
        setStatus("Nothing was recorded.", false);
}

// The length is the kept range in seconds. Example: trimIn 0, trimOut 480,000 at 48000 Hz gives 10
// s.
juce::String Session::recordedText(const EditState& edit, double takeRate) const
{
    auto text = "Recorded " + formatTime((double) (edit.trimOut - edit.trimIn) / takeRate, true);
    if (view == View::simple)
        text += ". SAVE keeps it as WAV or MP3.";
    else
        text += " onto " + tape->tracks[(size_t) clampedTrack(recordTrack)].name + ".";

    const auto songs = getAlbumSongs();
    // Two or more songs mention the album; a single titled song is named; a single untitled one
    // adds nothing.
    if (songs.size() >= 2)
        text += " " + juce::String((int) songs.size())
                + " songs, divided and named from what was playing: ALBUM > Save as an album writes each one.";
    else if (songs.size() == 1 && songs.front().title.isNotEmpty())
        text += " The song: " + songs.front().describe() + ".";
    return text;
}

// Advanced view: the cursor goes to the take's kept end on the timeline, and the playhead winds
// back to where recording started.
void Session::moveCursorAfterRecording(const EditState& edit)
{
    if (view == View::advanced)
    {
        const int track = clampedTrack(recordTrack);
        cursor = std::llround(toTimeline(track, (double) edit.trimOut, 0));
        windTo(recordStart);
    }
    else
    {
        // Simple view: the cursor goes past the end plus the first track's reverb tail, rounded
        // up, and the playhead winds to 0.
        cursor = (int64_t) std::ceil(toTimeline(0, (double) getEdit().trimOut, -1)) + reverbTailOfFirstTrack();
        windTo(0);
    }
}

// -- Split at silence --------------------------------------------------------------------------------

void Session::startSilenceSplit(const juce::String& statusBefore, const juce::String& statusAfter, bool isError)
{
    // Track and status parts are kept, so the result can be checked and the status rebuilt when
    // the search ends.
    silenceSplitTrack = view == View::advanced ? clampedTrack(selectedTrack) : 0;
    silenceSplitBefore = statusBefore;
    silenceSplitAfter = statusAfter;
    silenceSplitError = isError;
    // A search that cannot start reports that and leaves the take unsplit.
    if (! silenceSplit.start(getTake(), getEdit(), silenceSplitSearch))
        setStatus(statusBefore + " " + noThreadText("finding the songs") + statusAfter, true);
}

// Returns at once until the search has a result.
void Session::finishSilenceSplit()
{
    if (! silenceSplit.hasResult())
        return;
    const auto result = silenceSplit.collect();
    // Whatever changed the take or its edit meanwhile wins: the gaps belong to what was searched.
    const int track = view == View::advanced ? clampedTrack(selectedTrack) : 0;
    // Any change to take, edit or track since the search began, or dividers already present, drops
    // the result unused.
    if (! canEdit() || getTake() != result.take || ! (getEdit() == result.edit) || track != silenceSplitTrack
        || ! dividers.empty())
        return;

    applyGaps(result.gaps, track);
    const int songs = (int) dividers.size() + 1;
    const auto shown = silenceSplitBefore + silenceSplitAfter;
    // The status is replaced only if it is still the one finishRecording showed, so a later
    // message is never overwritten.
    if (songs >= 2 && status == shown)
        setStatus(silenceSplitBefore + " Split at the silences into " + juce::String(songs)
                      + " songs: ALBUM > Save as an album writes each one." + silenceSplitAfter,
                  silenceSplitError);
}

// -- While recording ---------------------------------------------------------------------------------

void Session::updateRecording()
{
    // A thread that has stopped by itself, by silence or failure, ends the recording here.
    if (! recorder->isThreadRunning())
    {
        finishRecording();
        return;
    }
    const int track = clampedTrack(recordTrack);
    const int64_t length = tape->tracks.empty() ? 0 : lengthOf(tape->tracks[(size_t) track].take);
    // Called repeatedly while recording: each call widens the clip to the take's current length.
    growRecordingClip(length);

    // Songs are marked only for non-input sources, and not while AUTO still waits for sound.
    if (nameSongs && getSource().kind != RecordSource::audioInput && ! recorder->waitingForSound.load())
        addSongMark(length);
}

void Session::growRecordingClip(int64_t length)
{
    if (tape->tracks.empty())
        return;
    const int track = clampedTrack(recordTrack);
    // Unchanged length: no new tape and no publish.
    if (length == tape->tracks[(size_t) track].edit.trimOut)
        return;
    // A new TapeState replaces the shared one instead of changing it in place, so any holder of
    // the previous pointer keeps an unchanged state.
    auto copy = std::make_shared<TapeState>(*tape);
    copy->tracks[(size_t) track].edit = EditState::whole(length);
    tape = std::move(copy);
    publish();
}

void Session::addSongMark(int64_t length)
{
    bool playing = false;
    auto song = nowPlaying->current(playing);
    SongMark* last = nullptr;
    // The newest mark that has a title; untitled MARK dividers are passed over.
    for (auto it = songMarks.rbegin(); it != songMarks.rend() && last == nullptr; ++it)
        if (it->second.title.isNotEmpty())
            last = &*it;

    // A new song adds a mark. The first mark sits at frame 0, so the take's start belongs to the
    // first song heard.
    if (song.title.isNotEmpty() && playing && (last == nullptr || ! song.sameSong(last->second)))
    {
        songMarks.emplace_back(songMarks.empty() ? 0 : length, song);
        const auto titled = std::count_if(songMarks.begin(), songMarks.end(),
                                          [](const SongMark& m) { return m.second.title.isNotEmpty(); });
        setStatus("Recording: " + song.describe() + (titled >= 2 ? " (song " + juce::String((int) titled) + ")" : "")
                      + ".",
                  false);
        return;
    }
    // A player often reports the cover a moment after the title.
    if (last != nullptr && last->second.artwork.isEmpty() && ! song.artwork.isEmpty() && song.sameSong(last->second))
        last->second.artwork = song.artwork;
}

// -- Song marks ------------------------------------------------------------------------------------------

void Session::markSongNow()
{
    // MARK outside recording only explains itself.
    if (! isRecordingMode(mode))
    {
        setStatus("MARK puts a divider in while recording: a new song starts here.", false);
        return;
    }
    const auto take = recorder->take;
    const int64_t position = lengthOf(take);
    songMarks.emplace_back(position, SongInfo {});
    // With no take the rate falls back to 48000, and max with 1 keeps the division finite.
    const double rate = take != nullptr ? take->sampleRate : 48000.0;
    setStatus("Marked: a new song starts at " + formatTime((double) position / std::max(rate, 1.0), true) + ".",
              false);
}

namespace
{
// The quietest moment near a song mark: the middle of the quiet run around the 20 ms block
// that is quietest, each second away from the mark costing 5 % more.
int64_t quietestNear(const Take& take, int64_t length, int64_t mark, bool titled)
{
    // Blocks are 20 ms: at 48000 Hz, 960 frames. Titled marks search 4 s either side, MARK
    // dividers 2 s, clipped to the take.
    const double rate = take.sampleRate;
    const auto e = (int64_t) std::trunc(rate * 0.02);
    const auto half = (int64_t) std::trunc(rate * (titled ? 4.0 : 2.0));
    const int64_t lo = std::max<int64_t>(0, mark - half);
    const int64_t hi = std::min(mark + half, length);
    // A window too short for two blocks leaves the mark where it is.
    if (e <= 0 || hi - lo < 2 * e)
        return mark;

    std::vector<double> levels;
    std::vector<float> left((size_t) e), right((size_t) e);
    float* channels[2] = { left.data(), right.data() };
    for (int64_t from = lo; from + e <= hi; from += e)
    {
        take.read(from, (int) e, channels);
        double sum = 0.0;
        for (int64_t i = 0; i < e; ++i)
        {
            sum += (double) left[(size_t) i] * left[(size_t) i];
            if (take.channels > 1)
                sum += (double) right[(size_t) i] * right[(size_t) i];
        }
        // Each block's level is the RMS, with the second channel's squares added to the sum for
        // stereo takes.
        levels.push_back(std::sqrt(sum / (double) e));
    }

    size_t best = 0;
    double bestCost = 0.0;
    for (size_t k = 0; k < levels.size(); ++k)
    {
        const double centre = (double) (lo + e / 2 + (int64_t) k * e);
        // Example: a block 2 s away at level 0.010 costs about 0.011, beating a block at the mark
        // at level 0.012. The tiny addend lets distance decide among silent blocks.
        const double cost = (std::abs(centre - (double) mark) * 0.05 / rate + 1.0) * (levels[k] + 0.000001);
        if (k == 0 || cost < bestCost)
        {
            best = k;
            bestCost = cost;
        }
    }
    // The run spreads over neighbours at most twice the best level. Example: blocks 3 to 7 with
    // 960-frame blocks give lo + 480 + 4800.
    const double quiet = 2.0 * levels[best] + 0.00001;
    size_t left0 = best, right0 = best;
    while (left0 > 0 && levels[left0 - 1] <= quiet)
        --left0;
    while (right0 + 1 < levels.size() && levels[right0 + 1] <= quiet)
        ++right0;
    return lo + e / 2 + (int64_t) std::trunc((double) (left0 + right0) * (double) e / 2.0);
}
} // namespace

void Session::songsFromMarks(int track, int64_t length)
{
    // The marks are taken out first, so the next recording starts with none whatever happens
    // below.
    auto marks = std::move(songMarks);
    songMarks.clear();
    // A stable sort keeps marks at the same frame in the order they were made.
    std::stable_sort(marks.begin(), marks.end(), [](const SongMark& a, const SongMark& b) { return a.first < b.first; });

    // With no marks or no take on the track, dividers and album stay as REC left them, empty.
    if (marks.empty() || track < 0 || track >= (int) tape->tracks.size() || tape->tracks[(size_t) track].take == nullptr)
        return;
    if (view == View::advanced)
        selectedTrack = track;
    const auto take = tape->tracks[(size_t) track].take;
    const double rate = take->sampleRate;
    dividers.clear();
    albumSongs.clear();
    const auto minGap = (int64_t) std::trunc(5.0 * rate);

    std::vector<int64_t> starts { 0 };
    std::vector<SongInfo> songs;
    size_t next = 0;
    // A mark within the first 5 s names the first song; otherwise the first song has no title.
    if (marks.front().first < minGap)
    {
        songs.push_back(marks.front().second);
        next = 1;
    }
    else
    {
        songs.emplace_back();
    }

    for (; next < marks.size(); ++next)
    {
        const auto& [position, song] = marks[next];
        // Each later mark moves to the quietest spot near it before the 5 s rules are checked.
        const int64_t q = quietestNear(*take, take->getLength(), position, song.title.isNotEmpty());
        // Under 5 s after the previous start, the mark makes no new song.
        if (q - starts.back() < minGap)
        {
            // Too close to the song before: a titled mark names that song instead.
            if (song.title.isNotEmpty())
                songs.back() = song;
            continue;
        }
        // Under 5 s before the take's end, the mark is dropped.
        if (length - q < minGap)
            continue;
        starts.push_back(q);
        songs.push_back(song);
    }

    // Start 0 gets no divider; the others are mapped from take frames to timeline frames.
    for (size_t i = 1; i < starts.size(); ++i)
        dividers.push_back(std::llround(toTimeline(track, (double) starts[i], -1)));
    albumSongs = std::move(songs);

    // A single titled song also names the take, through safeFileName, with the old name as
    // fallback.
    if (albumSongs.size() == 1 && albumSongs.front().title.isNotEmpty())
    {
        auto copy = std::make_shared<TapeState>(*tape);
        auto& named = copy->tracks[(size_t) track];
        named.takeName = safeFileName(albumSongs.front().describe(), named.takeName);
        tape = std::move(copy);
        publish();
    }
    sendChangeMessage();
}
} // namespace wendloft
