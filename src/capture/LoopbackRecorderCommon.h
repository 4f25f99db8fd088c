#pragma once

#include "capture/OutputDevices.h"
#include "capture/RecordSource.h"
#include "model/Take.h"
#include "model/TakeToucher.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace wendloft
{
namespace platform
{
class DescriptorOutputStream;
}
class SystemAudioTap;

// The recorder: a thread that captures one RecordSource into a growing take and, at the same
// time, into a take WAV file. The same object serves a recording, a standby capture
// (listening without a file, keeping the last seconds in a ring so a recording can begin
// before REC) and the recording pause (standby while a take is open: the audio is dropped).
// It can wait for sound before the take starts, end itself after a set time of silence,
// meters what it captures and reads the output volume while it captures system audio.
//
// The message thread calls start, stop, takeFailure and getVolume and reads or writes the
// atomics; only the capture thread calls keep, openTape and fail and touches the rings,
// the writer and the take's appends.
class LoopbackRecorder : public juce::Thread
{
public:
    LoopbackRecorder();
    ~LoopbackRecorder() override;

    // Starts a capture; returns "" or why it could not start (also while a capture that did
    // not end in time is still running).
    juce::String start(const RecordSource& source, const juce::File& takeFile, bool standby,
                       const AutoRecord& autoRecord, double preRollSeconds);
    // Ends the capture, waiting up to 3 s; its take file is completed. A capture that takes
    // longer is left to end by itself, never stopped by force.
    void stop();

    // Why a running capture stopped; cleared by reading.
    juce::String takeFailure();
    void fail(const juce::String& text);
    bool hasFailure() const;

    OutputVolume getVolume() const;
    static bool processLoopbackAvailable() { return true; }

    // The file the take is being written to: the file asked for, or a name beside it when
    // that one already existed. Empty while no file is open.
    juce::File getTakeFile() const;

    // The sink of every captured block of stereo frames (capture thread only).
    void keep(const float* left, const float* right, int frames);
    // Opens the take and its file (capture thread only).
    void openTape();

    // Everything a capture starts from (steps of `start` before the thread runs).
    void resetForCapture(const RecordSource& source, const juce::File& takeFile, bool standby,
                         const AutoRecord& autoRecord, double preRollSeconds);
    // The preparation both capture forms share once the device is known.
    void prepareCapture(double rate, int channelCount, const juce::String& sourceLabel);
    // A start that failed after the take file was made removes the file again.
    void discardTakeFile();
    // Completes the take file (capture thread, at the end of a capture).
    void closeTakeFile();

    void run() override;
    void runInput();

    // What the capture thread works with; replaceable so captures can be driven without
    // hardware. makeTap gives the system-audio device; hostNanos is the monotonic clock.
    std::function<std::unique_ptr<SystemAudioTap>(const RecordSource&)> makeTap;
    std::function<int64_t()> hostNanos;
    // Seconds a take can hold.
    double takeSeconds = 86400.0;

    std::shared_ptr<Take> take;
    RecordSource source;
    juce::String label;
    juce::File file;
    AutoRecord autoRecord;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    int channels = 2;
    std::atomic<bool> standby { false };
    std::atomic<bool> waitingForSound { false };
    std::atomic<bool> stoppedBySilence { false };
    std::atomic<bool> takeOpen { false };
    double preRollSeconds = 0.0;
    double sampleRate = 48000.0;
    std::atomic<double> preRollToKeep { -1.0 };
    std::atomic<double> bufferedSeconds { 0.0 };
    std::vector<float> standbyLeft, standbyRight;
    int standbyFilled = 0, standbyWrite = 0;
    bool heardSound = false;
    std::atomic<int64_t> silentFramesAtStop { 0 };
    int64_t silentFrames = 0;
    std::vector<float> autoLeft, autoRight;
    int autoFilled = 0, autoWrite = 0;
    std::atomic<int> skipped { 0 };
    std::atomic<bool> restoreFullLevel { true };
    std::atomic<bool> hasVolume { false };
    std::atomic<float> volumeScalar { 1.0f };
    std::atomic<float> volumeDb { 0.0f };
    std::atomic<bool> volumeMuted { false };
    std::atomic<float> peakLeft { 0.0f }, peakRight { 0.0f };
    std::atomic<float> sumSquaresLeft { 0.0f }, sumSquaresRight { 0.0f };
    std::atomic<int> meterFrames { 0 };
    juce::WaitableEvent startedEvent;
    juce::String startError;

    // Longest standby ring and auto-record ring, whatever the settings ask for.
    static constexpr double maxPreRollSeconds = 600.0;
    static constexpr double maxAutoPreRollSeconds = 60.0;
    static constexpr int64_t maxRingFrames = int64_t { 1 } << 25;

private:
    void meter(const float* left, const float* right, int frames);
    void appendRun(const float* left, const float* right, int frames);
    void appendRing(const std::vector<float>& ringLeft, const std::vector<float>& ringRight, int filled,
                    int writeIndex, int count);
    void refreshTakeFile();
    void failWriting();
    float thresholdLevel() const;

    juce::CriticalSection failureLock;
    juce::String failure;
    juce::File openedFile;                      // guarded by failureLock
    platform::DescriptorOutputStream* stream = nullptr; // owned by writer
    int64_t framesSinceRefresh = 0;
    bool writeFailed = false;
    // Keeps the take's next seconds of memory resident, so appending never meets a page fault.
    TakeToucher toucher;
};
} // namespace wendloft
