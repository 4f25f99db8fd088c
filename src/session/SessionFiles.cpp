// LOAD, import and tape opening, the update tick's loading part, EJECT, the background jobs
// (saving, clean-up, loudness), the album save and tags, and the renders for dragging audio out.
#include "session/Session.h"
#include "session/SessionModes.h"

#include "io/SaveTargets.h"
#include "io/TapeFile.h"
#include "model/AppDataFolder.h"
#include "model/Loudness.h"
#include "model/NoThreadText.h"
#include "model/PlatformText.h"
#include "model/TimeText.h"
#include "platform/ThreadStarting.h"

#include <algorithm>
#include <cmath>

namespace wendloft
{
namespace
{
// importFiles turns away a drop of more files than this before it stops the player or changes
// anything, so an oversized drop leaves everything as it was.
constexpr size_t maxImportFiles = 16;
// finishImport checks the tape's clip count against this before it places each take; a take over
// the limit is noted as a failure and skipped, and the rest of the import goes on.
constexpr int maxClips = 256;
// importStart is capped at this many seconds, which is one day. A start that is not finite, or is
// negative, becomes 0 before the cap is applied.
constexpr double longestImportStart = 86400.0;

// True while the take on the tape can still get longer, which is in a recording mode or while
// loading. Both drag renders refuse to run then.
bool takeGrows(Session::Mode mode)
{
    return isRecordingMode(mode) || mode == Session::Mode::loading;
}


// Copies the bounds unchanged from a std int64_t range into the juce::int64 range that saveMix
// takes.
juce::Range<juce::int64> asFrames(juce::Range<int64_t> range)
{
    return { range.getStart(), range.getEnd() };
}

// 44100 gives "44.1", 48000 gives "48".
juce::String kiloHertz(double rate)
{
    // How 48000 is traced: 48.0 becomes "48.0", the loop drops the "0" to give "48.", and the
    // check below drops the "." to give "48". For 44100 the text is "44.1", which has no trailing
    // zero, so it is kept as it is.
    auto text = juce::String(rate / 1000.0, 1);
    while (text.endsWithChar('0'))
        text = text.dropLastCharacters(1);
    if (text.endsWithChar('.'))
        text = text.dropLastCharacters(1);
    return text;
}

juce::String oneDecimal(double value)
{
    return juce::String(value, 1);
}

// Clips on a track: 0 without a primary take, else the primary clip and its extra clips.
int clipsOn(const Track& track)
{
    // finishCleanUp and finishLoudness compare a clip index they remembered against this count, to
    // tell whether that clip still exists.
    return track.take != nullptr ? 1 + (int) track.clips.size() : 0;
}

// The kept part of a track's primary clip as the take scope renders it, with the reverb tail.
juce::Range<int64_t> takeRange(const Track& track)
{
    // The trims are divided by the product of the playback and mix rate factors to get rendered
    // frames. With trimIn 96000 and a factor of 2.0, the start is 48000. The start is floored and
    // the end is ceiled, so a partial frame is never cut off.
    const double factor = (double) track.playback.rateFactor() * (double) track.mix.rateFactor();
    const auto start = (int64_t) std::floor((double) track.edit.trimIn / factor);
    // The reverb tail length is taken at the take's own sample rate, or at 48000 when the track
    // has no take.
    const double rate = track.take != nullptr ? track.take->sampleRate : 48000.0;
    const auto end = (int64_t) std::ceil((double) track.edit.trimOut / factor) + track.mix.reverb.tailFrames(rate);
    // Because of the max, the returned end is never before the start, even if the tail and trims
    // would give a smaller end.
    return { start, std::max(start, end) };
}

// A tape in which track `index` holds a copy of one of its clips and nothing else.
TapeState withOnlyClip(TapeState state, int index, int clipIndex)
{
    // state is taken by value, so the caller's tape is never touched. index and clipIndex must be
    // valid for that tape.
    auto& track = state.tracks[(size_t) index];
    // The clip is copied out before clearClips runs, so the kept value does not depend on what
    // that call empties.
    const Clip kept = track.clip(clipIndex);
    track.clearClips();
    track.appendClip(kept);
    return state;
}
} // namespace

// -- LOAD ---------------------------------------------------------------------------------------

void Session::loadFile(const juce::File& file)
{
    // LOAD is refused outright in a busy mode. The tape and the mode stay as they are.
    if (isBusyMode(mode))
    {
        setStatus("Stop first, then LOAD.", false);
        return;
    }

    // The question is asked only when a confirm function is set and the command did not come back
    // through askFirst. The retry runs loadFile again with unsavedConfirmed set, so it skips this
    // question and goes straight to beginLoad.
    if (simpleTakeAtRisk() && confirm && ! unsavedConfirmed)
    {
        askFirst("Load " + file.getFileName() + "?\n\n\"" + getTakeName() + "\" has not been saved.",
                 [this, file] { loadFile(file); });
        return;
    }
    // false means the take goes onto an existing track; no new track is added.
    beginLoad(file, false);
}

void Session::addFileAsTrack(const juce::File& file)
{
    // The simple view holds a single take, so adding a track is the same as a plain LOAD there,
    // with its unsaved-take question.
    if (view == View::simple)
    {
        loadFile(file);
        return;
    }
    if (isBusyMode(mode))
    {
        setStatus("Stop first, then LOAD.", false);
        return;
    }
    const int selected = clampedTrack(selectedTrack);
    // An empty selected track gets the file. Otherwise a new track is added while there is room
    // under maxTracks. On a tape with no tracks, the first test fails, so a new track is added.
    if (! tape->tracks.empty() && tape->tracks[(size_t) selected].take == nullptr)
        beginLoad(file, false);
    else if ((int) tape->tracks.size() < maxTracks)
        beginLoad(file, true);
    else
        setStatus("A tape can have up to " + juce::String(maxTracks) + " tracks.", false);
}

void Session::beginLoad(const juce::File& file, bool asNewTrack)
{
    // start returns a sentence saying why the file cannot be read, or an empty string once the
    // loader has begun. On a failure, nothing else changes.
    const auto failure = loader->start(file);
    if (failure.isNotEmpty())
    {
        setStatus(failure, true);
        return;
    }

    // A single load is never part of an import, whatever an earlier import left behind.
    importing = false;
    // These fields live through the whole load: loadingFile names the status texts, and
    // loadAsNewTrack is read by placeLoad once the file has opened.
    loadingFile = file;
    loadAsNewTrack = asNewTrack;
    loadOpening = true;
    // Remembered so that a file that fails to open, or a STOP during opening, can go back to this
    // mode. placeLoad also uses it to keep the playhead when playback was running.
    modeBeforeLoad = mode;
    setMode(Mode::loading);
    setStatus("Loading " + file.getFileName() + "...", false);
}

// Once the loader has opened the file (or found it unreadable): a single load's take goes on
// the tape, an import's waits for the end of its reading. False while the file is still being
// opened, or when it could not be read.
bool Session::takeOpenedLoad()
{
    // While the loader is still opening the file, the update tick calls this again on its next
    // pass.
    if (loader->isOpening())
        return false;
    // Cleared so that updateLoading stops asking, and the tick moves on to following the growing
    // take.
    loadOpening = false;
    if (loader->take == nullptr)
    {
        loadDidNotOpen();
        return false;
    }
    // An import's take is kept by finishLoading in importedTakes, not put on the tape, until every
    // file in the queue has been read.
    if (! importing)
        placeLoad();
    return true;
}

// Puts the loader's growing take on the tape, as one undoable step.
void Session::placeLoad()
{
    // The playhead is read before the player stops, so that in the advanced view the take lands
    // where playback was.
    if (modeBeforeLoad == Mode::playing)
        cursor = player.position.load();
    player.stop();
    leaveWinding();
    // The undo step is pushed before the tape copy is made, so UNDO returns to the tape without
    // the loaded take.
    pushUndo();

    // All changes go into this copy; the shown tape changes only at setTape, below.
    auto copy = withEnoughTracks(*tape);
    if (loadAsNewTrack)
    {
        copy.addTrack();
        selectedTrack = (int) copy.tracks.size() - 1;
        selectedClip = 0;
    }
    // The simple view always uses track 0. loadTrack is kept so that updateLoading and
    // finishLoading can grow that same track's edit while the reading goes on.
    loadTrack = view == View::advanced ? std::clamp(selectedTrack, 0, (int) copy.tracks.size() - 1) : 0;
    // In the advanced view the take starts at the cursor; in the simple view it starts at 0.
    putTakeOn(copy, loadTrack, loader->take, loadingFile.getFileNameWithoutExtension(),
              view == View::advanced ? cursor : 0);

    selectedClip = 0;
    // Dividers and album songs describe the take that was replaced, so they are dropped together
    // with it.
    dividers.clear();
    albumSongs.clear();
    albumTitle.clear();

    // The mode stays loading while the take keeps growing; finishLoading moves it to stopped when
    // the loader's thread ends.
    mode = Mode::loading;
    setTape(copy, true);
    // In the simple view the freshly loaded take is not counted as unsaved work, so a later LOAD
    // or open asks no question about it.
    if (view == View::simple)
        takeUnsaved = false;

    resetSelection();
    if (view == View::simple)
        cursor = returnPoint = 0;
    setStatus("Loading " + loadingFile.getFileName() + "...", false);

    // The remembered LOAD folder is changed only for files outside the app's own Takes folder.
    if (! loadingFile.isAChildOf(appDataFolder().getChildFile("Takes")))
        settings->setValue("loadFolder", loadingFile.getParentDirectory().getFullPathName());
}

// The loader could not read the file: its sentence is the status and nothing else changes (an
// import notes it and goes on with the next file).
void Session::loadDidNotOpen()
{
    // The loader's own sentence is used here, and it may be empty.
    const auto failure = loader->takeFailure();
    // Inside an import, the failure is noted and the next file is started. The import's mode and
    // tape stay as they are.
    if (importing)
    {
        importFailures.add(failure);
        nextImport();
        return;
    }
    // The tape was never touched, so only the mode goes back. An empty sentence from the loader is
    // replaced by a plain "nothing was read" text.
    setMode(modeBeforeLoad);
    setStatus(failure.isNotEmpty() ? failure : "Nothing was read from " + loadingFile.getFileName() + ".", true);
}

// STOP while the file of a single load is still being opened: nothing was placed; what was
// playing or winding before stops as STOP stops it.
void Session::abandonOpeningLoad()
{
    // Clearing this stops updateLoading from waiting on the file any longer.
    loadOpening = false;
    // The mode is restored before stop() runs, so stop() ends the playing or winding that was
    // running before the load, as STOP would.
    mode = modeBeforeLoad;
    stop();
    // The final mode depends only on whether the untouched tape has a take.
    setMode(hasTake() ? Mode::stopped : Mode::noTake);
    setStatus("Nothing was read from " + loadingFile.getFileName() + ".", false);
}

void Session::finishLoading()
{
    // Called once the loader's thread is no longer running. The failure, the take and its length
    // are read once and used in every branch below.
    const auto failure = loader->takeFailure();
    const auto take = loader->take;
    const int64_t length = lengthOf(take);

    if (importing)
    {
        // In an import, a reading that failed or produced zero frames is noted with the file's
        // name; any other take is kept with its file for finishImport.
        if (failure.isNotEmpty() || length == 0)
            importFailures.add(loadingFile.getFileName() + ": "
                               + (failure.isNotEmpty() ? failure : juce::String("no audio was read")));
        else
            importedTakes.emplace_back(loadingFile, take);
        nextImport();
        return;
    }

    auto copy = *tape;
    juce::String onto;
    if (! copy.tracks.empty())
    {
        // The track's edit gets the final length, which is the same update updateLoading makes on
        // each tick while the reading is going on.
        auto& track = copy.tracks[(size_t) std::clamp(loadTrack, 0, (int) copy.tracks.size() - 1)];
        track.edit = EditState::whole(length);
        onto = track.name;
    }
    mode = Mode::stopped;
    setTape(copy, view == View::advanced);
    if (view == View::simple)
        takeUnsaved = false;
    // If the loaded take ended up with no audio, the mode falls to noTake.
    if (! hasTake())
        setMode(Mode::noTake);

    // On success the status reads, for example, "Loaded a.wav: <time>, 44.1 kHz stereo.", and in
    // the advanced view the track's name is added. A loader failure is shown as an error.
    if (failure.isNotEmpty())
        setStatus(failure, true);
    else if (length > 0)
        setStatus("Loaded " + loadingFile.getFileName() + (view == View::advanced ? " onto " + onto : juce::String())
                      + ": " + formatTime((double) length / take->sampleRate, true) + ", "
                      + kiloHertz(take->sampleRate) + " kHz " + (take->channels == 1 ? "mono." : "stereo."),
                  false);
    else
        setStatus("Nothing was read from " + loadingFile.getFileName() + ".", false);
}

// -- Import ---------------------------------------------------------------------------------------

void Session::importFiles(const std::vector<juce::File>& files, int track, double seconds)
{
    if (isBusyMode(mode))
    {
        setStatus("Stop first, then drop your audio files.", false);
        return;
    }
    if (files.empty())
        return;
    // The size check comes after the empty check, so an empty drop does nothing silently.
    if (files.size() > maxImportFiles)
    {
        setStatus("Drop up to " + juce::String((int) maxImportFiles) + " audio files at a time.", true);
        return;
    }

    // The playhead is saved before the player stops, matching what placeLoad does for a single
    // load.
    if (mode == Mode::playing)
        cursor = getPosition();
    player.stop();
    leaveWinding();
    // importTrack may equal the track count, which means the import starts on a new track after
    // the last one.
    importTrack = std::clamp(track, 0, (int) tape->tracks.size());
    // Traced values: NaN or -3 gives 0, 12.5 stays 12.5, and 100000 becomes 86400.
    importStart = std::isfinite(seconds) && seconds >= 0.0 ? std::min(seconds, longestImportStart) : 0.0;
    // importQueue holds the files, importNext the next index to open, and importedTakes and
    // importFailures collect the results until finishImport.
    importQueue = files;
    importedTakes.clear();
    importFailures.clear();
    importNext = 0;
    importing = true;
    setMode(Mode::loading);
    // This starts the first file; each later file is started by finishLoading or loadDidNotOpen
    // calling nextImport again.
    nextImport();
}

void Session::nextImport()
{
    // Files whose start fails are noted and skipped within this same call. The loop returns as
    // soon as one file starts opening, and finishImport runs once the queue is used up.
    while (importNext < importQueue.size())
    {
        // importNext is advanced first, so the counter in the status is 1-based: the first of
        // three files shows "(1/3)".
        loadingFile = importQueue[importNext++];
        const auto failure = loader->start(loadingFile);
        if (failure.isEmpty())
        {
            loadOpening = true;
            setStatus("Importing " + loadingFile.getFileName() + " (" + juce::String((int) importNext) + "/"
                          + juce::String((int) importQueue.size()) + ")... STOP cancels.",
                      false);
            return;
        }
        importFailures.add(failure);
    }
    finishImport();
}

void Session::finishImport()
{
    // Cleared first, so that a later single load is not taken for part of this import.
    importing = false;
    // The mode comes from the tape as it is now; if any take is placed below, it is set again.
    mode = hasTake() ? Mode::stopped : Mode::noTake;

    auto copy = *tape;
    int firstUsed = -1;
    int imported = 0;
    // Each take goes onto the first empty track at or after importTrack. For example, with
    // importTrack 1 and takes already on tracks 1 and 2 of four, the take goes on track 3. Past
    // the last track, a new track is appended unless maxTracks is reached.
    for (const auto& [file, take] : importedTakes)
    {
        if (copy.clipCount() >= maxClips)
        {
            importFailures.add(file.getFileName() + ": the tape already has " + juce::String(maxClips) + " clips");
            continue;
        }
        const int trackCount = (int) copy.tracks.size();
        int g = importTrack;
        // The walk runs only when g is inside the tape. When g is already past the end, a new
        // track is made straight away.
        if (g < trackCount)
        {
            while (g < trackCount && copy.tracks[(size_t) g].take != nullptr)
                ++g;
            importTrack = g;
        }
        if (g >= trackCount)
        {
            if (trackCount >= maxTracks)
            {
                importFailures.add(file.getFileName() + ": the tape already has " + juce::String(maxTracks) + " tracks");
                continue;
            }
            copy.addTrack();
            // The added track's index is the old track count.
            g = trackCount;
        }
        putTakeOn(copy, g, take, file.getFileNameWithoutExtension(), 0);
        // The offset is the start in seconds times the tape's rate: 2.5 s at 48000 gives 120000
        // frames.
        copy.tracks[(size_t) g].offset = std::llround(importStart * copy.rate);
        if (firstUsed < 0)
            firstUsed = g;
        // The next take searches from the track after this one, so takes fill the tracks in the
        // order the files were dropped.
        importTrack = g + 1;
        ++imported;
    }

    if (imported > 0)
    {
        // The simple view is kept only when a single take landed on track 0 at time zero; any
        // other result switches to the advanced view.
        if (view == View::simple && (firstUsed != 0 || imported > 1 || importStart > 0.0))
            setView(View::advanced);
        // The undo step is pushed once, before setTape, so one UNDO removes the whole import.
        pushUndo();
        selectedTrack = firstUsed;
        selectedClip = 0;
        setTape(withEnoughTracks(copy), true);
        dividers.clear();
        albumSongs.clear();
        albumTitle.clear();
        resetSelection();
        // Both the cursor and the return point are put at the import's start, counted in the
        // tape's frames.
        cursor = returnPoint = std::llround(importStart * tape->rate);
        mode = Mode::stopped;
        // The remembered LOAD folder becomes the folder of the first placed file.
        settings->setValue("loadFolder", importedTakes.front().first.getParentDirectory().getFullPathName());
    }

    // The queue and the takes are cleared whether or not anything was placed; importFailures is
    // kept for the status text below.
    importQueue.clear();
    importedTakes.clear();
    publish();

    // For example, with two files placed and one failed, the status is "Imported 2 audio files.
    // x.wav: ...", shown as an error. The hint about undoing appears only when there were no
    // failures.
    auto text = "Imported " + juce::String(imported) + (imported == 1 ? " audio file." : " audio files.");
    if (! importFailures.isEmpty())
        text << " " << importFailures.joinIntoString("; ");
    else if (imported > 0)
        text << platformText(" Ctrl+Z undoes the import.");
    setStatus(text, ! importFailures.isEmpty());
}

// -- Opening a tape -------------------------------------------------------------------------------

void Session::openTape(const juce::File& file)
{
    if (isBusyMode(mode))
    {
        setStatus("Stop first, then open the tape.", false);
        return;
    }
    if (confirm && ! unsavedConfirmed)
    {
        // In the advanced view, the question is asked only when there is a take and the tape has
        // unsaved changes. After the question, openTape is run again with unsavedConfirmed set.
        if (view == View::advanced && hasTake() && tapeUnsaved)
        {
            askFirst("Open " + file.getFileName()
                         + platformText("?\n\nThe tape you have has not been saved. (Ctrl+Z won't bring it back.)"),
                     [this, file] { openTape(file); });
            return;
        }
        // The simple view's take is just as easily lost: ask there too.
        if (simpleTakeAtRisk())
        {
            askFirst("Open " + file.getFileName() + "?\n\n\"" + getTakeName() + "\" has not been saved.",
                     [this, file] { openTape(file); });
            return;
        }
    }

    // The reader fills the given state from the file and reports progress. startOpening runs it on
    // TapeOpening's own thread.
    startOpening(file, [file](TapeState& state, const TapeFile::Progress& progress) {
        return TapeFile::load(file, state, progress);
    });
}

void Session::startOpening(const juce::File& file, TapeOpening::Reader read)
{
    // The tape in hand is let go of only once the reading has its thread.
    auto reading = std::make_unique<TapeOpening>(std::move(read));
    // When no thread could be had, the status says so and the current tape, mode and player are
    // left as they are.
    if (! reading->started())
    {
        setStatus(noThreadText("opening " + file.getFileName()), true);
        return;
    }
    // Playback stops and the album data is dropped only after the reading has its thread.
    stopForTapeChange();
    opening = true;
    openingFile = file;
    jobProgress = 0.0;
    // tapeOpening is owned here until finishOpening resets it; the update tick polls it through
    // updateLoading.
    tapeOpening = std::move(reading);
    setMode(Mode::loading);
    showOpeningProgress();
}

void Session::showOpeningProgress()
{
    // The fraction is floored and clamped to a percentage: 0.456 gives 45%, and anything above 1.0
    // shows 100%.
    jobProgress = tapeOpening->getProgress();
    const int percent = juce::jlimit(0, 100, (int) std::floor(jobProgress.load() * 100.0));
    const auto text = "Opening " + openingFile.getFileName() + " (" + juce::String(percent) + "%)... STOP cancels.";
    // The status is set only when the text changes, so polling on every tick does not set the same
    // status again.
    if (text != status)
        setStatus(text, false);
}

void Session::askFirst(const juce::String& question, std::function<void()> command)
{
    // The confirm callback may run after the Session is gone, so the weak reference is checked
    // before the command runs, and again after it, since the command may have ended the Session.
    confirm(question, [self = juce::WeakReference<Session>(this), command = std::move(command)] {
        auto* session = self.get();
        if (session == nullptr)
            return;
        // The command runs once without asking again. The unsaved flags stay as they are;
        // only a command that really replaces the work clears them.
        session->unsavedConfirmed = true;
        command();
        // The flag is reset, so the next command that risks unsaved work asks again.
        if (auto* stillThere = self.get())
            stillThere->unsavedConfirmed = false;
    });
}

bool Session::simpleTakeAtRisk() const
{
    // The take is at risk only in the simple view, with the unsaved flag set, when the first
    // track's take has at least one frame.
    return view == View::simple && takeUnsaved && ! tape->tracks.empty()
           && lengthOf(tape->tracks.front().take) > 0;
}

void Session::stopForTapeChange()
{
    // Shared by opening, scrapping and saving a tape: playback stops, the dividers and album data
    // are cleared, and winding ends.
    player.stop();
    dividers.clear();
    albumSongs.clear();
    albumTitle.clear();
    leaveWinding();
}

void Session::updateLoading()
{
    // The branch below serves single loads and imports; the opening of a tape is handled after it.
    if (! opening)
    {
        // While a file is still opening, nothing more is done on this tick.
        if (loadOpening && ! takeOpenedLoad())
            return;
        // When the loader's thread has ended, finishLoading places the final length or records the
        // import's result.
        if (! loader->isThreadRunning())
        {
            finishLoading();
            return;
        }
        // An import's takes are not on the tape yet, so there is no growing track to follow.
        if (importing || tape->tracks.empty())
            return;
        const auto& track = tape->tracks[(size_t) std::clamp(loadTrack, 0, (int) tape->tracks.size() - 1)];
        const int64_t length = lengthOf(track.take);
        // The track's edit is grown only when its take's length has moved past trimOut since the
        // last tick.
        if (track.take == nullptr || length == track.edit.trimOut)
            return;
        // A new TapeState replaces the shared one instead of changing it in place, so holders of
        // the old pointer keep the state they had.
        auto copy = std::make_shared<TapeState>(*tape);
        copy->tracks[(size_t) std::clamp(loadTrack, 0, (int) copy->tracks.size() - 1)].edit = EditState::whole(length);
        tape = std::move(copy);
        // The tape is published without pushUndo or setTape, so growth while reading is never an
        // undo step.
        publish();
        return;
    }

    // The opening is polled on each tick; finishOpening runs once it reports done.
    if (! tapeOpening->isDone())
    {
        showOpeningProgress();
        return;
    }
    finishOpening();
}

void Session::finishOpening()
{
    // The error, the stopped flag and the tape are read out before tapeOpening is reset.
    const auto error = tapeOpening->getError();
    const bool stopped = tapeOpening->wasStopped();
    auto opened = tapeOpening->takeTape();
    tapeOpening.reset();
    opening = false;

    // On an error the old tape is kept as it was, and the mode is set from it.
    if (error.isNotEmpty())
    {
        mode = hasTake() ? Mode::stopped : Mode::noTake;
        publish();
        // Stopped by STOP it is news; a tape that could not be read is an error.
        setStatus(error, ! stopped);
        return;
    }
    adoptOpenedTape(std::move(opened));
}

void Session::adoptOpenedTape(TapeState opened)
{
    // The advanced view shows a tape: switch to it as the view key does, so the player, the
    // standby capture, the input pre-roll and the song reader follow the new view.
    mode = Mode::stopped;
    // setView runs only on a real switch; the view field is then set in either case.
    if (view != View::advanced)
        setView(View::advanced);
    view = View::advanced;
    // Auto record takes autoPerView[1], the entry this code uses for the advanced view.
    autoRecord.on = autoPerView[1];
    scissorsArmed = false;
    settings->setValue("view", "advanced");

    // Undo and redo are cleared with the new tape, so UNDO cannot return to the tape that was open
    // before; the question in openTape says as much.
    tape = std::make_shared<TapeState>(withEnoughTracks(std::move(opened)));
    undoList.clear();
    redoList.clear();
    armedTrack = selectedTrack = selectedClip = 0;
    clipSelected = false;
    resetSelection();
    // The cursor goes to the start of the tape's span, and never below 0.
    cursor = returnPoint = std::max<int64_t>(0, tape->span().getStart());
    tapeFile = openingFile;
    tapeName = openingFile.getFileNameWithoutExtension();
    // A tape just opened from a file counts as saved in both views.
    takeUnsaved = tapeUnsaved = false;
    mode = hasTake() ? Mode::stopped : Mode::noTake;
    publish();
    setStatus("Opened the tape " + openingFile.getFileName() + ": " + juce::String((int) tape->tracks.size())
                  + " tracks.",
              false);
}

// -- EJECT ------------------------------------------------------------------------------------------

void Session::scrapTrack(int index)
{
    // Nothing happens, silently, in a busy mode, for an index out of range, or for a track without
    // a take.
    if (isBusyMode(mode) || index < 0 || index >= (int) tape->tracks.size()
        || tape->tracks[(size_t) index].take == nullptr)
        return;

    stopForTapeChange();
    // The undo step is pushed before the tape copy, which is what lets the status promise that
    // Ctrl+Z brings the take back.
    pushUndo();

    auto copy = *tape;
    auto& track = copy.tracks[(size_t) index];
    // The take's name and the track's name are read before clearClips empties the track.
    const auto what = track.takeName.isNotEmpty() ? "\"" + track.takeName + "\"" : juce::String("the take");
    const auto trackName = track.name;
    track.clearClips();
    selectedClip = 0;
    resetSelection();
    setTape(copy, true);

    // In the simple view, nothing unsaved is left, and the playhead goes back to 0.
    if (view == View::simple)
    {
        takeUnsaved = false;
        cursor = returnPoint = 0;
    }
    mode = hasTake() ? Mode::stopped : Mode::noTake;
    publish();
    setStatus("Scrapped " + what + (view == View::advanced ? " from " + trackName : juce::String())
                  + platformText(". Ctrl+Z brings it back."),
              false);
}

void Session::scrapTape()
{
    if (isBusyMode(mode))
        return;

    // The unsaved flag that counts is the one of the current view.
    const bool unsaved = view == View::advanced ? tapeUnsaved : takeUnsaved;
    if (hasTake() && unsaved && confirm && ! unsavedConfirmed)
    {
        askFirst(platformText("Scrap the whole tape?\n\nIt has not been saved. (Ctrl+Z brings it back.)"),
                 [this] { scrapTape(); });
        return;
    }

    stopForTapeChange();
    pushUndo();

    // The blank tape keeps the old tape's rate.
    TapeState blank;
    blank.rate = tape->rate;
    setTape(withEnoughTracks(blank), true);
    // The user chose to let the work go (or there was nothing unsaved): the blank tape is clean.
    takeUnsaved = tapeUnsaved = false;
    // The tape's file and name are forgotten, so the blank tape is tied to no file.
    tapeFile = juce::File();
    tapeName.clear();

    armedTrack = selectedTrack = selectedClip = 0;
    resetSelection();
    cursor = returnPoint = 0;
    mode = Mode::noTake;
    publish();
    setStatus(platformText("A blank tape. Ctrl+Z brings the old one back."), false);
}

// -- Background jobs --------------------------------------------------------------------------------

void Session::startSaving(Job job, const juce::File& file, const juce::String& kind, const juce::String& statusText)
{
    // Recording refuses every job; the last word of the message follows the kind of job.
    if (isRecordingMode(mode))
    {
        const auto what = kind == "loudness" ? "measure." : kind == "cleanup" ? "CLEAN UP." : "save.";
        setStatus(juce::String("Wendloft is recording: STOP first, then ") + what, true);
        return;
    }
    // A second job is refused while loading or while another job runs.
    if (mode == Mode::loading || mode == Mode::busy)
    {
        setStatus(juce::String("One moment - Wendloft is still ")
                      + (mode == Mode::busy ? "busy with the tape" : "loading") + ": try again when it is done.",
                  true);
        return;
    }
    if (! hasTake())
    {
        setStatus("There is nothing to save yet: record or load a take first.", true);
        return;
    }

    // The previous worker thread, already finished, is joined before std::thread is reused; a
    // joinable thread that is assigned to would end the program.
    if (worker.joinable())
        worker.join();
    // The job's state is reset before its thread starts. jobTape holds the tape pointer as it was
    // at the start, for finishSaving to compare.
    jobFile = file;
    jobKind = kind;
    jobProgress = 0.0;
    jobCancel = false;
    jobDone = false;
    jobResult.clear();
    jobStopped = false;
    jobTape = tape;

    // Playing stops only once the job has its thread: a job that gets none changes nothing.
    if (! startJobThread(std::move(job)))
    {
        // With no thread, jobTape is released and the mode, playback and tape stay unchanged.
        jobTape.reset();
        const auto doing = kind == "loudness" ? juce::String("measuring the loudness")
                           : kind == "cleanup" ? juce::String("cleaning up the take")
                                               : "saving " + file.getFileName();
        setStatus(noThreadText(doing), true);
        return;
    }
    // Playback stops only after the thread started, as the note above says.
    if (mode == Mode::playing)
        stop();
    setMode(Mode::busy);
    setStatus(statusText.isNotEmpty() ? statusText : "Saving " + file.getFileName() + "...", false);
}

bool Session::startJobThread(Job job)
{
    // On the worker thread, the progress callback stores the fraction. Once cancelSave has been
    // asked, it marks the job stopped and returns false, so the job can end early.
    return platform::tryStartThread(worker, [this, job = std::move(job)] {
        const std::function<bool(double)> progress = [this](double fraction) {
            jobProgress = fraction;
            if (! jobCancel.load())
                return true;
            jobStopped = true;
            return false;
        };
        // The job returns an empty string on success, or a sentence on failure or stop. jobDone is
        // set last, after the result is stored.
        auto result = job(progress);
        jobResult = std::move(result);
        jobDone = true;
    });
}

void Session::cancelSave()
{
    // This only asks; the job stops at its next progress call.
    jobCancel = true;
}

void Session::finishSaving()
{
    // The thread is joined first, so the job's writes to jobResult and the clean-up and loudness
    // fields are finished before they are read.
    if (worker.joinable())
        worker.join();
    if (mode != Mode::stopped)
        setMode(Mode::stopped);

    // What was saved is the tape as it was when the job started; the work is saved only when
    // nothing changed since.
    const bool tapeKept = jobTape != nullptr && (jobTape.get() == &*tape || *jobTape == *tape);
    jobTape.reset();

    // A non-empty result is a failure or a stop message; a stop is shown as news, not as an error.
    if (jobResult.isNotEmpty())
    {
        // A job that was told to stop reports its stop as news; one that failed on its own is an
        // error even when a cancel was asked for as well.
        setStatus(jobResult, ! jobStopped.load());
        return;
    }
    // Loudness and clean-up jobs are finished by their own code.
    if (jobKind == "loudness")
    {
        finishLoudness();
        return;
    }
    if (jobKind == "cleanup")
    {
        finishCleanUp();
        return;
    }

    const auto suffix = " in " + jobFile.getParentDirectory().getFullPathName() + ".";
    const juce::String changedNote = tapeKept ? "" : " The tape changed while it was saved: SAVE again to keep the changes.";
    if (jobKind == "take")
    {
        // Only when the tape is unchanged does the take count as saved; the first track's take
        // then takes the saved file's name, through a new TapeState.
        if (tapeKept)
        {
            takeUnsaved = false;
            auto copy = std::make_shared<TapeState>(*tape);
            if (! copy->tracks.empty())
                copy->tracks.front().takeName = jobFile.getFileNameWithoutExtension();
            tape = std::move(copy);
            publish();
        }
        setStatus("Saved " + jobFile.getFileName() + suffix + changedNote, false);
    }
    else if (jobKind == "tape")
    {
        // The tape's file and name are updated even if the tape changed; only the unsaved flag
        // depends on tapeKept.
        if (tapeKept)
            tapeUnsaved = false;
        tapeFile = jobFile;
        tapeName = jobFile.getFileNameWithoutExtension();
        setStatus("Saved the tape " + tapeName + suffix + platformText(" LOAD > Open a tape brings it all back.")
                      + changedNote,
                  false);
    }
    else
    {
        // The mix and album kinds end here with a status only. For an album, jobFile is the first
        // track's file.
        setStatus("Saved the " + jobKind + ": " + jobFile.getFileName() + suffix, false);
    }
}

// -- SAVE ---------------------------------------------------------------------------------------------

void Session::saveTo(const juce::File& file, const SaveOptions& options, bool stems)
{
    // The folder, format and bit rate are remembered before the job starts, whatever its result.
    settings->setValue("saveFolder", file.getParentDirectory().getFullPathName());
    settings->setValue("saveFormat", (int) options.format);
    if (options.format == SaveFormat::mp3 || options.format == SaveFormat::ogg || options.format == SaveFormat::aac)
        settings->setValue("mp3Kbps", options.kbps);

    // The job renders this shared snapshot, so edits made during the save do not reach the file.
    const std::shared_ptr<const TapeState> snapshot = tape;
    if (view == View::advanced)
    {
        settings->setValue("stems", stems);
        const auto range = snapshot->span();
        std::vector<int> stemIds;
        juce::StringArray stemNames;
        const bool anySolo = snapshot->anySolo();
        // A stem is made for each track that has audio, is not muted, and, when any track is
        // soloed, is soloed itself.
        for (const auto& track : snapshot->tracks)
            if (stems && track.hasAudio() && ! track.mix.mute && (! anySolo || track.mix.solo))
            {
                stemIds.push_back(track.id);
                stemNames.add(track.name);
            }
        // stemTargets is matched to stemIds by index.
        const auto stemTargets = stemFiles(file, stemNames);
        const auto kind = stemIds.empty() ? juce::String("mix")
                                          : "mix and " + juce::String((int) stemIds.size()) + " tracks";
        auto job = [snapshot, range, file, options, stemIds, stemTargets](const std::function<bool(double)>& progress) {
            // Progress is split into equal parts: with 2 stems, parts is 3, so the mix runs from 0
            // to 1/3, and stem i=0 from 1/3 to 2/3.
            const double parts = (double) stemIds.size() + 1.0;
            auto error = saveMix(*snapshot, MixRenderer::Scope::mix, 0, asFrames(range), file, options,
                                 [&](double p) { return progress(p / parts); });
            // The mix is the file the user chose; the stems never replace anything.
            for (size_t i = 0; i < stemIds.size() && error.isEmpty(); ++i)
                error = saveMix(*snapshot, MixRenderer::Scope::track, stemIds[i], asFrames(range), stemTargets[i], options,
                                [&](double p) { return progress(((double) i + 1.0 + p) / parts); }, Placement::keepOthers);
            return error;
        };
        startSaving(std::move(job), file, kind, {});
        return;
    }

    auto takeOptions = options;
    // A single take with no dividers and a named first song gets that song's tags, with no
    // fallback album.
    const bool oneNamedSong = dividers.empty() && ! albumSongs.empty() && albumSongs.front().title.isNotEmpty();
    if (oneNamedSong)
        takeOptions.tags = tagsForAlbumTrack(0, {});
    auto job = [snapshot, file, takeOptions](const std::function<bool(double)>& progress) {
        // The check is repeated on the snapshot because the job only sees that.
        if (snapshot->tracks.empty())
            return juce::String("There is nothing to save yet: record or load a take first.");
        const auto& first = snapshot->tracks.front();
        // The take is rendered over its kept part with the reverb tail, from takeRange.
        return saveMix(*snapshot, MixRenderer::Scope::take, first.id, asFrames(takeRange(first)), file, takeOptions, progress);
    };
    startSaving(std::move(job), file, "take", {});
}

void Session::saveTape(const juce::File& file)
{
    settings->setValue("tapeFolder", file.getParentDirectory().getFullPathName());
    const std::shared_ptr<const TapeState> snapshot = tape;
    // The tape file is written from the snapshot on the worker thread.
    startSaving([snapshot, file](const std::function<bool(double)>& progress) {
        return TapeFile::save(*snapshot, file, progress);
    },
                file, "tape", {});
}

// -- Album ----------------------------------------------------------------------------------------------

SongTags Session::tagsForAlbumTrack(int index, const juce::String& fallbackAlbum) const
{
    SongTags tags;
    auto songs = albumSongs;
    // There is one entry for each part between dividers; songs missing from albumSongs are left
    // default.
    songs.resize(dividers.size() + 1);
    const auto trackSongs = getAlbumTrackSongs();
    const int n = (int) trackSongs.size();
    // An index outside the album's tracks gives empty tags.
    if (index < 0 || index >= n)
        return tags;

    auto songOf = [&](int i) -> const SongInfo& {
        // Song indexes are clamped into songs, so a stale index reuses the nearest song instead of
        // reading past the end.
        return songs[(size_t) std::clamp(trackSongs[(size_t) i], 0, (int) songs.size() - 1)];
    };
    const auto& song = songOf(index);
    // An untitled track in an album of 2 or more is named "Track N", 1-based. A single track keeps
    // its empty title.
    tags.title = song.title.isNotEmpty() || n < 2 ? song.title : "Track " + juce::String(index + 1);
    tags.artist = song.artist;
    // The order of choice is the album's own title, then the song's album, then the fallback.
    tags.album = albumTitle.isNotEmpty() ? albumTitle : song.album.isNotEmpty() ? song.album : fallbackAlbum;
    tags.albumArtist = song.albumArtist;
    // Track numbers and a total are written only for albums of 2 or more tracks.
    if (n >= 2)
    {
        tags.track = index + 1;
        tags.trackTotal = n;
        if (tags.albumArtist.isEmpty())
        {
            juce::StringArray artists;
            for (int i = 0; i < n; ++i)
                if (songOf(i).artist.isNotEmpty())
                    artists.addIfNotAlreadyThere(songOf(i).artist, false);
            // One distinct artist becomes the album artist, several give "Various Artists", and
            // none give an empty string. The comparison is case-sensitive.
            tags.albumArtist = artists.size() == 1 ? artists[0] : artists.size() > 1 ? "Various Artists" : "";
        }
    }
    // The song's own cover, else the album's first. Only a cover with bytes is copied: JUCE
    // copies an empty block into an empty one with a null memcpy.
    const juce::MemoryBlock* cover = &song.artwork;
    // The search stops at the first non-empty cover, starting with the song's own.
    for (int i = 0; i < n && cover->isEmpty(); ++i)
        cover = &songOf(i).artwork;
    if (! cover->isEmpty())
        tags.cover = *cover;
    return tags;
}

void Session::saveAlbum(const juce::File& folder, const juce::String& albumName, const SaveOptions& options)
{
    // Nothing happens, silently, when editing is not possible.
    if (! canEdit())
        return;
    const auto ranges = getAlbumTracks();
    // Fewer than two ranges is not an album, and the status explains how to make one.
    if (ranges.size() < 2)
    {
        setStatus("There is one track: find the gaps with ALBUM, or add dividers at the playhead, then save the album.",
                  false);
        return;
    }

    settings->setValue("albumFolder", folder.getFullPathName());
    settings->setValue("saveFormat", (int) options.format);
    if (options.format == SaveFormat::mp3 || options.format == SaveFormat::ogg || options.format == SaveFormat::aac)
        settings->setValue("mp3Kbps", options.kbps);

    const auto target = albumFolderIn(folder, albumName);
    const int trackIndex = view == View::advanced ? clampedTrack(selectedTrack) : 0;
    // The snapshot keeps only the current clip on the chosen track, so the album is cut from that
    // clip alone.
    const auto snapshot = std::make_shared<const TapeState>(withOnlyClip(*tape, trackIndex, getCurrentClip()));
    const auto scope = view == View::advanced ? MixRenderer::Scope::track : MixRenderer::Scope::take;
    const int trackId = snapshot->tracks[(size_t) trackIndex].id;

    auto songs = albumSongs;
    songs.resize(dividers.size() + 1);
    const auto trackSongs = getAlbumTrackSongs();
    juce::StringArray titles;
    std::vector<SaveOptions> trackOptions;
    for (size_t i = 0; i < ranges.size(); ++i)
    {
        // A range with no song gets an empty title, which is passed to albumTrackFiles as it is.
        const int song = i < trackSongs.size() ? trackSongs[i] : -1;
        titles.add(song >= 0 && song < (int) songs.size() ? songs[(size_t) song].title : juce::String());
        auto o = options;
        o.tags = tagsForAlbumTrack((int) i, albumName);
        trackOptions.push_back(std::move(o));
    }
    const auto files = albumTrackFiles(target, titles, extensionFor(options.format));

    auto job = [snapshot, scope, trackId, ranges, files, trackOptions, target](const std::function<bool(double)>& progress) {
        // The folder is made on the worker thread; if it cannot be made, the job ends with that
        // sentence.
        if (! target.isDirectory() && ! target.createDirectory().wasOk())
            return "The album folder could not be made: " + target.getFullPathName();
        const double n = (double) ranges.size();
        // Each track takes an equal share of the progress. The first error ends the job, and files
        // already written stay.
        for (size_t i = 0; i < ranges.size(); ++i)
        {
            auto error = saveMix(*snapshot, scope, trackId, asFrames(ranges[i]), files[i], trackOptions[i],
                                 [&](double p) { return progress(((double) i + p) / n); }, Placement::keepOthers);
            if (error.isNotEmpty())
                return error;
        }
        return juce::String();
    };
    startSaving(std::move(job), files.front(), "album of " + juce::String((int) ranges.size()) + " tracks", {});
}

// -- CLEAN UP ----------------------------------------------------------------------------------------------

void Session::cleanUp(CleanUpSettings cleanSettings)
{
    if (! canEdit())
    {
        setStatus("Record or load a take first, then CLEAN UP.", false);
        return;
    }
    // At least one kind of cleaning must be chosen.
    if (cleanSettings.hum == 0 && cleanSettings.clicks <= 0 && cleanSettings.hissDb <= 0.0f)
    {
        setStatus("Choose what to take out first: hum, clicks or hiss.", false);
        return;
    }
    // With hiss removal and a selection, the noise is learned from the selection, mapped onto the
    // take's frames.
    if (cleanSettings.hissDb > 0.0f && ! selection.isEmpty())
    {
        const auto onEdit = selectionOnEdit();
        const auto& edit = getEdit();
        const auto a = edit.takeFrameAt(onEdit.getStart());
        // The selection's last frame is end-1. For edit frames 100 to 200, frames 100 and 199 are
        // mapped; learnStart is their smaller take frame and learnEnd the larger plus 1. If either
        // maps below 0, the learn range is left as it was.
        const auto b = edit.takeFrameAt(std::max(onEdit.getEnd() - 1, onEdit.getStart()));
        if (a >= 0 && b >= 0)
        {
            cleanSettings.learnStart = std::min(a, b);
            cleanSettings.learnEnd = std::max(std::max(a, b) + 1, cleanSettings.learnStart);
        }
    }

    const int trackIndex = view == View::advanced ? clampedTrack(selectedTrack) : 0;
    const auto& track = tape->tracks[(size_t) trackIndex];
    // The track's id, the clip index and the source take are kept so finishCleanUp can tell
    // whether the same clip is still there.
    cleanTrackId = track.id;
    cleanClipIndex = getCurrentClip();
    cleanSourceTake = track.clip(cleanClipIndex).take;
    cleanedTake = nullptr;
    cleanReport = {};

    // The job reads only the captured source take. It writes the report and the cleaned take into
    // the Session's fields from the worker thread; a null result becomes the stop message.
    auto job = [this, source = cleanSourceTake, cleanSettings](const std::function<bool(double)>& progress) {
        CleanUpReport report;
        auto cleaned = wendloft::cleanUp(*source, cleanSettings, report, progress);
        cleanReport = report;
        cleanedTake = cleaned;
        return cleaned != nullptr ? juce::String() : juce::String(cleanUpStoppedMessage);
    };
    startSaving(std::move(job), {}, "cleanup", "Cleaning up the take...");
}

void Session::finishCleanUp()
{
    juce::StringArray parts;
    // The report is turned into phrases; hum is mentioned as "none found" only when hum removal
    // was on.
    if (cleanReport.humHz > 0)
        parts.add("the " + juce::String(cleanReport.humHz) + " Hz hum taken out");
    else if (cleanReport.humOn)
        parts.add("no hum found");
    if (cleanReport.clicksRepaired > 0)
        parts.add(juce::String(cleanReport.clicksRepaired) + (cleanReport.clicksRepaired == 1 ? " click" : " clicks")
                  + " fixed");
    if (cleanReport.hissLearned)
        parts.add("the hiss turned down (learned from "
                  + juce::String(cleanReport.hissFromSelection ? "the selection" : "the quiet parts") + ", at "
                  + juce::String(cleanReport.hissLevelDb) + " dBFS)");

    const int index = tape->indexOf(cleanTrackId);
    // The clip counts as still there only if its track exists by id, the index is within clipsOn,
    // and the clip holds the same take pointer as when the job started.
    const bool clipStillThere = index >= 0 && cleanClipIndex < clipsOn(tape->tracks[(size_t) index])
                                && tape->tracks[(size_t) index].clip(cleanClipIndex).take == cleanSourceTake;
    if (! clipStillThere)
    {
        cleanedTake = nullptr;
        cleanSourceTake = nullptr;
        setStatus("The track was changed while it was cleaned, so nothing was put in place.", true);
        return;
    }

    // The tape changes, with an undo step, only when a cleaned take exists and the report shows
    // hum, clicks or hiss were actually treated.
    const bool changed = cleanedTake != nullptr
                         && (cleanReport.humHz >= 1 || cleanReport.clicksRepaired >= 1 || cleanReport.hissLearned);
    if (changed)
    {
        pushUndo();
        auto copy = *tape;
        copy.tracks[(size_t) index].clip(cleanClipIndex).take = cleanedTake;
        setTape(copy, true);
    }
    // Both takes are released in every path that reaches here.
    cleanedTake = nullptr;
    cleanSourceTake = nullptr;

    auto text = "Cleaned up: " + (parts.isEmpty() ? juce::String("Nothing was found to clean up") : parts.joinIntoString("; "))
                + ".";
    if (changed)
        text << " UNDO puts it back as it was.";
    if (cleanReport.message.isNotEmpty())
        text << " " << cleanReport.message;
    // The status is an error only when nothing changed and the report carries a message.
    setStatus(text, ! changed && cleanReport.message.isNotEmpty());
}

// -- Loudness --------------------------------------------------------------------------------------------------

void Session::normalizeLoudness(float targetLufs)
{
    // Normalizing measures first, then sets the clip's gain in finishLoudness.
    startLoudness(targetLufs, true);
}

void Session::measureLoudnessNow()
{
    // A measurement alone passes apply as false, and finishLoudness never reads the target then.
    startLoudness(0.0f, false);
}

void Session::startLoudness(float target, bool apply)
{
    if (! canEdit())
    {
        setStatus("Record or load a take first.", false);
        return;
    }
    const int trackIndex = view == View::advanced ? clampedTrack(selectedTrack) : 0;
    const int clipIndex = getCurrentClip();
    // The measured copy holds only the current clip, with its gain at 0, so the result is the clip
    // without its gain; finishLoudness adds the old gain back.
    auto copy = *tape;
    {
        auto& track = copy.tracks[(size_t) trackIndex];
        Clip measured = track.clip(clipIndex);
        measured.edit.gain = 0.0f;
        track.clearClips();
        track.appendClip(measured);
    }
    const auto& track = copy.tracks[(size_t) trackIndex];
    const auto scope = view == View::advanced ? MixRenderer::Scope::track : MixRenderer::Scope::take;
    // The advanced view measures the track's span; the simple view measures the take's kept part
    // with its tail, as SAVE does.
    const auto range = view == View::advanced ? track.span(copy.rate) : takeRange(track);

    loudClipIndex = clipIndex;
    loudTarget = target;
    loudApply = apply;
    loudTrackId = track.id;
    // The results are reset before the job, so a job that never writes them leaves no measurement.
    loudLufs = LoudnessMeter::noMeasurement;
    loudPeak = 0.0f;
    loudCancelled = false;

    auto snapshot = std::make_shared<const TapeState>(std::move(copy));
    // The job writes loudLufs, loudPeak and loudCancelled from the worker thread; a cancelled
    // measurement returns the stop message.
    auto job = [this, snapshot, scope, range, trackId = loudTrackId](const std::function<bool(double)>& progress) {
        const auto result = measureMix(*snapshot, scope, trackId, range, progress);
        loudLufs = result.lufs;
        loudPeak = result.peak;
        loudCancelled = result.cancelled;
        return result.cancelled ? juce::String(measuringStoppedMessage) : juce::String();
    };
    startSaving(std::move(job), {}, "loudness", "Measuring the loudness...");
}

void Session::finishLoudness()
{
    // The track is looked up again by id, since tracks can move or go while the job runs.
    const int index = tape->indexOf(loudTrackId);
    if (index < 0)
    {
        setStatus("The track was removed while it was measured: nothing was changed.", false);
        return;
    }
    // No measurement, or a peak at or below 0.000001 (that is, -120 dBFS), leaves the tape
    // unchanged.
    if (loudLufs <= LoudnessMeter::noMeasurement || loudPeak <= 0.000001f)
    {
        setStatus("There is nothing to measure: the take is silent (or shorter than half a second).", false);
        return;
    }
    if (loudClipIndex >= clipsOn(tape->tracks[(size_t) index]))
    {
        setStatus("The clip was removed while it was measured: nothing was changed.", false);
        return;
    }

    // g0 is the clip's gain now; the peak in dB is floored at -100.
    const double g0 = tape->tracks[(size_t) index].clip(loudClipIndex).edit.gain;
    const double peakDb = std::max(20.0 * std::log10((double) loudPeak), -100.0);
    if (! loudApply)
    {
        // Measure only: the figures include the current gain. A measured -20 LUFS with g0 at +3 dB
        // shows "-17.0 LUFS".
        setStatus("Loudness " + oneDecimal(loudLufs + g0) + " LUFS, loudest moment " + oneDecimal(g0 + peakDb)
                      + " dBFS, as SAVE writes it (Spotify and YouTube play at -14 LUFS).",
                  false);
        return;
    }

    pushUndo();
    // limit is the gain that would put the peak at -1 dBFS. A peak of -4 dB gives a limit of 3.
    // With a target of -14 and a measured -20, wanted is 6, so the new gain is 3, and the note
    // below is added since 6 > 3.05.
    const double limit = -1.0 - peakDb;
    const double wanted = (double) loudTarget - loudLufs;
    const double newGain = std::min(limit, wanted);
    auto copy = *tape;
    // The gain is replaced, not added to, because the measurement was made with the clip's gain at
    // 0.
    copy.tracks[(size_t) index].clip(loudClipIndex).edit.gain = (float) newGain;
    setTape(copy, true);

    auto text = "Loudness " + oneDecimal(g0 + loudLufs) + " LUFS before, " + oneDecimal(loudLufs + newGain)
                + " LUFS now (volume " + oneDecimal(newGain) + " dB).";
    if (wanted > limit + 0.05)
        text << " Any louder and the peaks would go over -1 dBFS, so it stops there - a limiter in the mix would get it louder.";
    setStatus(text, false);
}

// -- Drag renders ------------------------------------------------------------------------------------------------

namespace
{
// Drag renders are always 24-bit WAV.
SaveOptions dragOptions()
{
    SaveOptions options;
    options.format = SaveFormat::wav24;
    options.kbps = 320;
    return options;
}

// The folder is created on each call, and older renders in it are pruned against the current time.
juce::File dragFolder()
{
    auto folder = appDataFolder().getChildFile("Drag");
    folder.createDirectory();
    pruneDragRenders(folder, juce::Time::getCurrentTime());
    return folder;
}

// The ending is given to safeFileName and then appended, so a mix file always ends in "
// (mix).wav".
const char* const mixEnding = " (mix).wav";

// 75.3 s gives "1m15.3s".
juce::String minutesAndSeconds(double seconds)
{
    // Traced: 75.3 s gives 1 minute and 15.3 s left, so the text is "1m15.3s".
    const auto minutes = (int64_t) (seconds / 60.0);
    return juce::String(minutes) + "m" + juce::String(seconds - (double) minutes * 60.0, 1) + "s";
}
} // namespace

juce::File Session::renderForDrag(int trackIndex, juce::String& error)
{
    error.clear();
    // Refused while the take is still growing.
    if (takeGrows(mode))
    {
        error = "Stop first, then drag the audio out.";
        return {};
    }

    // The snapshot is taken once, so every check and the render below use the same state.
    const std::shared_ptr<const TapeState> snapshot = tape;
    juce::String name;
    MixRenderer::Scope scope = MixRenderer::Scope::mix;
    int trackId = 0;
    juce::Range<int64_t> range;
    // A valid index renders that track alone; any other index, such as -1, renders the whole mix.
    if (trackIndex >= 0 && trackIndex < (int) snapshot->tracks.size())
    {
        const auto& track = snapshot->tracks[(size_t) trackIndex];
        if (! track.hasAudio())
        {
            error = track.name + " has nothing on it.";
            return {};
        }
        // For example, a track "Bass" with take "Take 3" gives "Bass - Take 3.wav".
        name = safeFileName(track.name + (track.takeName.isNotEmpty() ? " - " + track.takeName : ""), "Track", ".wav")
               + ".wav";
        range = track.span(snapshot->rate);
        scope = MixRenderer::Scope::track;
        trackId = track.id;
    }
    else
    {
        if (! snapshot->hasAudio())
        {
            error = "The tape is empty.";
            return {};
        }
        const auto takeName = getTakeName();
        name = safeFileName(takeName, "Wendloft mix", mixEnding) + mixEnding;
        range = snapshot->span();
    }

    // The same track always renders to the same name here, unlike the selection render, which
    // picks a name that is not taken yet.
    const auto file = dragFolder().getChildFile(name);
    // The render runs on the calling thread with no progress callback, and no job thread is used.
    error = saveMix(*snapshot, scope, trackId, asFrames(range), file, dragOptions(), {});
    // On any error, an empty File is returned, and error holds the sentence.
    return error.isEmpty() ? file : juce::File();
}

juce::File Session::renderSelectionForDrag(juce::String& error)
{
    error.clear();
    if (takeGrows(mode))
    {
        error = "Stop first, then drag the audio out.";
        return {};
    }
    // Editing must be possible, there must be a selection, and there must be a take.
    if (! canEdit() || selection.isEmpty() || ! hasTake())
    {
        error = "Select a part of the take first.";
        return {};
    }

    const int trackIndex = view == View::advanced ? clampedTrack(selectedTrack) : 0;
    const int clipIndex = getCurrentClip();
    // The render is of the current clip alone, with the selection's preview copied in.
    auto copy = withOnlyClip(*tape, trackIndex, clipIndex);
    copy.preview = getSelectionPreview();
    const auto& track = copy.tracks[(size_t) trackIndex];

    const auto base = track.takeName.isNotEmpty() ? track.takeName : getTakeName();
    const auto& first = copy.tracks.front();
    // Selection frames are turned into seconds with the first take's rate in the simple view and
    // the tape's rate otherwise. A start of 96000 at 48000 gives "0m2.0s".
    const double rate = view == View::simple && first.take != nullptr ? first.take->sampleRate : copy.rate;
    const auto name = safeFileName(base + " " + minutesAndSeconds((double) selection.getStart() / rate) + " - "
                                       + minutesAndSeconds((double) selection.getEnd() / rate),
                                   "Selection", ".wav");
    // A name that does not exist yet is chosen, so each selection drag writes a new file.
    const auto file = dragFolder().getNonexistentChildFile(name, ".wav", false);
    const auto scope = view == View::advanced ? MixRenderer::Scope::track : MixRenderer::Scope::take;
    error = saveMix(copy, scope, track.id, asFrames(selection), file, dragOptions(), {});
    return error.isEmpty() ? file : juce::File();
}
} // namespace wendloft
