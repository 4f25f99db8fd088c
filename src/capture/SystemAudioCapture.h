#pragma once

#include "capture/LoopbackRecorderCommon.h"
#include "model/Downmix.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace wendloft
{
// The format the system-audio device delivers.
struct TapFormat
{
    bool readable = false;
    bool isFloat = false;
    int bitsPerChannel = 0;
    int channels = 0;
    double rate = 0.0;

    bool operator==(const TapFormat&) const = default;
};

// The system-audio device a capture runs over, step by step in the order the capture sets
// it up. Status results are 0 on success, otherwise the sound system's error code.
class SystemAudioTap
{
public:
    // Called on the device's real-time thread with interleaved float frames and the host
    // time (monotonic nanoseconds) of the first frame.
    using Receive = void (*)(void* context, const float* interleaved, int channels, int frames, int64_t hostNs);

    virtual ~SystemAudioTap() = default;

    virtual int connect() = 0;
    // Whether the source has anything to tap (an application without playing streams has not).
    virtual bool hasProcessesFor(const RecordSource& source) = 0;
    // The output device's identifier (empty = none) and its name.
    virtual juce::String findOutput(const juce::String& device, juce::String& name) = 0;
    virtual int createTap(const RecordSource& source) = 0;
    virtual TapFormat readFormat() = 0;
    virtual int createDevice() = 0;
    virtual int createCallback(Receive receive, void* context) = 0;
    virtual int startDevice() = 0;
    virtual void stopDevice() = 0;

    // The once-a-second checks while capturing.
    virtual OutputVolume readVolume(const juce::String& device) = 0;
    // Follows the programs that come and go; a non-zero status means it could not.
    virtual int followProcesses(const RecordSource& source) = 0;
    virtual bool outputStillThere() = 0;

    // How far behind the clock the device may still deliver frames right now (it waits for
    // programs that hand over their sound in bursts); the capture fills silence only behind
    // that. Called on the recorder thread while the device runs.
    virtual int64_t deliveryDelayNs() { return 0; }
    // Stretches of a playing program's sound the device could not deliver since the last
    // call; they count as skipped audio.
    virtual int takeGaps() { return 0; }
};

// One system-audio capture: the device's callback state and the recorder thread's loop.
// The callback only writes into the lock-free FIFO and counters; the loop drains the FIFO
// into LoopbackRecorder::keep, fills gaps with silence so the take stays in step with real
// time, and once a second reads the volume and follows the tapped programs or device.
class SystemAudioCapture
{
public:
    struct CapturedFrame
    {
        float left;
        float right;
        int64_t position;
    };

    SystemAudioCapture(LoopbackRecorder& recorder, SystemAudioTap& tap);
    ~SystemAudioCapture();

    // Sets the capture up and starts the device; returns "" or the start error sentence.
    juce::String setUp();
    // One pass of the loop; false once the capture must end.
    bool pass();
    // Ends the capture: stops the device, pads the take to the moment of stopping unless it
    // failed or stopped after silence, and completes the take file.
    void finish();

    static void receive(void* context, const float* interleaved, int channels, int frames, int64_t hostNs);

    double rate = 0.0;
    int tapChannels = 0;
    batch::Downmix downmix;
    std::unique_ptr<juce::AbstractFifo> fifo;
    std::vector<CapturedFrame> frames;
    int64_t startNs = 0;
    int64_t nextPosition = -1;
    std::atomic<int> overflows { 0 };
    std::atomic<uint64_t> callbacks { 0 };
    std::atomic<uint64_t> inputFrames { 0 };
    std::atomic<bool> formatChanged { false };
    int64_t written = 0;

private:
    enum class Mode
    {
        normal,
        final
    };

    juce::String setUpError(const juce::String& text, int status = 0);
    bool checkOnceASecond(int64_t now);
    void drain(Mode mode);
    void fillSilence(int64_t target, Mode mode);
    void handOn(int count);
    int64_t framesAt(int64_t ns) const;

    LoopbackRecorder& recorder;
    SystemAudioTap& tap;
    TapFormat format;
    juce::String outputUid;
    int64_t lastCheckNs = 0;
    bool checkedOnce = false;
    bool deviceStarted = false;
    std::vector<float> left, right, silence;
};

// The system-audio device of this system (the sound server).
std::unique_ptr<SystemAudioTap> makeSystemAudioTap(const RecordSource& source);
} // namespace wendloft
