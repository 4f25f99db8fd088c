#pragma once

#include "model/Compressor.h"
#include "model/Eq.h"
#include "model/PolyphaseResampler.h"
#include "model/RenderWorkers.h"
#include "model/Reverb.h"
#include "model/Tape.h"
#include "model/TapeCharacter.h"
#include "platform/PitchStretcher.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <memory>
#include <vector>

namespace wendloft
{
// Turns a tape into a stereo pair of float buffers at one render rate, block by block: the
// only place where tracks, clips, track effects and the master bus become sound.
//
// Scopes: `take` plays the first track's primary clip alone on its own timeline with the
// track's speed, pitch and reverb and the selection preview (the simple deck's sound);
// `mix` plays every track through its strip with mute and solo, then the master chain;
// `track` plays one track by id through its strip, without the master (stems).
//
// Each owner has its own instance and uses it from one thread. Everything is sized in
// `prepare`; after it, `render` and `reset` never allocate, lock or free. Memory follows
// what plays rather than what could: the large resampler input is one shared scratch (one
// per rendering thread with workers), each clip voice keeps only the few frames its
// resampler carries from block to block, and the pitch shifters (several MiB each) are made
// for the tape: its owner gives the renderer one for every clip group and strip that the
// tape shifts with a kept tempo (`fitShifters`, or shifters made ahead and handed over with
// `adoptShifter`), and voices and strips borrow them only while they sound. A tape without
// pitch holds no shifter.
//
// In the mix scope the tracks can render side by side on a RenderWorkers pool
// (`setWorkers`): each track renders through its own strip and voices with the scratch of the
// lane it runs on, into its own buffers, and the tracks are summed in track order afterwards,
// so the mix is bit-identical to rendering them one after the other.
class MixRenderer
{
public:
    enum class Scope : int
    {
        take = 0,
        mix = 1,
        track = 2,
    };

    static constexpr int stripCount = 32;
    static constexpr int voiceCount = 256;
    static constexpr int meteredTracks = 16;
    static constexpr int pieceFrames = 1024;     // every render works in pieces this long
    static constexpr int shifterCapacity = voiceCount + stripCount; // every voice and strip shifting at once
    static constexpr int carryFrames = 64;       // resampler input a voice keeps between blocks
    static constexpr double largestRatio = 384.0;
    static constexpr int tailFrames = PolyphaseResampler::historyFrames + carryFrames;
    // A track's shifter is fed in steps this long, counted from where its stream starts, and
    // runs ahead of the block by a lead that differs from strip to strip.
    static constexpr int shifterStep = 512;
    static constexpr int leadSpacing = 160;
    static constexpr int leadCount = 16;

    MixRenderer();
    ~MixRenderer();
    MixRenderer(const MixRenderer&) = delete;
    MixRenderer& operator=(const MixRenderer&) = delete;

    // Sizes everything for this rate and block size, then resets. Allocates.
    void prepare(double sampleRate, int maxBlock);
    // Renders the mix scope's tracks in parallel on these workers from the next prepare on
    // (null: on the calling thread alone). The workers must outlive the renderer.
    void setWorkers(RenderWorkers* pool) { workers = pool; }
    // Drops all continuity (after a jump or a restart): voices and stretchers start again,
    // every occupied strip is prepared afresh, the master chain is cleared.
    void reset();
    // Renders `frames` frames (at most maxBlock) from `start` into left and right. Frames are
    // tape frames at the render rate; in the take scope they count from edit frame 0 of the
    // first track's primary clip. trackId is used by the track scope only.
    void render(const TapeState& tape, Scope scope, int trackId, int64_t start, int frames, float* left, float* right);

    // The highest absolute sample of a track (index 0..15) since it was last taken.
    float takeTrackPeak(int trackIndex);
    // The compressor gain reduction of a track (index 0..15) in the last mix block.
    float getTrackReduction(int trackIndex) const;

    double getSampleRate() const { return sampleRate; }
    int getMaxBlock() const { return maxBlock; }
    // Frames of delay of every kept-tempo pitch shift, compensated inside the renderer; it
    // sets how long a pre-roll after a jump or pitch change is.
    int getStretchLatency() const { return stretchLatency; }
    // Frames the master tape character delays the mix by, at the prepared rate: a mix export
    // renders and drops this many frames first so its file starts on time.
    int getMasterDelay() const { return masterTape.getCentreDelay(); }

    // Pitch shifters ------------------------------------------------------------------

    // How many shifters the tape needs in this scope: one for every clip group that keeps
    // its tempo with a pitch and one for every such track (the track scope counts the track
    // with trackId only; the take scope the first track's primary clip and its strip).
    static int shiftersNeeded(const TapeState& tape, Scope scope, int trackId);
    // A shifter configured for the render rate, for adoptShifter later. Allocates.
    static std::unique_ptr<platform::PitchStretcher> makeShifter(double renderRate);
    // Makes and drops shifters until the renderer holds what the tape needs in this scope.
    // Allocates and frees: for owners that render on their own thread, after prepare.
    void fitShifters(const TapeState& tape, Scope scope, int trackId);
    // Takes a shifter made by makeShifter for this rate; leaves it with the caller (and
    // returns false) when it was made for another rate or the renderer is full. Never
    // allocates or frees.
    bool adoptShifter(std::unique_ptr<platform::PitchStretcher>& shifter);
    // Gives up one shifter that no voice or strip holds; none when all are held. Never
    // allocates or frees: the caller frees it elsewhere.
    std::unique_ptr<platform::PitchStretcher> surrenderShifter();
    // Voices and strips that this tape does not shift in this scope give their shifters
    // back, so the ones it does shift always find one. Run before the first block of a new
    // tape or scope; never allocates.
    void releaseIdleShifters(const TapeState& tape, Scope scope, int trackId);
    int getShifterCount() const { return shifterCount; }

    // Public because the player copies its gain reduction after every render.
    Compressor masterComp;

private:
    struct Strip
    {
        int trackId = 0; // 0: free
        bool used = false;
        Eq eq;
        Compressor comp;
        Reverb reverb;
        int stretcher = -1; // place of the shifter it holds while the track's pitch is shifted
        int64_t nextFrame = -1;
        int64_t fedFrame = 0; // output frame up to which the shifter has been fed (made ahead)
        int lead = 0;         // output frames the shifter runs ahead of the block
        float pitch = 0.0f;
        float lastGainLeft = 1.0f;
        float lastGainRight = 1.0f;
    };

    struct Voice
    {
        int stretcher = -1; // place of the shifter it holds while the group's pitch is shifted
        int64_t nextFrame = -1;
        float pitch = 0.0f;
        ClipChannels channels;
        uint64_t key = 0;
        const Take* sourceTake = nullptr;
        int64_t sourceOffset = 0;
        double sourceRatio = 0.0;
        bool primed = false;
        int64_t nextOutputFrame = 0;
        int64_t readFrame = 0;
        int buffered = 0;
        // The input the resampler has done with (its history) followed by the `buffered`
        // frames it has not reached yet.
        std::array<float, tailFrames> tailLeft {};
        std::array<float, tailFrames> tailRight {};
        PolyphaseResampler resampler;
    };

    // Scratch of one rendering thread: everything a track's render writes and reads back
    // within the same block.
    struct Workspace
    {
        std::vector<float> groupLeft, groupRight;
        std::vector<float> clipLeft, clipRight;
        std::vector<float> stripInLeft, stripInRight;   // the strip stretcher's input
        std::vector<float> voiceInLeft, voiceInRight;   // a voice stretcher's input
        std::vector<float> voiceOutLeft, voiceOutRight; // a voice stretcher's discarded pre-roll
        // The resampler input of the voice rendering now: its history, `inputCapacity` frames
        // and the resampler's padding.
        std::vector<float> inputLeft, inputRight;
        // The widened kernels of the voices resampling above a ratio of 1 on this thread.
        StretchedRows stretchedRows;
    };

    // One track of a mix block: rendered by any lane into its own buffers.
    struct TrackJob
    {
        const Track* track = nullptr;
        Strip* strip = nullptr;
        int index = 0; // the track's place in the tape
        bool audible = false;
        std::vector<float> left, right;
    };

    // Scopes, strips and the master chain.
    Strip& stripFor(int trackId);
    void prepareStrip(Strip& strip);
    void renderBlock(const TapeState& tape, Scope scope, int trackId, int64_t start, int frames, float* left, float* right);
    void renderTakeScope(const TapeState& tape, int64_t start, int frames, float* left, float* right);
    void renderMixScope(const TapeState& tape, int64_t start, int frames, float* left, float* right);
    int gatherTrackJobs(const TapeState& tape, size_t& next);
    void renderTrackJobs(int jobs);
    static void renderTrackJob(void* renderer, int job, int lane);
    void renderMaster(const TapeState& tape, int frames, float* left, float* right);
    void renderStrip(const TapeState& tape, const Track& track, Strip& strip, bool audible, int64_t start, int frames,
                     float* left, float* right, Workspace& work);
    void applyPreview(const TapeState& tape, const Track& track, int64_t start, int frames, float* left, float* right);

    // Clip voices: groups, resampling and pitch.
    void renderPitched(const TapeState& tape, const Track& track, Strip& strip, int64_t start, int frames, float* left,
                       float* right, bool takeScope, Workspace& work);
    void startStripStream(const TapeState& tape, const Track& track, Strip& strip, float pitch, int64_t start,
                          bool takeScope, Workspace& work);
    void feedStripShifter(const TapeState& tape, const Track& track, Strip& strip, int64_t through, bool takeScope,
                          Workspace& work);
    void renderTrackInput(const TapeState& tape, const Track& track, int64_t start, int frames, float* left, float* right,
                          bool takeScope, Workspace& work);
    void renderTrackRaw(const TapeState& tape, const Track& track, int64_t start, int frames, float* left, float* right,
                        Workspace& work);
    void renderClipPitched(const Clip& clip, float trackFactor, Voice& voice, int64_t start, int frames, float* left,
                           float* right, const Track* track, int clipIndex, Workspace& work);
    void renderRaw(const Clip& clip, float trackFactor, Voice& voice, int64_t start, int frames, float* left, float* right,
                   const Track* track, int clipIndex, Workspace& work);
    void renderClips(const Clip& clip, const Track* track, int clipIndex, int64_t editStart, int frames, float* left,
                     float* right, Workspace& work);
    void refillBuffered(const Clip& clip, const Track* track, int clipIndex, Voice& voice, Workspace& work);
    void resynchronise(Voice& voice, int64_t target, double ratio, Workspace& work);
    void keepTail(Voice& voice, int consumed, const Workspace& work);

    // Which voices and strips shift pitch when a scope renders a tape.
    struct ShifterUses
    {
        std::bitset<voiceCount> voices;           // by voice number
        std::array<int, stripCount> trackIds {};  // tracks whose strip shifts the track's pitch
        int tracks = 0;

        int count() const { return static_cast<int>(voices.count()) + tracks; }
        bool hasTrack(int trackId) const;
    };
    static ShifterUses shifterUsesOf(const TapeState& tape, Scope scope, int trackId);
    static void addTrackUses(ShifterUses& uses, const TapeState& tape, const Track& track);

    // The pitch shifters the renderer holds, lent to voices and strips. Taking and giving
    // back are safe from tracks rendering side by side.
    int acquireStretcher();
    void releaseStretcher(int& slot);
    void stopVoice(Voice& voice);
    void stopStrip(Strip& strip);

    double sampleRate = 48000.0;
    int maxBlock = 0;
    int inputCapacity = 0;
    int stretchLatency = 0;
    std::array<Strip, stripCount> strips;
    std::vector<Voice> voices;
    std::array<std::unique_ptr<platform::PitchStretcher>, shifterCapacity> stretchers; // null: no shifter there
    // True while a voice or strip holds the shifter at that place. Taken with an acquiring
    // exchange and given back with a releasing store, so the shifter's state passes safely
    // from the track that used it last to the one that takes it on another thread.
    std::array<std::atomic<bool>, shifterCapacity> stretcherHeld {};
    int shifterCount = 0;
    std::shared_ptr<const PolyphaseFilter> slowingFilter;
    RenderWorkers* workers = nullptr;
    std::vector<Workspace> workspaces; // one per lane of the workers; one without them
    std::array<TrackJob, stripCount> trackJobs;
    // What every track job of the block being rendered shares; set before the jobs run.
    const TapeState* jobTape = nullptr;
    int64_t jobStart = 0;
    int jobFrames = 0;
    Eq masterEq;
    TapeCharacter masterTape;
    float masterGain = 1.0f;
    std::array<std::atomic<float>, meteredTracks> trackPeaks {};
    std::array<std::atomic<float>, meteredTracks> trackReductions {};
};
} // namespace wendloft
