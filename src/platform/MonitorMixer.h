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
// (the stream overflowed, it fell clearly behind the clock, or the mix had to go on without
// it), so delivery in bursts never inserts or drops frames.
//
// Mixed frames are handed on once every live input has delivered them. Servers deliver some
// streams in bursts with long pauses between them, and a busy server now and then holds a
// stream back for over a second and then hands over all it held. So each input's longest
// pause is learnt (a new input is waited for as long as the longest wait, from its making,
// until its pauses are known); an input that delivers in bursts is waited for up to
// maxWaitNs, a steady one for holdBackNs. An input that stays quiet longer has stopped: the
// mix goes on without it, which counts as a gap. When its held-back frames come, they keep
// their place and those the mix went past are lost; frames that do not fit on (the server
// lost some) are placed anew, ending at the clock. An input the server reports paused is not
// live: the mix does not wait for it and its pause is no gap.
//
// All calls come from one thread (the sound server's event loop); `add` and `emit` never
// allocate, lock or wait. `delayNs` and `takeGaps` may be called from any thread.
class MonitorMixer
{
public:
    using Receive = void (*)(void* context, const float* interleaved, int channels, int frames, int64_t hostNs);

    struct Input
    {
        int64_t anchor = 0;         // timeline frame of this input's frame 0
        int64_t count = 0;          // frames delivered so far
        int64_t end = 0;            // timeline frame after its last delivered frame
        int64_t firstNs = 0;        // clock when it was last anchored
        int64_t lastNs = 0;         // clock when it last delivered
        int64_t longestPauseNs = 0; // the longest it has gone quiet while live, up to maxWaitNs
        bool anchored = false;
        bool live = true;           // the server has it playing (not paused)
        bool stopped = false;       // the mix went on without it: place its next block anew
        bool breakNext = false;     // re-anchor at the next block (it overflowed)
        bool late = false;          // its last block came after the mix had gone past its place
    };

    // capacityFrames bounds how far ahead of the hand-on point inputs may run; holdBackNs is
    // the shortest and maxWaitNs the longest time the mix waits for a quiet input.
    MonitorMixer(double rate, int channels, int capacityFrames, int64_t startNs, int64_t holdBackNs,
                 int64_t maxWaitNs);

    void setReceiver(Receive receive, void* context);

    // Keeps a pointer to the input until `removeInput`; may allocate (control path). An input
    // made at madeNs (0: unknown) is waited for from then, before it has delivered anything.
    void addInput(Input& input, int64_t madeNs = 0);
    void removeInput(Input& input);
    int inputCount() const { return static_cast<int>(inputs.size()); }

    // Whether the server has the input playing; a paused input is not waited for.
    void setLive(Input& input, bool live);

    // One delivered block of an input (null data = that many frames of silence), and how many
    // frames the same delivery still holds after it (a server hands a backlog over in pieces).
    void add(Input& input, const float* interleaved, int frames, int64_t nowNs, int64_t framesToFollow = 0);

    // Hands on every frame that is ready at nowNs.
    void emit(int64_t nowNs);
    // Hands on everything delivered so far, waiting for no one: the capture is ending.
    void flush();

    int64_t framesEmitted() const { return emitted; }
    // How far behind the clock the mix may still hand frames on: the longest wait of a live
    // input (0 with none).
    int64_t delayNs() const { return delay.load(std::memory_order_relaxed); }
    // Times the mix went on without a live input since the last call.
    int takeGaps() { return gaps.exchange(0, std::memory_order_relaxed); }

    // How long the mix waits for this input when it goes quiet, at nowNs.
    int64_t waitFor(const Input& input, int64_t nowNs) const;
    // Whether the input's next delivery is placed anew (its first, or one after it went quiet
    // for long): a server that held frames back hands them over in many pieces at once, and
    // such a delivery is best added whole, all its pieces counted in framesToFollow.
    bool placesAnew(const Input& input, int64_t nowNs) const;

private:
    int64_t positionAt(int64_t ns) const;
    int64_t readyUpTo(int64_t nowNs) const;
    void emitUpTo(int64_t target, bool goingOn = true);
    void place(Input& input, int64_t frames, int64_t nowNs);
    void learnPause(Input& input, int64_t nowNs) const;
    void publishDelay(int64_t nowNs);

    const double rate;
    const int channels;
    const int capacity;
    const int64_t startNs;
    const int64_t holdBackNs;
    const int64_t maxWaitNs;
    const int64_t breakFrames;
    const int64_t leadFrames;
    std::vector<float> ring;       // capacity x channels, indexed by timeline frame mod capacity
    std::vector<Input*> inputs;
    int64_t emitted = 0;           // timeline frames handed on
    int64_t placedUpTo = 0;        // timeline frame after the furthest frame any input delivered
    std::atomic<int64_t> delay { 0 };
    std::atomic<int> gaps { 0 };
    Receive receiver = nullptr;
    void* receiverContext = nullptr;
};
} // namespace wendloft::platform
