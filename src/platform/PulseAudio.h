#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_sink_input_info;
struct pa_client_info;

namespace wendloft::platform
{
// One output device (sink) as the sound server describes it.
struct PulseSink
{
    uint32_t index = 0;
    std::string name;            // stable identifier
    std::string description;     // the name people see
    std::string monitorSource;   // the source that hears everything the sink plays
    uint32_t monitorIndex = 0;
    int channels = 0;
    uint32_t rate = 0;
    bool muted = false;
    double volume = 1.0;         // mean of the channel volumes, 1 = 100 %
    bool decibelVolume = false;  // the volume maps to dB
    double volumeDb = 0.0;       // that dB value (-infinity for silence) when decibelVolume
};

// One playing stream (sink input) and the program it belongs to.
struct PulseSinkInput
{
    uint32_t index = 0;
    uint32_t sink = 0;
    uint32_t client = 0;
    int processId = -1;
    std::string binary;          // application.process.binary
    std::string applicationId;   // application.id
    std::string applicationName; // application.name
    bool corked = false;
};

// One connected client program.
struct PulseClient
{
    uint32_t index = 0;
    int processId = -1;
    std::string binary;
    std::string applicationId;
    std::string applicationName;
};

// A connection to the sound server (PulseAudio, or PipeWire's PulseAudio service) on a
// threaded event loop of its own. The listing calls wait for the server's answer.
class PulseConnection
{
public:
    PulseConnection();
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    // Connects as `clientName`; returns 0 or a sound-server error code. Never starts a server.
    int connect(const char* clientName, int timeoutMs = 3000);
    bool isConnected() const;
    int lastError() const;

    std::vector<PulseSink> sinks();
    // Each stream with its program's details, from its client where the stream lacks them.
    std::vector<PulseSinkInput> sinkInputs();
    std::vector<PulseClient> clients();
    std::string defaultSinkName();
    // Whether PipeWire serves the connection (it names itself "PulseAudio (on PipeWire ...)")
    // rather than the PulseAudio daemon.
    bool servedByPipeWire();

    pa_threaded_mainloop* mainloop() const { return loop; }
    pa_context* context() const { return ctx; }

private:
    pa_threaded_mainloop* loop = nullptr;
    pa_context* ctx = nullptr;
};

// Holds a connection's event-loop lock for a scope: needed around every call into the
// sound-server library from outside its own callbacks.
class PulseLoopLock
{
public:
    explicit PulseLoopLock(pa_threaded_mainloop* loop);
    ~PulseLoopLock();
    PulseLoopLock(const PulseLoopLock&) = delete;
    PulseLoopLock& operator=(const PulseLoopLock&) = delete;

private:
    pa_threaded_mainloop* mainloop;
};

// A playing stream's details as the server reports them.
PulseSinkInput sinkInputFrom(const pa_sink_input_info& info);
PulseClient clientFrom(const pa_client_info& info);

// Whether a stream leaves out which process plays it. Streams that reach PipeWire's server
// through its ALSA plug-in, and its native programs, name the program on their client alone.
bool lacksProgram(const PulseSinkInput& input);

// Fills in what the stream leaves out (process id, binary, application id and name) from the
// client it belongs to, so that a program is known by the same details whichever way its
// sound reaches the server.
void takeProgramFromClient(PulseSinkInput& input, const PulseClient& client);

// The sound server's text for an error code.
std::string pulseErrorText(int code);

// CLOCK_MONOTONIC in nanoseconds: the host clock that capture stamps are counted on.
int64_t monotonicNanos();
} // namespace wendloft::platform
