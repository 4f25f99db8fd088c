#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace wendloft::platform
{
// Mixes several capture streams that deliver the same stretch of time in their own pieces
// (one monitor stream per playing program) into one stream of interleaved float frames.
//
// Every input is placed on one timeline counted in frames from the moment the mixer was
// made. An input's frames stay contiguous from the frame count it has delivered; it is
// anchored to the clock (a little ahead of it) only at its first block and after a real break
// (the stream overflowed, or it fell clearly behind the clock), so delivery in bursts never
// inserts or drops frames. Mixed frames are handed on once
// every recently active input has delivered them, or once they are older than the
// hold-back, so a stalled input never holds the others up.
//
// All calls come from one thread (the sound server's event loop); `add` and `emit` never
// allocate, lock or wait.
class MonitorMixer
{
public:
    using Receive = void (*)(void* context, const float* interleaved, int channels, int frames, int64_t hostNs);

    struct Input
    {
        int64_t anchor = 0;        // timeline frame of this input's frame 0
        int64_t count = 0;         // frames delivered so far
        int64_t end = 0;           // timeline frame after its last delivered frame
        int64_t lastNs = 0;        // clock when it last delivered
        bool anchored = false;
        bool breakNext = false;    // re-anchor at the next block (it overflowed)
    };

    // capacityFrames bounds how far ahead of the hand-on point inputs may run; holdBackNs is
    // how long a stalled input may hold the mix back.
    MonitorMixer(double rate, int channels, int capacityFrames, int64_t startNs, int64_t holdBackNs);

    void setReceiver(Receive receive, void* context);

    // Keeps a pointer to the input until `removeInput`; may allocate (control path).
    void addInput(Input& input);
    void removeInput(Input& input);
    int inputCount() const { return static_cast<int>(inputs.size()); }

    // One delivered block of an input (null data = that many frames of silence).
    void add(Input& input, const float* interleaved, int frames, int64_t nowNs);

    // Hands on every frame that is ready at nowNs.
    void emit(int64_t nowNs);

    int64_t framesEmitted() const { return emitted; }
    int64_t lateFrames() const { return late.load(std::memory_order_relaxed); }

private:
    int64_t positionAt(int64_t ns) const;
    int64_t readyUpTo(int64_t nowNs) const;
    void emitUpTo(int64_t target);
    void place(Input& input, int frames, int64_t nowNs);

    const double rate;
    const int channels;
    const int capacity;
    const int64_t startNs;
    const int64_t holdBackNs;
    const int64_t holdBackFrames;
    const int64_t breakFrames;
    const int64_t leadFrames;
    std::vector<float> ring;       // capacity x channels, indexed by timeline frame mod capacity
    std::vector<Input*> inputs;
    int64_t emitted = 0;           // timeline frames handed on
    std::atomic<int64_t> late { 0 };
    Receive receiver = nullptr;
    void* receiverContext = nullptr;
};
} // namespace wendloft::platform
