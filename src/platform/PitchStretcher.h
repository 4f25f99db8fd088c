#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace RubberBand
{
class RubberBandStretcher;
}

namespace wendloft::platform
{
// A stereo pitch shifter that keeps the tempo, over Rubber Band in real-time mode.
//
// What it promises its caller:
//  - Cheap while unconfigured: a new object holds no engine and no buffers, so a renderer
//    can own hundreds and configure only those it plays through.
//  - One fixed latency per rate (getLatency), whatever the transpose factor: after reset,
//    output frame i is input frame i - latency (silence for i < latency), pitch-shifted.
//  - Exactly n output frames for every n input frames.
//  - reset, setTransposeFactor and process never allocate, lock or free once configured.
//  - The same input after a reset gives the same output, run after run.
//
// How: Rubber Band stretches time by the transpose factor at an unchanged pitch (its own
// resampler, which allocates whenever its ratio changes, is never engaged), and a
// windowed-sinc interpolator of our own reads the stretched stream back at the factor's
// speed, which raises the pitch by that factor and restores the length. The stretched
// stream sits in a ring that is read `latency` frames behind the input, far enough that
// the engine's varying output bursts always arrive in time.
class PitchStretcher
{
public:
    static constexpr int maxChunk = 1024;     // frames handed to the engine at once
    static constexpr double minFactor = 0.5;  // -12 semitones
    static constexpr double maxFactor = 2.0;  // +12 semitones

    PitchStretcher();
    ~PitchStretcher();
    PitchStretcher(PitchStretcher&&) noexcept;
    PitchStretcher& operator=(PitchStretcher&&) noexcept;
    PitchStretcher(const PitchStretcher&) = delete;
    PitchStretcher& operator=(const PitchStretcher&) = delete;

    // Makes the engine and every buffer for this rate, then resets. Allocates; may throw
    // std::bad_alloc. A rate that is not positive and finite leaves the object unconfigured.
    void configure(double sampleRate);
    // Drops the engine and the buffers: back to the cheap state.
    void release();

    bool isConfigured() const { return engine != nullptr; }
    double getSampleRate() const { return sampleRate; }
    // Frames between an input frame and the output frame that carries it; 0 unconfigured.
    int getLatency() const { return latency; }

    // Forgets the stream: the next process call starts a new one from silence.
    void reset();
    // The pitch as a frequency factor, limited to 0.5 .. 2 (NaN counts as 1). Meant to be
    // set right after a reset; a change in mid-stream takes effect at once but loses the
    // exact alignment until the next reset.
    void setTransposeFactor(double factor);
    double getTransposeFactor() const { return factor; }

    // Reads `frames` frames from input[0] and input[1] and writes as many to output[0] and
    // output[1]. Unconfigured, it writes silence.
    void process(const float* const* input, float* const* output, int frames);

    // Output made early and handed out later, so a caller can spread the engine's work over
    // time: processAhead runs input through exactly as process does (the same calls reach the
    // engine) but keeps the output, up to aheadCapacity frames; takeAhead hands out the
    // oldest kept frames (silence for any it does not hold). A reset drops what is kept.
    static constexpr int aheadCapacity = 4096;
    void processAhead(const float* const* input, int frames);
    void takeAhead(float* const* output, int frames);
    int getAheadFrames() const { return aheadFrames; }

    // Output frames that came out silent because the engine fell behind the fixed latency;
    // 0 unless something is badly wrong. Counted since configure.
    int64_t getUnderruns() const { return underruns; }

private:
    static constexpr int halfTaps = 16;
    static constexpr int phases = 512;

    void startStream();
    void drainEngine();
    void retrieveInto(int frames, bool keep);
    void buildKernel();
    void interpolate(float* left, float* right, int frames);
    float tapAt(const std::vector<float>& ring, int64_t frame) const;

    std::unique_ptr<RubberBand::RubberBandStretcher> engine;
    double sampleRate = 0.0;
    double factor = 1.0;
    double kernelCutoff = 0.0;
    int latency = 0;
    int startPad = 0;

    std::vector<float> ringLeft, ringRight;  // stretched stream, indexed by frame & ringMask
    int64_t ringMask = 0;
    std::vector<float> scratchLeft, scratchRight; // engine output on its way to the ring
    std::vector<float> silence;                   // maxChunk zeros for the start pad
    std::vector<float> kernel;                    // (phases + 1) x 2 halfTaps taps
    std::vector<float> aheadLeft, aheadRight;     // output made early, oldest first
    int aheadFrames = 0;

    bool streamStarted = false;
    int64_t toDiscard = 0;     // engine output frames still to drop after the start pad
    int64_t written = 0;       // stretched frames in the ring so far (aligned to the input)
    int64_t produced = 0;      // output frames since the reset
    int64_t underruns = 0;
};
} // namespace wendloft::platform
