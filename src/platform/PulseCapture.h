#pragma once

#include "platform/MonitorMixer.h"
#include "platform/PulseAudio.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <pulse/pulseaudio.h>

namespace wendloft::platform
{
// Captures what the sound server plays, as interleaved float frames stamped on the
// monotonic clock, handed to one receiver on the server's event-loop thread.
//
// Two forms: everything one output device plays (its monitor source), or the streams of
// chosen programs (one monitor stream per accepted playing stream, followed as streams come,
// go and move between devices, and mixed). Stamps are synthesised from frame counts (see
// MonitorMixer), because the server gives none per buffer.
class PulseCapture
{
public:
    using Filter = std::function<bool(const PulseSinkInput&)>;

    // rate and channels of the frames delivered; wavMask gives the speaker order of the
    // channels as a WAV channel mask (bit 0 front left, bit 1 front right, ...); a mask
    // that does not fit the channel count gives the WAV default order.
    PulseCapture(PulseConnection& connection, uint32_t rate, int channels, uint32_t wavMask);
    ~PulseCapture();
    PulseCapture(const PulseCapture&) = delete;
    PulseCapture& operator=(const PulseCapture&) = delete;

    void setReceiver(MonitorMixer::Receive receive, void* context);

    // Each returns 0 or a sound-server error code.
    int startMonitor(const std::string& monitorSource);
    int startFollowing(Filter acceptStream);
    void stop();

    // 0 while all is well; otherwise the error code of a stream that could not be made, or of
    // the monitored device's stream failing.
    int failure() const { return failed.load(std::memory_order_acquire); }
    int streamCount() const;
    // How far behind the clock frames may still be handed on (the mix waits for programs'
    // streams that deliver in bursts), and the times the mix went on without a playing
    // program's stream since the last call. Either may be called from any thread once a
    // capture has started.
    int64_t delayNs() const;
    int takeGaps();

private:
    struct Stream;
    struct Request;

    int begin();
    Stream* makeStream(const std::string& device, uint32_t sinkInput, uint32_t sink);
    void dropStream(Stream& stream);
    void dropDeadStreams();
    Stream* streamFor(uint32_t sinkInput);
    void consider(const PulseSinkInput& input, bool clientAsked = false);
    void lookUp(uint32_t sinkInput);
    void lookUpClient(const PulseSinkInput& input);
    void track(pa_operation* operation, std::unique_ptr<Request> request = nullptr);
    void scheduleFlush();
    void readAll(Stream& stream, int64_t deliveredNs);
    void readSettled(int64_t nowNs, bool all);

    static void onRead(pa_stream* stream, size_t bytes, void* data);
    static void onOverflow(pa_stream* stream, void* data);
    static void onStreamState(pa_stream* stream, void* data);
    static void onEvent(pa_context* context, pa_subscription_event_type_t type, uint32_t index, void* data);
    static void onInputInfo(pa_context* context, const pa_sink_input_info* info, int eol, void* data);
    static void onSinkInfo(pa_context* context, const pa_sink_info* info, int eol, void* data);
    static void onClientInfo(pa_context* context, const pa_client_info* info, int eol, void* data);
    static void onFlush(pa_mainloop_api* api, pa_time_event* event, const struct timeval* time, void* data);

    PulseConnection& connection;
    const uint32_t rate;
    const int channels;
    const uint32_t wavMask;
    double pieceSeconds = 0.0;  // what a monitor stream is handed at a time
    int64_t shortestWaitNs = 0; // the mix waits at least this long for a quiet stream
    std::unique_ptr<MonitorMixer> mixer;
    MonitorMixer::Receive receiver = nullptr;
    void* receiverContext = nullptr;
    std::vector<std::unique_ptr<Stream>> streams;
    struct Pending
    {
        pa_operation* operation;
        std::unique_ptr<Request> request;
    };
    std::vector<Pending> pending;
    Filter accept;
    pa_time_event* flushTimer = nullptr;
    bool following = false;
    bool running = false;
    std::atomic<int> failed { 0 };
};
} // namespace wendloft::platform
