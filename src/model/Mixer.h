#pragma once

#include "model/Compressor.h"
#include "model/Eq.h"
#include "model/Reverb.h"
#include "model/Tape.h"
#include "model/TapeCharacter.h"
#include "platform/PitchStretcher.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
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
// what plays rather than what could: the large resampler input is one shared scratch, each
// clip voice keeps only the few frames its resampler carries from block to block, and the
// pitch shifters (several MiB each) come from a small pool that voices and strips borrow
// from only while they sound with a kept-tempo pitch.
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
    static constexpr int stretcherSlots = 16;    // pitch shifters sounding at once
    static constexpr int carryFrames = 64;       // resampler input a voice keeps between blocks
    static constexpr double largestRatio = 384.0;

    MixRenderer();
    ~MixRenderer();
    MixRenderer(const MixRenderer&) = delete;
    MixRenderer& operator=(const MixRenderer&) = delete;

    // Sizes everything for this rate and block size, then resets. Allocates.
    void prepare(double sampleRate, int maxBlock);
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
        int stretcher = -1; // pool slot while the track's pitch is shifted
        int64_t nextFrame = -1;
        float pitch = 0.0f;
        float lastGainLeft = 1.0f;
        float lastGainRight = 1.0f;
    };

    struct Voice
    {
        int stretcher = -1; // pool slot while the clip group's pitch is shifted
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
        std::array<float, carryFrames> carryLeft {};
        std::array<float, carryFrames> carryRight {};
        juce::WindowedSincInterpolator interpLeft;
        juce::WindowedSincInterpolator interpRight;
    };

    // Scopes, strips and the master chain.
    Strip& stripFor(int trackId);
    void prepareStrip(Strip& strip);
    void renderBlock(const TapeState& tape, Scope scope, int trackId, int64_t start, int frames, float* left, float* right);
    void renderTakeScope(const TapeState& tape, int64_t start, int frames, float* left, float* right);
    void renderMixScope(const TapeState& tape, int64_t start, int frames, float* left, float* right);
    void renderMaster(const TapeState& tape, int frames, float* left, float* right);
    void renderStrip(const TapeState& tape, const Track& track, Strip& strip, bool audible, int64_t start, int frames,
                     float* left, float* right);
    void applyPreview(const TapeState& tape, const Track& track, int64_t start, int frames, float* left, float* right);

    // Clip voices: groups, resampling and pitch.
    void renderPitched(const TapeState& tape, const Track& track, Strip& strip, int64_t start, int frames, float* left,
                       float* right, bool takeScope);
    void renderTrackInput(const TapeState& tape, const Track& track, int64_t start, int frames, float* left, float* right,
                          bool takeScope);
    void renderTrackRaw(const TapeState& tape, const Track& track, int64_t start, int frames, float* left, float* right);
    void renderClipPitched(const Clip& clip, float trackFactor, Voice& voice, int64_t start, int frames, float* left,
                           float* right, const Track* track, int clipIndex);
    void renderRaw(const Clip& clip, float trackFactor, Voice& voice, int64_t start, int frames, float* left, float* right,
                   const Track* track, int clipIndex);
    void renderClips(const Clip& clip, const Track* track, int clipIndex, int64_t editStart, int frames, float* left,
                     float* right);
    void refillBuffered(const Clip& clip, const Track* track, int clipIndex, Voice& voice);
    void resynchronise(Voice& voice, int64_t target);

    // The pitch shifter pool.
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
    std::vector<platform::PitchStretcher> stretchers;
    std::vector<int> freeStretchers; // a stack of free pool slots, sized in prepare
    std::vector<float> trackLeft, trackRight;
    std::vector<float> groupLeft, groupRight;
    std::vector<float> clipLeft, clipRight;
    std::vector<float> stripInLeft, stripInRight;   // the strip stretcher's input
    std::vector<float> voiceInLeft, voiceInRight;   // a voice stretcher's input
    std::vector<float> voiceOutLeft, voiceOutRight; // a voice stretcher's discarded pre-roll
    std::vector<float> inputLeft, inputRight;       // the resampler input of the voice rendering now
    Eq masterEq;
    TapeCharacter masterTape;
    float masterGain = 1.0f;
    std::array<std::atomic<float>, meteredTracks> trackPeaks {};
    std::array<std::atomic<float>, meteredTracks> trackReductions {};
};
} // namespace wendloft
