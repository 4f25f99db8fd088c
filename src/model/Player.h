#pragma once

#include "model/Mixer.h"
#include "model/RenderWorkers.h"
#include "model/StreamResampler.h"
#include "model/Tape.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace wendloft
{
// Plays published tape snapshots to the output device: transport (play, stop, jump, end,
// loop), a 4 ms declick on every start, stop and jump, conversion from the tape's render
// rate to the device rate, and level meters the interface polls.
//
// The message thread (the Session) gives commands through atomics and hands over new tapes
// and renderers under a spin lock; the audio thread tries that lock once per block and never
// waits. Everything the audio thread lets go of (replaced tapes, the replaced renderer,
// pitch shifters the tape no longer needs) is parked in slots that the message thread
// empties, so the audio thread never allocates, frees, locks or waits.
//
// Pitch shifters follow the tape: setTape makes the ones a new tape needs beyond what the
// renderer holds and hands them over with the tape, so the audio thread has them before it
// renders that tape; the shifters it holds beyond the tape's need go back as spares, which
// the message thread frees.
//
// The tracks of a mix render side by side on a few helper threads of the player's own
// (started with it), so a tape of many pitched tracks fits the callback; the sound is the
// same bits as rendered on the audio thread alone.
class Player : public juce::AudioSource
{
public:
    static constexpr int chunkFrames = 2048;     // most frames rendered at once at the render rate
    static constexpr int64_t shortestLoop = 385; // frames; a loop of 384 frames or fewer stays off
    static constexpr int loopFadeFrames = 96;
    static constexpr double declickSeconds = 0.004;
    static constexpr int meteredTracks = 16;
    static constexpr int retiredTapeSlots = 8;

    // `renderHelpers` threads help the audio thread render a mix (none: it renders alone).
    explicit Player(int renderHelpers = RenderWorkers::helpersForThisMachine());
    ~Player() override;

    // Message thread ------------------------------------------------------------------

    // Hands a new tape, and the scope to render it in, to the audio thread. Makes a new
    // renderer when the render rate changes and the pitch shifters the tape needs; frees
    // what the audio thread retired earlier.
    void setTape(std::shared_ptr<const TapeState> tape, MixRenderer::Scope scope);
    // Frees what the audio thread has retired since: replaced tapes, a replaced renderer,
    // pitch shifters beyond what the tape needs. The Session calls it on every tick.
    void freeRetired();
    // The pitch shifters the player holds for its tape: in the renderer and spare.
    int getShifterCount() const;
    // Plays from start until end; while playing, a declicked jump there.
    void play(int64_t start, int64_t end);
    // Fades out over 4 ms; the position stays where the fade ended.
    void stop();
    // The frame where play stops (the one that arrives with a waiting jump, if any).
    void setEnd(int64_t end);
    // Moves the playhead: declicked while playing, at once while stopped.
    void jumpTo(int64_t frame);
    // Loops over range while on and longer than 384 frames.
    void setLoop(bool on, juce::Range<int64_t> range);
    // The peak of track index 0..15 since it was last taken; 0 for other indices.
    float takeTrackPeak(int trackIndex);
    // The compressor gain reduction of track index 0..15 in dB; 0 for other indices.
    float getTrackReduction(int trackIndex) const;
    // The master compressor's gain reduction in dB from the last rendered block.
    float getMasterReduction() const { return masterReduction.load(); }
    // The frame where play stops now (a newer end may still travel with a waiting jump).
    int64_t getEnd() const { return end.load(); }
    // The frame a jump waits to land on, or -1 when none waits.
    int64_t getPendingJump() const { return pendingJump.load(); }

    // Audio thread ---------------------------------------------------------------------

    void prepareToPlay(int samplesPerBlock, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock(const juce::AudioSourceChannelInfo& info) override;
    // Renders at the render rate from the position: called directly at equal rates, else by
    // the resampler through the timeline.
    void renderAtTapeRate(const juce::AudioSourceChannelInfo& info);
    // Adds one block of output to the overall meters.
    void meter(const juce::AudioSourceChannelInfo& info);

    // Read by the Session directly -----------------------------------------------------

    std::atomic<bool> playing { false };
    std::atomic<bool> reachedEnd { false };    // set when play stopped at the end; exchanged back by the reader
    std::atomic<int64_t> position { 0 };       // next frame to render, at the render rate
    std::atomic<float> peakLeft { 0.0f }, peakRight { 0.0f };
    std::atomic<float> sumSquaresLeft { 0.0f }, sumSquaresRight { 0.0f };
    std::atomic<int> meterFrames { 0 };
    std::atomic<float> masterReduction { 0.0f };

private:
    // The source the resampler pulls from: renders at the render rate.
    class TimelineSource : public juce::AudioSource
    {
    public:
        explicit TimelineSource(Player& owner) : player(owner) {}
        void prepareToPlay(int, double) override {}
        void releaseResources() override {}
        void getNextAudioBlock(const juce::AudioSourceChannelInfo& info) override { player.renderAtTapeRate(info); }

    private:
        Player& player;
    };

    static double renderRateOf(const TapeState* tape, MixRenderer::Scope scope);
    void takeHandOver();
    void balanceShifters(bool tapeOrScopeChanged);
    bool startOrStayQuiet();
    void followRenderRate();
    void renderBlock(const juce::AudioSourceChannelInfo& info);
    void declick(const juce::AudioSourceChannelInfo& info, float target);
    void settleJump(int64_t jump);
    void landPendingEnd();
    void waitOutLanding() const;
    void fadeLoopEdges(int64_t from, int frames, int64_t firstLooped, int64_t pastLoop);
    void copyChunk(const juce::AudioSourceChannelInfo& info, int offset, int frames);
    void meterTracks();
    void storePosition(int64_t from, int64_t to);

    RenderWorkers workers; // before the renderers, which use it, so it outlives them
    mutable juce::SpinLock handoverLock;
    std::shared_ptr<const TapeState> pendingTape;
    std::array<std::shared_ptr<const TapeState>, retiredTapeSlots> retiredTapes;
    MixRenderer::Scope pendingScope = MixRenderer::Scope::take;
    std::unique_ptr<MixRenderer> pendingRenderer;
    std::unique_ptr<MixRenderer> retiredRenderer;
    // Shifters on their way into the renderer, or out of it, at the newest renderer's rate.
    std::array<std::unique_ptr<platform::PitchStretcher>, MixRenderer::shifterCapacity> spareShifters;
    int spareCount = 0;
    int shifterTarget = 0;     // what the pending tape needs in its scope
    int rendererShifters = 0;  // what the newest renderer holds (as of its last hand-over)
    double renderRate = 0.0;

    std::shared_ptr<const TapeState> currentTape;
    MixRenderer::Scope activeScope = MixRenderer::Scope::take;
    std::unique_ptr<MixRenderer> renderer;
    std::vector<float> leftScratch, rightScratch;

    std::atomic<int64_t> end { 0 };
    std::atomic<int64_t> pendingJump { -1 };
    std::atomic<int64_t> pendingEnd { -1 };
    std::atomic<uint64_t> landings { 0 }; // twice the starts and jumps landed; odd while one lands
    std::atomic<bool> restart { false };
    std::atomic<bool> loopOn { false };
    std::atomic<int64_t> loopStart { 0 }, loopEnd { 0 };

    TimelineSource timeline { *this };
    StreamResampler resampler { timeline };
    double deviceRate = 48000.0;
    double ratio = 1.0;
    float declickGain = 0.0f;
    bool needsReset = false;
    int64_t takenJump = -1; // the jump this block fades out for, until it lands or waits again

    std::array<std::atomic<float>, meteredTracks> trackPeaks {};
    std::array<std::atomic<float>, meteredTracks> trackReductions {};
};
} // namespace wendloft
