#pragma once

#include "capture/LoopbackRecorderCommon.h"
#include "capture/NowPlaying.h"
#include "capture/OutputDevices.h"
#include "capture/RecordSource.h"
#include "io/Exporter.h"
#include "io/TakeLoader.h"
#include "model/CleanUp.h"
#include "model/Player.h"
#include "model/Tape.h"
#include "platform/ThreadEnding.h"
#include "session/CurrentTape.h"
#include "session/GapFinder.h"
#include "session/SessionEnvironment.h"
#include "session/SettingsFile.h"
#include "session/TapeOpening.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace wendloft
{
// One reading of the levels for the VU meters: linear peaks and RMS of both channels over the
// frames since the previous reading.
struct MeterLevels
{
    float peakLeft = 0.0f;
    float peakRight = 0.0f;
    float rmsLeft = 0.0f;
    float rmsRight = 0.0f;
    int frames = 0;
};

// Where a song starts in a growing take (take frames), and the song.
using SongMark = std::pair<int64_t, SongInfo>;

// The one controller between the interface and the engine. It owns the tape document with its
// undo history, the output device and the player, the recorder, the loader, the now-playing
// reader and the settings file; every interface command is a method here and every read a
// getter. Each outcome is reported in one status line, each change by a change message.
//
// Everything runs on the message thread. The two worker threads (a background job, a tape
// being opened) hand back only through atomics that `update` polls.
//
// The methods are spread over files by concern: Session.cpp (status, publishing, undo
// snapshots, the update tick), SessionLife.cpp (making and unmaking, settings, takes folder),
// SessionTimeline.cpp (getters and conversions), SessionEditing.cpp (view, selection, clips,
// tracks, gestures and undo, take edits), SessionTransport.cpp (transport, winding, record
// timer), SessionRecording.cpp (recording, song marks, split at silence), SessionSources.cpp
// (record sources, options, standby), SessionAlbum.cpp (dividers, album songs and title) and
// SessionFiles.cpp (load, import, open, saving jobs, drag renders, loudness).
class Session : public juce::ChangeBroadcaster, private juce::Timer
{
public:
    enum class Mode : int
    {
        noTake = 0,
        stopped = 1,
        recording = 2,
        recordingPaused = 3,
        playing = 4,
        paused = 5,
        winding = 6,
        loading = 7, // a sound file is loaded or imported, or a tape file opened
        busy = 8     // a background job runs
    };
    // Whether a mode is one of recording, running or paused.
    static constexpr bool isRecordingMode(Mode mode) { return mode == Mode::recording || mode == Mode::recordingPaused; }

    enum class View : int
    {
        simple = 0,  // one take on track 1
        advanced = 1 // the multitrack with mixer
    };

    enum class PlayMode : int
    {
        normal = 0,        // from the cursor; inside a selection only the selection
        loopSelection = 1, // the selection round and round
        loop = 2,          // the current clip's kept part round and round
        returnToCursor = 3 // always from the last point the user chose
    };

    struct RecordTimer
    {
        bool on = false;
        juce::Time start;     // local wall-clock time the recording starts
        double seconds = 0.0; // 0 or less: until STOP
    };

    // Asks the user a question; runs onYes only on agreement.
    using ConfirmHook = std::function<void(const juce::String& question, std::function<void()> onYes)>;

    // One undo step.
    struct History
    {
        TapeState tape;
        int selectedTrack = 0;
        int selectedClip = 0;
        int armedTrack = 0;
        juce::Range<int64_t> selection;
        bool clipSelected = false;
        std::vector<int64_t> dividers;
        // The album's song names and title go with the dividers they belong to, so that an
        // undo never loses names that came from the player.
        std::vector<SongInfo> albumSongs;
        juce::String albumTitle;
    };

    // A background job: gets a progress callback (fraction 0..1; false = stop) and returns ""
    // or a sentence for the user.
    using Job = std::function<juce::String(const std::function<bool(double)>& progress)>;

    static constexpr int maxTracks = 16;
    static constexpr size_t maxUndoSteps = 300;
    static constexpr size_t keptPublishedTapes = 24;

    // A live Session plays, records and reads the song playing (the main window's); one that
    // is not opens no device (snapshot pictures). An empty settings file means the default.
    Session(bool live, const juce::File& settingsFile);
    Session(SessionEnvironment environment, const juce::File& settingsFile);
    ~Session() override;

    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Installed by the desk, emptied when it goes.
    ConfirmHook confirm;
    // The advanced deck's scissors key; the interface toggles it and sends a change message.
    bool scissorsArmed = false;
    // The album title the user typed; written directly by the song names panel.
    juce::String albumTitle;

    // -- Settings, status and mode ----------------------------------------------------------

    SettingsFile& getSettings() { return *settings; }
    bool isLive() const { return live; }

    void setStatus(const juce::String& text, bool isError);
    Mode getMode() const { return mode; }
    View getView() const { return view; }
    PlayMode getPlayMode() const { return playMode; }
    bool isLoopOn() const { return looping; }
    const juce::String& getStatus() const { return status; }
    bool isStatusError() const { return statusError; }
    double getProgress() const { return jobProgress.load(); }
    const juce::String& getJobKind() const { return jobKind; }

    // -- The document -------------------------------------------------------------------------

    // The current tape; valid until the next change on the message thread.
    const TapeState& getTape() const { return *tape; }
    // The current tape's generation: every change puts a new tape in place with a number of
    // its own, never given again. Late menu and dialog results compare it to tell whether the
    // tape they opened on is still the current one.
    uint64_t getTapeGeneration() const { return tape.generation(); }
    // Hands the tape to the player (after every change of tape, selection, preview, loop, mode).
    void publish();
    // Makes a copy of state the current tape; markUnsaved sets both unsaved flags.
    void setTape(const TapeState& state, bool markUnsaved);
    // state with tracks added up to 1 (simple view) or 3 (advanced view).
    TapeState withEnoughTracks(TapeState state) const;
    // The current clip looked up in a working copy of the tape (which must have a track).
    Clip& current(TapeState& state) const;
    // Keeps the player's end up to date while playing.
    void refreshPlayEnd();
    // Puts a take on a track of a working copy as its only clip.
    void putTakeOn(TapeState& state, int track, std::shared_ptr<Take> take, const juce::String& name,
                   int64_t start) const;

    History history() const;
    void pushUndo();
    bool canUndo() const { return ! undoList.empty(); }
    bool canRedo() const { return ! redoList.empty(); }
    bool isTakeDirty() const { return takeUnsaved; }
    bool isTapeDirty() const { return tapeUnsaved; }
    const juce::File& getTapeFile() const { return tapeFile; }

    // Shows a prepared tape without asking anything (playback check, snapshot pictures).
    void showDemoTape(const TapeState& state, const juce::String& name, View shownView);

    // -- Timeline and getters -----------------------------------------------------------------

    int getSelectedTrack() const { return selectedTrack; }
    int getArmedTrack() const { return armedTrack; }
    int getRecordingTrack() const { return recordTrack; }
    juce::Range<int64_t> getSelection() const { return selection; }
    bool isClipSelected() const { return clipSelected; }
    bool isScissorsArmed() const { return scissorsArmed; }
    const std::vector<int64_t>& getDividers() const { return dividers; }
    const MeterLevels& getLastLevels() const { return lastLevels; }
    float getTrackPeak(int i) const { return i >= 0 && i < maxTracks ? trackPeaks[(size_t) i] : 0.0f; }
    float getTrackMeter(int i) const { return getTrackPeak(i); }
    Player& getPlayer() { return player; }
    bool isWaitingForSound() const
    {
        return (mode == Mode::recording || mode == Mode::recordingPaused) && recorder->waitingForSound.load();
    }

    int getCurrentClip() const;
    // Clip 0 is the track's primary clip, i > 0 its extra clip i - 1; an index that names no
    // clip (a repaint after the tape changed) gives an empty clip.
    const Clip& getClip(int track, int clip) const;
    std::shared_ptr<Take> getTake() const;
    const EditState& getEdit() const;
    double getSampleRate() const;
    bool hasTake() const;
    juce::String getTakeName() const;
    bool canEdit() const;
    // Timeline frame <-> edit frame of a track's clip (-1: the current clip on the selected
    // track, else the primary clip); the frame itself for a track that does not exist.
    double toTimeline(int track, double editFrame, int clip = -1) const;
    double toEdit(int track, double timelineFrame, int clip = -1) const;
    int64_t takeStart() const;
    int64_t takeEnd() const;
    int64_t getTimelineLength() const;
    juce::Range<int64_t> selectionOnEdit() const;
    TapeState::SelectionPreview getSelectionPreview() const;
    juce::Range<int64_t> getLoopRange() const;
    int64_t getPosition() const;
    // Where PLAY stops and how far winding may go.
    int64_t audioEnd() const;
    std::vector<OutputDevice> getOutputs() const;
    void collectMeters();
    float getTapeSpeed() const;
    float getSelectionGain() const;
    MeterLevels takeLevels();

    // -- View, selection and clips --------------------------------------------------------------

    void setView(View newView);
    void selectTrack(int track);
    void selectClip(int track, int clip, bool clipItself);
    void setSelection(juce::Range<int64_t> range);
    void setSelectionPreview(TapeState::SelectionPreview preview);
    void setPlayMode(PlayMode newMode);
    void deleteTimelineSelection();
    void deleteClip(int track, int clip);
    void cutSelection();
    bool splitClip(int track, int clip, int64_t timelineFrame);
    void splitAtPlayhead();
    bool moveClip(int fromTrack, int toTrack, int64_t offset, int clip);
    void slideTrack(int track, int64_t offset, int clip);
    void setClipPlayback(const ClipPlayback& playback);
    void setClipChannels(ClipChannels channels);
    void clearAlbum();
    void leaveWinding();

    // -- Tracks ------------------------------------------------------------------------------------

    void addTrack();
    void removeTrack(int track);
    void renameTrack(int track, const juce::String& name);
    void moveTrack(int from, int to);
    void armTrack(int track);
    void setTrackMix(int track, const TrackMix& mix);
    void setMaster(const MasterMix& master);

    // -- Edit gestures, undo and take edits ----------------------------------------------------

    void beginEditGesture();
    void endEditGesture();
    void setEdit(const EditState& edit);
    void applyEdit(const EditState& edit);
    void undo();
    void redo();
    void keepSelection();
    void reverseSelection();
    void changeSelectionGain(float db);
    void normalize();
    void normalizeLoudness(float targetLufs);
    void measureLoudnessNow();
    void selectAll();

    // -- Transport ---------------------------------------------------------------------------------

    void play();
    void pause();
    void stop();
    void togglePlay();
    void goToStart();
    void goToEnd();
    void windTo(int64_t frame);
    void startWinding(int direction);
    void stopWinding();
    void seekBySeconds(double seconds);
    void setPosition(int64_t frame);
    void setLoop(bool on);

    // -- Record timer ------------------------------------------------------------------------------

    void setTimer(const RecordTimer& newTimer);
    juce::String describeTimer() const;
    const RecordTimer& getTimer() const { return timer; }
    bool isTimerRecording() const { return timerRecording; }
    // The system did not make the hold that keeps the computer awake when it was last asked
    // (refused, or could not be asked): until a later hold is made, the user has to keep the
    // computer from sleeping.
    bool couldNotKeepAwake() const { return awake == Awake::refused; }

    // -- Recording, sources and options -----------------------------------------------------------

    void record();
    void recordNow();
    void startRecording();
    void markSongNow();

    const RecordSource& getSource() const { return view == View::advanced ? advancedSource : simpleSource; }
    const RecordSource& getSimpleSource() const { return simpleSource; }
    const RecordSource& getAdvancedSource() const { return advancedSource; }
    void setSource(const RecordSource& source);
    juce::String getSourceName() const;
    OutputVolume getSourceVolume() const;

    bool getAutoRecord() const { return autoRecord.on; }
    bool getNameSongs() const { return nameSongs; }
    bool getSplitAtSilence() const { return splitAtSilence; }
    bool getRestoreFullLevel() const { return recorder->restoreFullLevel.load(); }
    double getStopAfterSilence() const { return autoRecord.stopAfterSilence; }
    double getAlreadyRolling() const { return alreadyRolling[getSource().kind == RecordSource::audioInput ? 1 : 0]; }
    void setAutoRecord(bool on);
    void setNameSongs(bool on);
    void setSplitAtSilence(bool on);
    void setStopAfterSilence(double seconds);
    void setAlreadyRolling(double seconds);
    void setRestoreFullLevel(bool on);

    // -- Album dividers and songs ------------------------------------------------------------------

    std::vector<SongInfo> getAlbumSongs() const;
    juce::String getAlbumSongName(int i) const;
    juce::String getAlbumTitle() const;
    juce::Range<int64_t> albumSpan() const;
    std::vector<juce::Range<int64_t>> getAlbumTracks() const;
    std::vector<int> getAlbumTrackSongs() const;
    int detectDividers(float thresholdDb, double minGapSeconds, double minSongSeconds);
    void addDivider(int64_t timelineFrame);
    void moveDivider(int index, int64_t timelineFrame);
    void removeDivider(int index);
    void clearDividers();
    void setAlbumSong(int index, const SongInfo& song);
    void applySongMarks(const std::vector<SongMark>& marks);
    void saveAlbum(const juce::File& folder, const juce::String& albumName, const SaveOptions& options);

    // -- Files -------------------------------------------------------------------------------------

    void loadFile(const juce::File& file);
    void addFileAsTrack(const juce::File& file);
    void importFiles(const std::vector<juce::File>& files, int track, double seconds);
    void openTape(const juce::File& file);
    void scrapTrack(int index);
    void scrapTape();

    void saveTo(const juce::File& file, const SaveOptions& options, bool stems);
    void saveTape(const juce::File& file);
    void cleanUp(CleanUpSettings cleanSettings);
    void cancelSave();
    SongTags tagsForAlbumTrack(int index, const juce::String& fallbackAlbum) const;

    juce::File renderForDrag(int track, juce::String& error);
    juce::File renderSelectionForDrag(juce::String& error);

    // -- Remembered choices and folders -----------------------------------------------------------

    SaveOptions getLastSaveOptions() const;
    bool getLastStems() const;
    juce::File getSaveFolder() const;
    juce::File getAlbumFolder() const;
    juce::File getTakesFolder() const;
    // The takes folder's "Take *.wav" files, newest modification time first, as many as the
    // LOAD menu lists (the 30 newest).
    juce::Array<juce::File> getEarlierTakes() const;
    juce::String makeTakeName() const;
    // Deletes the takes Wendloft recorded past the 29 newest by the time in their names.
    void pruneTakes();

    // -- The heartbeat -------------------------------------------------------------------------------

    // One tick: record timer, keep-awake, standby, then what the mode needs. The timer calls it
    // 30 times a second; tests call it directly.
    void update();

private:
    friend struct SessionProbe; // tests look at the private state through it

    void timerCallback() override;

    void setMode(Mode newMode);
    void resetSelection();

    // Construction and settings (SessionLife.cpp).
    void readSettings();
    void readSourceSettings();
    RecordSource readSource(bool advanced) const;
    void openOutput();
    void shutDown();

    // The update tick's parts, each with the concern it serves.
    void switchKeepAwake();
    void takeKeepAwakeAnswer();
    void tellKeepAwake();
    juce::String keepAwakeSentence() const;
    void updateRecording();
    void updatePlaying();
    void updateWinding();
    void updateLoading();

    // Recording, sources, standby, song marks (SessionRecording.cpp, SessionSources.cpp).
    void finishRecording();
    void writeSourceSettings() const;
    bool ensureInputPermission(std::function<void()> retry);
    void refreshStandby();
    void songsFromMarks(int track, int64_t length);
    bool standbyCapturing() const;
    bool adoptStandby(const RecordSource& source, const juce::File& takeFile, double& kept);
    juce::String recordingStatus(const RecordSource& source, bool playAlong, double kept) const;
    void restoreAfterNothingRecorded(const juce::String& failure);
    juce::String recordedText(const EditState& edit, double takeRate) const;
    void moveCursorAfterRecording(const EditState& edit);
    void growRecordingClip(int64_t length);
    void addSongMark(int64_t length);
    void pruneTakesBeside(const juce::String& newTakeName);
    void startSilenceSplit(const juce::String& statusBefore, const juce::String& statusAfter, bool isError);
    void finishSilenceSplit();
    void applyGaps(const std::vector<int64_t>& gaps, int track);
    int64_t albumRoomFrames() const;

    // Record timer (SessionTransport.cpp).
    void runTimer();

    // Editing (SessionEditing.cpp).
    int editTrack() const; // the track edits act on: the selected one in the advanced view, else 0
    bool selectionReadyFor(const char* what); // an edit of the selection may go ahead; else asks for one
    void refuseWhileBusy();
    void restoreHistory(const History& h);
    void forgetAlbumIfAnotherTake(const std::shared_ptr<Take>& oldTake);

    // Loading, jobs and loudness (SessionFiles.cpp).
    void beginLoad(const juce::File& file, bool asNewTrack);
    bool takeOpenedLoad();
    void placeLoad();
    void loadDidNotOpen();
    void abandonOpeningLoad();
    void finishLoading();
    void nextImport();
    void finishImport();
    void startSaving(Job job, const juce::File& file, const juce::String& kind, const juce::String& statusText);
    // Runs the job on the job thread; false when no thread could be had.
    bool startJobThread(Job job);
    void finishSaving();
    void startLoudness(float target, bool apply);
    void finishLoudness();
    void finishCleanUp();
    // Reads the tape file on its own thread (mode loading); STOP tells the reading to stop.
    // Without a thread for the reading it says so and leaves everything as it was.
    void startOpening(const juce::File& file, TapeOpening::Reader read);
    void showOpeningProgress();
    void finishOpening();
    void adoptOpenedTape(TapeState opened);
    // Asks the confirm hook; on yes the command runs once without asking about unsaved work.
    void askFirst(const juce::String& question, std::function<void()> command);
    bool simpleTakeAtRisk() const;
    // Stops playing and winding and forgets the album before the tape is replaced or emptied.
    void stopForTapeChange();

    // Timeline helpers (SessionTimeline.cpp).
    float trackFactorOf(int track) const;
    double clipRatio(int track, int clip) const;
    int64_t reverbTailOfFirstTrack() const;
    int clampedTrack(int track) const;

    // -- Members, in the order they are made ------------------------------------------------------

    const bool live;
    SessionEnvironment env;
    std::unique_ptr<SettingsFile> settings;
    juce::AudioDeviceManager deviceManager;
    juce::AudioSourcePlayer sourcePlayer;
    Player player;
    // Both are ended by the destructor's own stop and cancel: a thread still running after
    // that is left to end by itself.
    platform::OwnedThread<LoopbackRecorder> recorder { 0 };
    platform::OwnedThread<TakeLoader> loader { 0 };
    bool playerAttached = false;

    View view = View::simple;
    Mode mode = Mode::noTake;
    CurrentTape tape;
    std::vector<std::shared_ptr<const TapeState>> publishedStates;
    std::vector<History> undoList;
    std::vector<History> redoList;
    std::optional<History> gesture;
    int selectedTrack = 0;
    int selectedClip = 0;
    int armedTrack = 0;
    juce::Range<int64_t> selection;
    std::vector<int64_t> dividers;
    int64_t cursor = 0;
    bool looping = false;
    PlayMode playMode = PlayMode::normal;
    int64_t returnPoint = 0;
    TapeState::SelectionPreview selectionPreview;
    bool clipSelected = false;
    int64_t windTarget = 0, windFrom = 0;
    double windToStartMs = 0.0, windToMs = 0.0;
    int windDirection = 0;
    double windStartMs = 0.0, windLastMs = 0.0;
    double windPosition = 0.0, windPressPosition = 0.0;
    bool resumePlayAfterWind = false;
    int recordTrack = 0;
    TapeState tapeBeforeRecording;
    size_t undoCountAtRecord = 0;
    int64_t recordStart = 0;
    juce::String recordTakeName;
    // The album as it was when the recording started: brought back with the tape when
    // nothing was recorded.
    std::vector<int64_t> dividersBeforeRecording;
    std::vector<SongInfo> albumSongsBeforeRecording;
    juce::String albumTitleBeforeRecording;
    // Split at silence after a recording: the search runs off the message thread and the
    // status it adds to is kept here until it ends.
    GapFinder silenceSplit;
    int silenceSplitTrack = 0;
    juce::String silenceSplitBefore, silenceSplitAfter;
    bool silenceSplitError = false;
    int loadTrack = 0;
    juce::File loadingFile;
    // The loader is still opening loadingFile: nothing of the load is on the tape yet, and
    // the mode it left (playback goes on meanwhile) comes back when the file cannot be read.
    bool loadOpening = false;
    bool loadAsNewTrack = false;
    Mode modeBeforeLoad = Mode::noTake;
    bool importing = false;
    int importTrack = 0;
    double importStart = 0.0;
    size_t importNext = 0;
    std::vector<juce::File> importQueue;
    std::vector<std::pair<juce::File, std::shared_ptr<Take>>> importedTakes;
    juce::StringArray importFailures;
    std::unique_ptr<TapeOpening> tapeOpening; // the tape file being read, while `opening`
    juce::File openingFile;
    bool opening = false;
    std::array<float, (size_t) maxTracks> trackPeaks {};
    MeterLevels lastLevels;
    juce::String status;
    bool statusError = false;
    bool takeUnsaved = false;
    bool tapeUnsaved = false;
    juce::File tapeFile;
    juce::String tapeName;
    RecordSource simpleSource, advancedSource;
    AutoRecord autoRecord;
    std::array<bool, 2> autoPerView { false, false };
    std::shared_ptr<NowPlayingSource> nowPlaying;
    bool nameSongs = true;
    std::vector<SongMark> songMarks;
    std::vector<SongInfo> albumSongs;
    bool splitAtSilence = false;
    std::array<double, 2> alreadyRolling { 30.0, 0.0 };
    int permissionRequest = 0;
    bool askingPermission = false;
    RecordSource standbySource;
    double lastPlayingMs = 0.0, lastStandbyCheckMs = 0.0, standbyRetryMs = 0.0;
    RecordTimer timer;
    bool timerRecording = false, timerStarting = false;
    double timerRecordStartMs = 0.0, timerRecordSeconds = 0.0;
    bool keptAwake = false;
    // What the system answered when the keep-awake hold was last asked for. The answer comes
    // back from the thread that asks through a slot of that asking's own (null once taken).
    enum class Awake
    {
        unknown,
        held,
        refused
    };
    Awake awake = Awake::unknown;
    // Unknown until the answer comes.
    std::shared_ptr<std::atomic<Awake>> awakeAnswer;
    // The timer's status as setTimer gave it before the answer came: the answer completes it
    // while it is still shown.
    juce::String timerStatusBeforeAnswer;
    std::thread worker;
    std::atomic<double> jobProgress { 0.0 };
    std::atomic<bool> jobCancel { false }, jobDone { false };
    juce::String jobResult, jobKind;
    juce::File jobFile;
    std::shared_ptr<const TapeState> jobTape; // the tape as the running job saves it
    std::atomic<bool> jobStopped { false };   // the job was told to stop by its progress callback
    bool unsavedConfirmed = false;            // the user agreed to let unsaved work go
    float loudTarget = -14.0f;
    bool loudApply = false;
    int loudTrackId = 0, loudClipIndex = 0;
    double loudLufs = -1e9;
    float loudPeak = 0.0f;
    bool loudCancelled = false;
    std::shared_ptr<Take> cleanedTake;
    CleanUpReport cleanReport;
    int cleanTrackId = 0, cleanClipIndex = 0;
    std::shared_ptr<Take> cleanSourceTake;

    JUCE_DECLARE_WEAK_REFERENCEABLE(Session)
};
} // namespace wendloft
