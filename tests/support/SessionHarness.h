#pragma once

// A Session without a window, a sound card or a desktop: fakes for everything the Session
// reaches outside the process, a clock the test moves, and a probe into its private state.
// The Session's own timer never runs; tests call update() and pump the player themselves.

#include "session/Session.h"
#include "support/SteadyTap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace wendloft
{
// Reaches into a Session's private state, for tests only.
struct SessionProbe
{
    static const std::vector<std::shared_ptr<const TapeState>>& published(const Session& s) { return s.publishedStates; }
    static size_t undoCount(const Session& s) { return s.undoList.size(); }
    static size_t redoCount(const Session& s) { return s.redoList.size(); }
    static const Session::History& oldestUndo(const Session& s) { return s.undoList.front(); }
    static void pushRedo(Session& s) { s.redoList.push_back(s.history()); }
    static void setMode(Session& s, Session::Mode mode) { s.mode = mode; }
    static void select(Session& s, int track, int clip)
    {
        s.selectedTrack = track;
        s.selectedClip = clip;
    }
    static void setSelection(Session& s, juce::Range<int64_t> range, TapeState::SelectionPreview preview = {})
    {
        s.selection = range;
        s.selectionPreview = preview;
    }
    static void setPlayMode(Session& s, Session::PlayMode mode, bool looping)
    {
        s.playMode = mode;
        s.looping = looping;
    }
    static void setRecordTrack(Session& s, int track) { s.recordTrack = track; }
    // A new tape made where the current one lies, as the allocator may place a tape made once
    // the current one is freed: the same address, but another tape.
    static void newTapeInPlace(Session& s, const TapeState& state)
    {
        const auto place = std::const_pointer_cast<TapeState>(std::shared_ptr<const TapeState>(s.tape));
        *place = state;
        s.tape = place;
        s.publish();
        s.sendChangeMessage();
    }
    static void setCursor(Session& s, int64_t frame) { s.cursor = frame; }
    static void setTapeName(Session& s, const juce::String& name) { s.tapeName = name; }
    static void setAnimatedWind(Session& s, int64_t from, int64_t target, double startMs, double durationMs)
    {
        s.mode = Session::Mode::winding;
        s.windDirection = 0;
        s.windFrom = from;
        s.windTarget = target;
        s.windToStartMs = startMs;
        s.windToMs = durationMs;
    }
    // A timer set as it stands, without the permission setTimer asks for first.
    static void placeTimer(Session& s, const Session::RecordTimer& timer) { s.timer = timer; }
    // A timer that waits (its time far ahead, so the tick never starts it).
    static void setTimerOn(Session& s, bool on)
    {
        s.timer.on = on;
        s.timer.start = juce::Time(2100, 0, 1, 0, 0, 0, 0, true);
    }
    static bool keptAwake(const Session& s) { return s.keptAwake; }
    static double alreadyRolling(const Session& s, int entry) { return s.alreadyRolling[(size_t) entry]; }
    static LoopbackRecorder& recorder(Session& s) { return *s.recorder; }
    // STOP during a recording, as the transport's STOP does.
    static void finishRecording(Session& s) { s.finishRecording(); }
    static void arm(Session& s, int track) { s.armedTrack = track; }
    static void setDividers(Session& s, std::vector<int64_t> dividers) { s.dividers = std::move(dividers); }
    static void setAlbumSongs(Session& s, std::vector<SongInfo> songs) { s.albumSongs = std::move(songs); }
    static void markTakeUnsaved(Session& s, bool unsaved) { s.takeUnsaved = unsaved; }
    static void setLastPlayingMs(Session& s, double ms) { s.lastPlayingMs = ms; }
    static const std::vector<SongMark>& songMarks(const Session& s) { return s.songMarks; }
    static int64_t cursor(const Session& s) { return s.cursor; }

    // Runs work on the Session's job thread as a background job does: the work gets the
    // cancel flag and should return soon after it is set.
    static void startJob(Session& s, std::function<void(const std::atomic<bool>& cancel)> work)
    {
        s.jobCancel = false;
        s.jobDone = false;
        s.worker = std::thread([&s, work = std::move(work)] {
            work(s.jobCancel);
            s.jobDone = true;
        });
        s.mode = Session::Mode::busy;
    }

    // Opens a tape file as LOAD > Open a tape does once it is past its questions, with the
    // reading done by `read` on the tape-opening thread.
    static void openTapeWith(Session& s, const juce::File& file, TapeOpening::Reader read)
    {
        s.startOpening(file, std::move(read));
    }
};
} // namespace wendloft

namespace wendloft::test
{
// A now-playing reader that reports what the test tells it.
class FakeNowPlaying final : public NowPlayingSource
{
public:
    void startWatching() override { watching = true; }
    void stopWatching() override { watching = false; }
    SongInfo current(bool& isPlaying) const override
    {
        isPlaying = playing;
        return song;
    }
    void preferApp(const juce::String& bundleId) override { preferred = bundleId; }

    SongInfo song;
    bool playing = false;
    bool watching = false;
    juce::String preferred;
};

// The world a test Session lives in. Each field can be changed while the Session runs.
struct SessionRig
{
    struct State
    {
        double ms = 1000.0;
        juce::Time wall { 2026, 4, 1, 12, 0, 0, 0, true }; // 1 May 2026, 12:00 local
        double idleSeconds = 0.0;
        InputAccess access = InputAccess::allowed;
        std::vector<bool> keepAwakeCalls;
        bool holdMade = true; // the answer to a take of the keep-awake hold
        std::vector<OutputDevice> outputs { { "fake.speakers", "Fake Speakers", true } };
        std::vector<OutputDevice> inputs;
        int tapsMade = 0;
    };

    std::shared_ptr<State> state = std::make_shared<State>();
    std::shared_ptr<FakeNowPlaying> nowPlaying = std::make_shared<FakeNowPlaying>();

    // A live Session's environment that opens no device and starts no timer.
    SessionEnvironment environment() const;
};

// A settings file of its own in a fresh folder (not yet made) inside the scratch home.
juce::File freshSettingsFile();

// Makes this thread JUCE's message thread and builds a Session on the rig.
std::unique_ptr<Session> makeSession(const SessionRig& rig, const juce::File& settingsFile);

// A test with a rig and a settings file of its own, removed afterwards; `session` is made by
// tests that want one from the start (`startSession`).
class SessionTest : public ::testing::Test
{
protected:
    SessionTest();
    ~SessionTest() override;
    void startSession()
    {
        session.reset();
        session = makeSession(rig, settingsFile);
    }

    SessionRig rig;
    juce::File settingsFile = freshSettingsFile();
    std::unique_ptr<Session> session;
};

// Prepares the Session's player as an output device would, and pulls blocks from it.
void preparePlayer(Session& session, double deviceRate = 48000.0, int blockFrames = 512);
void pumpPlayer(Session& session, int blocks, int blockFrames = 512);
} // namespace wendloft::test
