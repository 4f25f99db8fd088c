/*
 * Wraps one sound-server context on a threaded event loop and turns its asynchronous introspection
 * calls into blocking listings. connect makes the context, starts the loop thread and polls the
 * context state until it is ready, fails or times out. After that, each listing goes through
 * runAndWait: it holds the loop lock, starts the operation and waits on the loop until a callback
 * signals the end of the answer or the context stops being ready. Callbacks copy each reply into a
 * Gathered or ServerAnswer on the caller's stack, and sinkInputs fills gaps in streams from their
 * clients.
 */
#include "platform/PulseAudio.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <thread>

namespace wendloft::platform
{
namespace
{
// A missing list or key gives an empty string, which callers take to mean unknown.
std::string property(const pa_proplist* list, const char* key)
{
    const char* value = list != nullptr ? pa_proplist_gets(list, key) : nullptr;
    return value != nullptr ? std::string(value) : std::string();
}

// Accepts only text that is entirely decimal and between 1 and 0x7ffffffe: "1234" gives 1234,
// while "12a", "0" or an absent key give -1.
int processIdOf(const pa_proplist* list)
{
    const auto text = property(list, PA_PROP_APPLICATION_PROCESS_ID);
    if (text.empty())
        return -1;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    return (end != nullptr && *end == 0 && value > 0 && value < 0x7fffffff) ? static_cast<int>(value) : -1;
}

// Lives on the caller's stack for the length of runAndWait; the loop pointer lets the end-of-list
// callback wake that caller.
template <typename Result>
struct Gathered
{
    pa_threaded_mainloop* loop;
    std::vector<Result> items;
};

// Runs one introspection operation and waits for it on the calling thread. The context's
// state callback also signals, so a server that goes away ends the wait.
template <typename Start>
void runAndWait(pa_threaded_mainloop* loop, pa_context* ctx, Start start)
{
    // The lock is held from the state check through the start of the operation;
    // pa_threaded_mainloop_wait releases it while sleeping so the loop thread can run the
    // callbacks.
    PulseLoopLock lock(loop);
    if (pa_context_get_state(ctx) != PA_CONTEXT_READY)
        return;
    pa_operation* operation = start();
    if (operation == nullptr)
        return;
    // Wakeups also come from the context's state callback, so both states are checked again after
    // each one and the wait continues only while both still hold.
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING && pa_context_get_state(ctx) == PA_CONTEXT_READY)
        pa_threaded_mainloop_wait(loop);
    pa_operation_unref(operation);
}

// Installed as the context's state callback, so any state change wakes a thread waiting in
// runAndWait.
void signalLoop(pa_context*, void* loop)
{
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

PulseSink sinkFrom(const pa_sink_info& info)
{
    PulseSink sink;
    sink.index = info.index;
    sink.name = info.name != nullptr ? info.name : "";
    // A sink without a description shows its name instead.
    sink.description = info.description != nullptr ? info.description : sink.name;
    sink.monitorSource = info.monitor_source_name != nullptr ? info.monitor_source_name : "";
    sink.monitorIndex = info.monitor_source;
    sink.channels = info.sample_spec.channels;
    sink.rate = info.sample_spec.rate;
    sink.muted = info.mute != 0;
    // Volume is the channel average divided by PA_VOLUME_NORM: a mean of half of PA_VOLUME_NORM
    // gives 0.5. The dB value is computed whether or not the sink has the decibel flag.
    const pa_volume_t mean = pa_cvolume_avg(&info.volume);
    sink.volume = static_cast<double>(mean) / static_cast<double>(PA_VOLUME_NORM);
    sink.decibelVolume = (info.flags & PA_SINK_DECIBEL_VOLUME) != 0;
    sink.volumeDb = pa_sw_volume_to_dB(mean);
    return sink;
}

void onSink(pa_context*, const pa_sink_info* info, int eol, void* data)
{
    auto* gathered = static_cast<Gathered<PulseSink>*>(data);
    // The library calls this once per sink with eol 0, then once more with eol nonzero (negative
    // on error); that final call ends the wait.
    if (eol == 0 && info != nullptr)
        gathered->items.push_back(sinkFrom(*info));
    else
        pa_threaded_mainloop_signal(gathered->loop, 0);
}

void onSinkInput(pa_context*, const pa_sink_input_info* info, int eol, void* data)
{
    auto* gathered = static_cast<Gathered<PulseSinkInput>*>(data);
    if (eol != 0 || info == nullptr)
        pa_threaded_mainloop_signal(gathered->loop, 0);
    else
        gathered->items.push_back(sinkInputFrom(*info));
}

void onClient(pa_context*, const pa_client_info* info, int eol, void* data)
{
    auto* gathered = static_cast<Gathered<PulseClient>*>(data);
    if (eol != 0 || info == nullptr)
    {
        pa_threaded_mainloop_signal(gathered->loop, 0);
        return;
    }
    gathered->items.push_back(clientFrom(*info));
}

struct ServerAnswer
{
    pa_threaded_mainloop* loop;
    std::string defaultSink;
    std::string serverName;
};

// Called once with the whole answer or null, so it always signals.
void onServer(pa_context*, const pa_server_info* info, void* data)
{
    auto* answer = static_cast<ServerAnswer*>(data);
    if (info != nullptr && info->default_sink_name != nullptr)
        answer->defaultSink = info->default_sink_name;
    if (info != nullptr && info->server_name != nullptr)
        answer->serverName = info->server_name;
    pa_threaded_mainloop_signal(answer->loop, 0);
}

// The server's own answer about itself: its default output and its name.
ServerAnswer askServer(pa_threaded_mainloop* loop, pa_context* ctx)
{
    // Both strings stay empty when there is no context or it is not ready.
    ServerAnswer answer { loop, {}, {} };
    if (ctx != nullptr)
        runAndWait(loop, ctx, [&] { return pa_context_get_server_info(ctx, onServer, &answer); });
    return answer;
}
} // namespace

PulseLoopLock::PulseLoopLock(pa_threaded_mainloop* loop) : mainloop(loop)
{
    pa_threaded_mainloop_lock(mainloop);
}

PulseLoopLock::~PulseLoopLock()
{
    pa_threaded_mainloop_unlock(mainloop);
}

PulseSinkInput sinkInputFrom(const pa_sink_input_info& info)
{
    PulseSinkInput input;
    input.index = info.index;
    input.sink = info.sink;
    input.client = info.client;
    input.processId = processIdOf(info.proplist);
    input.binary = property(info.proplist, PA_PROP_APPLICATION_PROCESS_BINARY);
    input.applicationId = property(info.proplist, PA_PROP_APPLICATION_ID);
    input.applicationName = property(info.proplist, PA_PROP_APPLICATION_NAME);
    input.corked = info.corked != 0;
    return input;
}

PulseClient clientFrom(const pa_client_info& info)
{
    PulseClient client;
    client.index = info.index;
    client.processId = processIdOf(info.proplist);
    client.binary = property(info.proplist, PA_PROP_APPLICATION_PROCESS_BINARY);
    client.applicationId = property(info.proplist, PA_PROP_APPLICATION_ID);
    client.applicationName = property(info.proplist, PA_PROP_APPLICATION_NAME);
    return client;
}

bool lacksProgram(const PulseSinkInput& input)
{
    return input.processId < 0 || input.binary.empty();
}

void takeProgramFromClient(PulseSinkInput& input, const PulseClient& client)
{
    if (client.index != input.client)
        return;
    if (input.processId < 0)
        input.processId = client.processId;
    if (input.binary.empty())
        input.binary = client.binary;
    if (input.applicationId.empty())
        input.applicationId = client.applicationId;
    if (input.applicationName.empty())
        input.applicationName = client.applicationName;
}

PulseConnection::PulseConnection()
{
    loop = pa_threaded_mainloop_new();
}

// The loop thread is stopped before the context is torn down. The state callback is cleared before
// disconnecting so the disconnect does not reach signalLoop.
PulseConnection::~PulseConnection()
{
    if (loop == nullptr)
        return;
    pa_threaded_mainloop_stop(loop);
    if (ctx != nullptr)
    {
        pa_context_set_state_callback(ctx, nullptr, nullptr);
        pa_context_disconnect(ctx);
        pa_context_unref(ctx);
    }
    pa_threaded_mainloop_free(loop);
}

int PulseConnection::connect(const char* clientName, int timeoutMs)
{
    if (loop == nullptr)
        return PA_ERR_INTERNAL;
    // A second call does not reconnect; it only reports whether the first connection is still
    // ready.
    if (ctx != nullptr)
        return isConnected() ? 0 : PA_ERR_CONNECTIONREFUSED;
    {
        pa_proplist* properties = pa_proplist_new();
        pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, clientName);
        ctx = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop), clientName, properties);
        pa_proplist_free(properties);
    }
    if (ctx == nullptr)
        return PA_ERR_INTERNAL;
    // The state callback is set before connecting and the loop thread is started only after
    // pa_context_connect has been called.
    pa_context_set_state_callback(ctx, signalLoop, loop);
    if (pa_context_connect(ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return lastError();
    if (pa_threaded_mainloop_start(loop) < 0)
        return PA_ERR_INTERNAL;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Polls every 2 ms under the lock rather than waiting on the loop; with the default 3000 ms
    // that is at most about 1500 checks.
    for (;;)
    {
        pa_context_state_t state;
        {
            PulseLoopLock lock(loop);
            state = pa_context_get_state(ctx);
        }
        if (state == PA_CONTEXT_READY)
            return 0;
        if (!PA_CONTEXT_IS_GOOD(state))
        {
            // A failed or terminated context may leave errno at 0, which is reported as a refused
            // connection.
            const int error = lastError();
            return error != 0 ? error : PA_ERR_CONNECTIONREFUSED;
        }
        if (std::chrono::steady_clock::now() > deadline)
            return PA_ERR_TIMEOUT;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool PulseConnection::isConnected() const
{
    if (ctx == nullptr)
        return false;
    // The context state is changed by the loop thread, so it is read under the lock.
    PulseLoopLock lock(loop);
    return pa_context_get_state(ctx) == PA_CONTEXT_READY;
}

int PulseConnection::lastError() const
{
    return ctx != nullptr ? pa_context_errno(ctx) : PA_ERR_CONNECTIONREFUSED;
}

std::vector<PulseSink> PulseConnection::sinks()
{
    Gathered<PulseSink> gathered { loop, {} };
    if (ctx != nullptr)
        runAndWait(loop, ctx, [&] { return pa_context_get_sink_info_list(ctx, onSink, &gathered); });
    return std::move(gathered.items);
}

std::vector<PulseSinkInput> PulseConnection::sinkInputs()
{
    Gathered<PulseSinkInput> gathered { loop, {} };
    if (ctx != nullptr)
        runAndWait(loop, ctx, [&] { return pa_context_get_sink_input_info_list(ctx, onSinkInput, &gathered); });
    // Clients are listed only when some stream lacks a process id or binary; each client is then
    // offered to every stream, and only streams with a matching client index take from it.
    if (std::any_of(gathered.items.begin(), gathered.items.end(), lacksProgram))
        for (const auto& client : clients())
            for (auto& input : gathered.items)
                takeProgramFromClient(input, client);
    return std::move(gathered.items);
}

std::vector<PulseClient> PulseConnection::clients()
{
    Gathered<PulseClient> gathered { loop, {} };
    if (ctx != nullptr)
        runAndWait(loop, ctx, [&] { return pa_context_get_client_info_list(ctx, onClient, &gathered); });
    return std::move(gathered.items);
}

std::string PulseConnection::defaultSinkName()
{
    return askServer(loop, ctx).defaultSink;
}

bool PulseConnection::servedByPipeWire()
{
    // A plain substring test on the name the server gives itself.
    return askServer(loop, ctx).serverName.find("PipeWire") != std::string::npos;
}

std::string pulseErrorText(int code)
{
    const char* text = pa_strerror(code);
    return text != nullptr ? text : "unknown error";
}

int64_t monotonicNanos()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Seconds are scaled to nanoseconds before the remainder is added: 2 s and 500 ns give
    // 2000000500.
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}
} // namespace wendloft::platform
