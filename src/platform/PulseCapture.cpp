#include "platform/PulseCapture.h"

#include <algorithm>
#include <bit>

namespace wendloft::platform
{
namespace
{
// How long the pieces are that a monitor stream asks for, and the shortest time the mix
// waits for a stream that has gone quiet, by server.
//
// PipeWire's server: pieces of 50 ms, longer than its cycle (1024 or 2048 frames): it held a
// monitor stream that asked for pieces shorter than its cycle back for seconds at a time. (It
// hands a connection's streams on only while nothing else waits to go out to it, so a stream
// whose neighbour sends a piece every cycle waits.) The same server hands on whole pieces
// only, and when a program ends it ends that program's monitor stream with the part piece it
// holds: the program's last up to 50 ms are lost there. It delivers a program's monitor
// stream in bursts up to a quarter of a second apart; a steady stream is waited for 100 ms.
//
// The PulseAudio daemon: pieces of 10 ms. The piece sets how far ahead of the clock the
// output renders (no further than its quickest stream asks for). When a program that ran dry
// plays again, the daemon takes back the silence it had rendered ahead so the program's sound
// follows at once, but its monitors can no longer take back what of that silence they have
// handed on, and lose as much of the program's sound: up to one piece. With 50 ms pieces a
// program that stuttered on a busy machine lost up to 50 ms of what was heard to the take.
// The daemon hands a playing stream's monitor a piece every cycle (silence while the
// program runs dry), so a monitor that goes quiet is held up, by the daemon or by this
// process being busy: it is waited for as long as any.
struct Pacing
{
    double pieceSeconds;
    int64_t shortestWaitNs;
};
constexpr Pacing pipeWirePacing { 0.05, 100'000'000 };
constexpr int64_t maxWaitNs = 1'500'000'000;
constexpr Pacing daemonPacing { 0.01, maxWaitNs };
// How far ahead of the hand-on point a stream may run.
constexpr double mixerSeconds = 4.0;
constexpr uint64_t flushEveryUs = 20'000;
// A delivery is whole once no piece of it has come for this long (a held-back backlog comes
// in pieces a fraction of a millisecond apart).
constexpr int64_t settleNs = 5'000'000;

pa_channel_position_t positionForWavBit(int bit)
{
    static const pa_channel_position_t positions[] = {
        PA_CHANNEL_POSITION_FRONT_LEFT, PA_CHANNEL_POSITION_FRONT_RIGHT, PA_CHANNEL_POSITION_FRONT_CENTER,
        PA_CHANNEL_POSITION_LFE, PA_CHANNEL_POSITION_REAR_LEFT, PA_CHANNEL_POSITION_REAR_RIGHT,
        PA_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER, PA_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER,
        PA_CHANNEL_POSITION_REAR_CENTER, PA_CHANNEL_POSITION_SIDE_LEFT, PA_CHANNEL_POSITION_SIDE_RIGHT,
        PA_CHANNEL_POSITION_TOP_CENTER, PA_CHANNEL_POSITION_TOP_FRONT_LEFT, PA_CHANNEL_POSITION_TOP_FRONT_CENTER,
        PA_CHANNEL_POSITION_TOP_FRONT_RIGHT, PA_CHANNEL_POSITION_TOP_REAR_LEFT, PA_CHANNEL_POSITION_TOP_REAR_CENTER,
        PA_CHANNEL_POSITION_TOP_REAR_RIGHT,
    };
    return bit >= 0 && bit < static_cast<int>(std::size(positions)) ? positions[bit] : PA_CHANNEL_POSITION_INVALID;
}

// The channel order a WAV file with this mask has; mono is the server's mono.
pa_channel_map channelMapFor(int channels, uint32_t wavMask)
{
    pa_channel_map map;
    if (channels == 1)
        return *pa_channel_map_init_mono(&map);
    if (std::popcount(wavMask) != channels || (wavMask >> 18) != 0)
        return *pa_channel_map_init_extend(&map, static_cast<unsigned>(channels), PA_CHANNEL_MAP_WAVEEX);
    pa_channel_map_init(&map);
    map.channels = static_cast<uint8_t>(channels);
    int c = 0;
    for (int bit = 0; bit < 18; ++bit)
        if ((wavMask >> bit) & 1u)
            map.map[c++] = positionForWavBit(bit);
    return map;
}
} // namespace

struct PulseCapture::Stream
{
    PulseCapture* owner = nullptr;
    pa_stream* stream = nullptr;
    uint32_t sinkInput = PA_INVALID_INDEX;
    uint32_t sink = PA_INVALID_INDEX;
    bool dead = false;
    bool settling = false;   // frames wait with the server's library until the delivery is whole
    int64_t lastPieceNs = 0; // when the server last handed over a piece
    MonitorMixer::Input input;
};

// One sink input being looked up: its details, then its device's monitor source.
struct PulseCapture::Request
{
    PulseCapture* owner = nullptr;
    PulseSinkInput input;
};

PulseCapture::PulseCapture(PulseConnection& connectionToUse, uint32_t rateHz, int channelCount, uint32_t mask)
    : connection(connectionToUse),
      rate(rateHz),
      channels(channelCount),
      wavMask(mask)
{
    const Pacing pacing = connection.servedByPipeWire() ? pipeWirePacing : daemonPacing;
    pieceSeconds = pacing.pieceSeconds;
    shortestWaitNs = pacing.shortestWaitNs;
}

PulseCapture::~PulseCapture()
{
    stop();
}

void PulseCapture::setReceiver(MonitorMixer::Receive receive, void* context)
{
    receiver = receive;
    receiverContext = context;
}

int PulseCapture::begin()
{
    if (!connection.isConnected())
        return PA_ERR_CONNECTIONTERMINATED;
    if (rate == 0 || channels < 1 || channels > static_cast<int>(PA_CHANNELS_MAX))
        return PA_ERR_NOTSUPPORTED;
    const auto capacity = static_cast<int>(mixerSeconds * rate);
    mixer = std::make_unique<MonitorMixer>(static_cast<double>(rate), channels, capacity, monotonicNanos(),
                                           shortestWaitNs, maxWaitNs);
    mixer->setReceiver(receiver, receiverContext);
    running = true;
    scheduleFlush();
    return 0;
}

int PulseCapture::startMonitor(const std::string& monitorSource)
{
    PulseLoopLock lock(connection.mainloop());
    if (const int error = begin(); error != 0)
        return error;
    if (makeStream(monitorSource, PA_INVALID_INDEX, PA_INVALID_INDEX) == nullptr)
        return failed.load();
    return 0;
}

int PulseCapture::startFollowing(Filter acceptStream)
{
    PulseLoopLock lock(connection.mainloop());
    if (const int error = begin(); error != 0)
        return error;
    accept = std::move(acceptStream);
    following = true;
    pa_context* ctx = connection.context();
    pa_context_set_subscribe_callback(ctx, onEvent, this);
    track(pa_context_subscribe(ctx, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr));
    auto request = std::make_unique<Request>(Request { this, {} });
    pa_operation* listing = pa_context_get_sink_input_info_list(ctx, onInputInfo, request.get());
    if (listing == nullptr)
        return pa_context_errno(ctx);
    track(listing, std::move(request));
    return 0;
}

void PulseCapture::stop()
{
    if (connection.mainloop() == nullptr)
        return;
    PulseLoopLock lock(connection.mainloop());
    if (running && mixer != nullptr)
    {
        readSettled(monotonicNanos(), true);
        mixer->flush();
    }
    running = false;
    pa_context* ctx = connection.context();
    if (following && ctx != nullptr)
        pa_context_set_subscribe_callback(ctx, nullptr, nullptr);
    following = false;
    for (auto& entry : pending)
    {
        pa_operation_cancel(entry.operation);
        pa_operation_unref(entry.operation);
    }
    pending.clear();
    if (flushTimer != nullptr)
    {
        pa_threaded_mainloop_get_api(connection.mainloop())->time_free(flushTimer);
        flushTimer = nullptr;
    }
    while (!streams.empty())
        dropStream(*streams.back());
}

int PulseCapture::streamCount() const
{
    PulseLoopLock lock(connection.mainloop());
    return static_cast<int>(std::count_if(streams.begin(), streams.end(), [](const auto& s) { return !s->dead; }));
}

int64_t PulseCapture::delayNs() const
{
    return mixer != nullptr ? mixer->delayNs() : 0;
}

int PulseCapture::takeGaps()
{
    return mixer != nullptr ? mixer->takeGaps() : 0;
}

// Keeps an operation (and what its callbacks use) until it has finished or is cancelled.
void PulseCapture::track(pa_operation* operation, std::unique_ptr<Request> request)
{
    if (operation == nullptr)
        return;
    // Forget finished operations so the list stays short on a long recording. An operation
    // whose callback is running right now still counts as running.
    pending.erase(std::remove_if(pending.begin(), pending.end(),
                                 [](Pending& entry) {
                                     if (pa_operation_get_state(entry.operation) == PA_OPERATION_RUNNING)
                                         return false;
                                     pa_operation_unref(entry.operation);
                                     return true;
                                 }),
                  pending.end());
    pending.push_back(Pending { operation, std::move(request) });
}

PulseCapture::Stream* PulseCapture::makeStream(const std::string& device, uint32_t sinkInput, uint32_t sink)
{
    pa_sample_spec spec {};
    spec.format = PA_SAMPLE_FLOAT32NE;
    spec.rate = rate;
    spec.channels = static_cast<uint8_t>(channels);
    const pa_channel_map map = channelMapFor(channels, wavMask);
    pa_context* ctx = connection.context();

    auto owned = std::make_unique<Stream>();
    Stream& entry = *owned;
    entry.owner = this;
    entry.sinkInput = sinkInput;
    entry.sink = sink;
    entry.stream = pa_stream_new(ctx, "Wendloft capture", &spec, &map);
    if (entry.stream == nullptr)
    {
        failed.store(pa_context_errno(ctx), std::memory_order_release);
        return nullptr;
    }
    if (sinkInput != PA_INVALID_INDEX)
        pa_stream_set_monitor_stream(entry.stream, sinkInput);
    pa_stream_set_read_callback(entry.stream, onRead, &entry);
    pa_stream_set_overflow_callback(entry.stream, onOverflow, &entry);
    pa_stream_set_state_callback(entry.stream, onStreamState, &entry);

    pa_buffer_attr attributes {};
    attributes.maxlength = static_cast<uint32_t>(-1);
    attributes.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(static_cast<pa_usec_t>(pieceSeconds * 1e6), &spec));
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(entry.stream, device.empty() ? nullptr : device.c_str(), &attributes, flags) < 0)
    {
        failed.store(pa_context_errno(ctx), std::memory_order_release);
        pa_stream_unref(entry.stream);
        return nullptr;
    }
    mixer->addInput(entry.input, monotonicNanos());
    streams.push_back(std::move(owned));
    return &entry;
}

void PulseCapture::dropStream(Stream& entry)
{
    if (entry.stream != nullptr)
    {
        pa_stream_set_read_callback(entry.stream, nullptr, nullptr);
        pa_stream_set_overflow_callback(entry.stream, nullptr, nullptr);
        pa_stream_set_state_callback(entry.stream, nullptr, nullptr);
        pa_stream_disconnect(entry.stream);
        pa_stream_unref(entry.stream);
        entry.stream = nullptr;
    }
    if (mixer != nullptr)
        mixer->removeInput(entry.input);
    streams.erase(std::remove_if(streams.begin(), streams.end(), [&](const auto& s) { return s.get() == &entry; }),
                  streams.end());
}

void PulseCapture::dropDeadStreams()
{
    for (size_t i = streams.size(); i-- > 0;)
        if (streams[i]->dead)
            dropStream(*streams[i]);
}

PulseCapture::Stream* PulseCapture::streamFor(uint32_t sinkInput)
{
    for (auto& entry : streams)
        if (entry->sinkInput == sinkInput && !entry->dead)
            return entry.get();
    return nullptr;
}

void PulseCapture::consider(const PulseSinkInput& input, bool clientAsked)
{
    if (!running || !accept)
        return;
    if (!clientAsked && lacksProgram(input) && input.client != PA_INVALID_INDEX)
    {
        lookUpClient(input);
        return;
    }
    if (!accept(input))
        return;
    if (Stream* existing = streamFor(input.index))
    {
        // PipeWire's server reports a new stream on no device first (see below); the monitor
        // stream made then follows the stream itself onto the device it gets.
        if (existing->sink == PA_INVALID_INDEX)
            existing->sink = input.sink;
        if (existing->sink == input.sink || input.sink == PA_INVALID_INDEX)
        {
            mixer->setLive(existing->input, !input.corked);
            return;
        }
        dropStream(*existing); // it moved to another device: listen there
    }
    if (input.sink == PA_INVALID_INDEX)
    {
        // PipeWire's server reports a new stream corked and on no device a few times before it
        // plays it. Its monitor stream listens to the stream itself, whatever device it is
        // given (asking for the device of "no device" would name the default one), so it is
        // made now, to be there when the program's first frames play.
        if (Stream* made = makeStream({}, input.index, PA_INVALID_INDEX))
            mixer->setLive(made->input, !input.corked);
        return;
    }
    auto request = std::make_unique<Request>(Request { this, input });
    pa_operation* operation = pa_context_get_sink_info_by_index(connection.context(), input.sink, onSinkInfo, request.get());
    if (operation == nullptr)
    {
        failed.store(pa_context_errno(connection.context()), std::memory_order_release);
        return;
    }
    track(operation, std::move(request));
}

void PulseCapture::lookUp(uint32_t sinkInput)
{
    auto request = std::make_unique<Request>(Request { this, {} });
    pa_operation* operation = pa_context_get_sink_input_info(connection.context(), sinkInput, onInputInfo, request.get());
    track(operation, std::move(request));
}

void PulseCapture::lookUpClient(const PulseSinkInput& input)
{
    auto request = std::make_unique<Request>(Request { this, input });
    pa_operation* operation = pa_context_get_client_info(connection.context(), input.client, onClientInfo, request.get());
    if (operation == nullptr)
    {
        consider(input, true);
        return;
    }
    track(operation, std::move(request));
}

void PulseCapture::scheduleFlush()
{
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(connection.mainloop());
    timeval when {};
    pa_gettimeofday(&when);
    pa_timeval_add(&when, flushEveryUs);
    if (flushTimer == nullptr)
        flushTimer = api->time_new(api, &when, onFlush, this);
    else
        api->time_restart(flushTimer, &when);
}

void PulseCapture::onRead(pa_stream*, size_t, void* data)
{
    auto& entry = *static_cast<Stream*>(data);
    PulseCapture& self = *entry.owner;
    if (!self.running)
        return;
    const int64_t now = monotonicNanos();
    entry.lastPieceNs = now;
    // A first delivery, or one after a long silence, may be a backlog arriving in many pieces:
    // it is left with the server's library until no piece has come for a moment, then added
    // whole (see onFlush).
    if (entry.settling || self.mixer->placesAnew(entry.input, now))
    {
        entry.settling = true;
        return;
    }
    self.readAll(entry, now);
    self.mixer->emit(now);
}

void PulseCapture::readAll(Stream& entry, int64_t deliveredNs)
{
    const size_t frameBytes = static_cast<size_t>(channels) * sizeof(float);
    // What the server has handed over comes in pieces; the mixer places it as one delivery.
    const size_t readable = pa_stream_readable_size(entry.stream);
    int64_t toFollow = readable == static_cast<size_t>(-1) ? 0 : static_cast<int64_t>(readable / frameBytes);
    for (;;)
    {
        const void* bytes = nullptr;
        size_t length = 0;
        if (pa_stream_peek(entry.stream, &bytes, &length) < 0 || length == 0)
            break;
        const auto frames = static_cast<int>(length / frameBytes);
        toFollow = std::max<int64_t>(toFollow - frames, 0);
        mixer->add(entry.input, static_cast<const float*>(bytes), frames, deliveredNs, toFollow);
        pa_stream_drop(entry.stream);
    }
    entry.settling = false;
}

void PulseCapture::readSettled(int64_t nowNs, bool all)
{
    for (auto& entry : streams)
        if (entry->settling && !entry->dead && entry->stream != nullptr
            && (all || nowNs - entry->lastPieceNs >= settleNs))
            readAll(*entry, entry->lastPieceNs);
}

void PulseCapture::onOverflow(pa_stream*, void* data)
{
    static_cast<Stream*>(data)->input.breakNext = true;
}

void PulseCapture::onStreamState(pa_stream* stream, void* data)
{
    auto& entry = *static_cast<Stream*>(data);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state != PA_STREAM_FAILED && state != PA_STREAM_TERMINATED)
        return;
    // A program's stream ends with the program: only the monitored device failing is a
    // failure of the capture. The stream is released later, outside its own callback.
    entry.dead = true;
    if (entry.sinkInput == PA_INVALID_INDEX)
    {
        const int error = pa_context_errno(pa_stream_get_context(stream));
        entry.owner->failed.store(error != 0 ? error : PA_ERR_NOENTITY, std::memory_order_release);
    }
}

void PulseCapture::onEvent(pa_context*, pa_subscription_event_type_t type, uint32_t index, void* data)
{
    auto& self = *static_cast<PulseCapture*>(data);
    if (!self.running || (type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT)
        return;
    const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if (kind == PA_SUBSCRIPTION_EVENT_REMOVE)
    {
        if (Stream* entry = self.streamFor(index))
            entry->dead = true;
        return;
    }
    self.lookUp(index);
}

void PulseCapture::onInputInfo(pa_context*, const pa_sink_input_info* info, int eol, void* data)
{
    auto* request = static_cast<Request*>(data);
    if (eol != 0 || info == nullptr)
        return;
    request->owner->consider(sinkInputFrom(*info));
}

// The stream's client answered, or could not be asked (eol below 0): the stream is judged
// with what is known then. The end of a good answer (eol 1) needs nothing more.
void PulseCapture::onClientInfo(pa_context*, const pa_client_info* info, int eol, void* data)
{
    auto* request = static_cast<Request*>(data);
    if (info != nullptr)
        takeProgramFromClient(request->input, clientFrom(*info));
    if (info != nullptr || eol < 0)
        request->owner->consider(request->input, true);
}

void PulseCapture::onSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* data)
{
    auto* request = static_cast<Request*>(data);
    if (eol != 0)
        return;
    PulseCapture& self = *request->owner;
    if (info == nullptr || !self.running || self.streamFor(request->input.index) != nullptr)
        return;
    const std::string monitor = std::to_string(info->monitor_source);
    if (Stream* made = self.makeStream(monitor, request->input.index, request->input.sink))
        self.mixer->setLive(made->input, !request->input.corked);
}

void PulseCapture::onFlush(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data)
{
    auto& self = *static_cast<PulseCapture*>(data);
    if (!self.running)
        return;
    self.dropDeadStreams();
    const int64_t now = monotonicNanos();
    self.readSettled(now, false);
    self.mixer->emit(now);
    self.scheduleFlush();
}
} // namespace wendloft::platform
