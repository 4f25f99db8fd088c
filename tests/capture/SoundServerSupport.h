#pragma once

#include "RecorderTestSupport.h"
#include "platform/PulseAudio.h"
#include "support/ChildProgram.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace wendloft::test
{
// The sound server scripts/test starts; a test that needs it fails when it is missing.
inline bool soundServerRunning()
{
    const char* server = std::getenv("PULSE_SERVER");
    return server != nullptr && *server != 0;
}

#define WENDLOFT_REQUIRE_SOUND_SERVER()                                                                          \
    if (!wendloft::test::soundServerRunning())                                                                   \
    GTEST_FAIL() << "The test sound server is not running (PULSE_SERVER is not set): scripts/test starts a "     \
                    "PulseAudio daemon for these tests; run them through scripts/test."

// Amplitude of one frequency in a stretch of samples (a single-bin Fourier transform).
inline double amplitudeAt(const std::vector<float>& samples, size_t from, size_t count, double frequency, double rate)
{
    double re = 0, im = 0;
    const double step = 2.0 * juce::MathConstants<double>::pi * frequency / rate;
    for (size_t i = 0; i < count && from + i < samples.size(); ++i)
    {
        re += samples[from + i] * std::cos(step * static_cast<double>(i));
        im -= samples[from + i] * std::sin(step * static_cast<double>(i));
    }
    return 2.0 * std::sqrt(re * re + im * im) / static_cast<double>(count);
}

// The level of a frequency near the end of a take, over 100 ms windows of its last 0.8 s.
// The loudest window: a player that stutters on a busy machine (it is another program) leaves
// quieter windows behind, but never a louder one, so the tone's own level shows in the
// loudest; and a sound that must be absent must be absent from every window.
inline double levelNearEnd(const Take& take, double frequency)
{
    const auto left = channelOf(take, 0);
    const auto window = static_cast<size_t>(take.sampleRate / 10);
    if (left.size() < 9 * window)
        return -1;
    std::vector<double> levels;
    for (size_t w = 0; w < 8; ++w)
        levels.push_back(amplitudeAt(left, left.size() - (9 - w) * window, window, frequency, take.sampleRate));
    return *std::max_element(levels.begin(), levels.end());
}

// Two channels written as a float WAV file, replacing any file there.
inline void writeStereoWav(const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    auto stream = file.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream.get(), rate, 2, 32, {}, 0));
    stream.release();
    writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples());
}

// A stereo sine written as a float WAV file.
inline void writeTone(const juce::File& file, double frequency, float amplitude, double seconds, double rate = 48000)
{
    const int frames = static_cast<int>(seconds * rate);
    juce::AudioBuffer<float> buffer(2, frames);
    for (int i = 0; i < frames; ++i)
    {
        const float v = amplitude * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * frequency * i / rate));
        buffer.setSample(0, i, v);
        buffer.setSample(1, i, v);
    }
    writeStereoWav(file, buffer, rate);
}

// Wendloft's own playback stand-in: a sine played from this process through JUCE's ALSA
// device, which reaches the sound server through ALSA's pulse plugin, or through the plug-in
// WENDLOFT_TEST_ALSA_OUTPUT names.
class OwnTone final : public juce::AudioIODeviceCallback
{
public:
    explicit OwnTone(double frequencyHz) : frequency(frequencyHz)
    {
        type.reset(juce::AudioIODeviceType::createAudioIODeviceType_ALSA());
        type->scanForDevices();
        const auto names = type->getDeviceNames(false);
        // The sound server's own ALSA plug-in when the run names one (PipeWire's), else
        // PulseAudio's.
        const juce::String chosen = juce::SystemStats::getEnvironmentVariable("WENDLOFT_TEST_ALSA_OUTPUT", {});
        if (chosen.isNotEmpty() && ! names.contains(chosen))
        {
            error = "the ALSA output " + chosen + " is not there: " + names.joinIntoString(", ");
            return;
        }
        const juce::String name = chosen.isNotEmpty() ? chosen
                                  : names.contains("pulse") ? "pulse"
                                  : names.contains("default") ? "default"
                                                              : names[0];
        device.reset(type->createDevice(name, {}));
        if (device == nullptr)
            return;
        juce::BigInteger outputs;
        outputs.setRange(0, 2, true);
        error = device->open({}, outputs, 48000, 480);
        if (error.isEmpty())
            device->start(this);
    }
    ~OwnTone() override
    {
        if (device != nullptr)
            device->close();
    }

    bool playing() const { return device != nullptr && error.isEmpty() && device->isPlaying(); }
    // Waits until the tone has played for a moment, so the server has settled on it (up to
    // ten seconds: a busy machine can be slow to start a stream).
    bool settle()
    {
        for (int i = 0; i < 1000 && samplesPlayed.load() < 24000; ++i)
            juce::Thread::sleep(10);
        return samplesPlayed.load() >= 24000;
    }
    juce::String error;

    void audioDeviceIOCallbackWithContext(const float* const*, int, float* const* outputs, int channels, int frames,
                                          const juce::AudioIODeviceCallbackContext&) override
    {
        for (int i = 0; i < frames; ++i)
        {
            const auto v = static_cast<float>(0.5 * std::sin(phase));
            phase += 2.0 * juce::MathConstants<double>::pi * frequency / rate;
            for (int c = 0; c < channels; ++c)
                if (outputs[c] != nullptr)
                    outputs[c][i] = v;
        }
        samplesPlayed += frames;
    }
    void audioDeviceAboutToStart(juce::AudioIODevice* d) override { rate = d->getCurrentSampleRate(); }
    void audioDeviceStopped() override {}

    std::atomic<int64_t> samplesPlayed { 0 };

private:
    std::unique_ptr<juce::AudioIODeviceType> type;
    std::unique_ptr<juce::AudioIODevice> device;
    double frequency;
    double rate = 48000;
    double phase = 0;
};

// A tone this process plays straight to the sound server on a stream that does not say which
// process plays it, as streams through PipeWire's ALSA plug-in and native PipeWire programs
// do: only the stream's client (this process's connection) knows.
class UnnamedStreamTone
{
public:
    explicit UnnamedStreamTone(double frequencyHz) : frequency(frequencyHz)
    {
        if (connection.connect("Wendloft test tone") != 0)
            return;
        platform::PulseLoopLock lock(connection.mainloop());
        pa_sample_spec spec {};
        spec.format = PA_SAMPLE_FLOAT32NE;
        spec.rate = static_cast<uint32_t>(rate);
        spec.channels = 2;
        pa_proplist* properties = pa_proplist_new();
        pa_proplist_sets(properties, PA_PROP_APPLICATION_PROCESS_ID, "");
        pa_proplist_sets(properties, PA_PROP_APPLICATION_PROCESS_BINARY, "");
        pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "ALSA plug-in [wendloft_capture_tests]");
        stream = pa_stream_new_with_proplist(connection.context(), "Playback", &spec, nullptr, properties);
        pa_proplist_free(properties);
        if (stream == nullptr)
            return;
        pa_stream_set_write_callback(stream, onWrite, this);
        pa_buffer_attr attributes {};
        attributes.maxlength = static_cast<uint32_t>(-1);
        attributes.tlength = static_cast<uint32_t>(pa_usec_to_bytes(50'000, &spec));
        attributes.prebuf = static_cast<uint32_t>(-1);
        attributes.minreq = static_cast<uint32_t>(-1);
        connected = pa_stream_connect_playback(stream, nullptr, &attributes, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) == 0;
    }
    ~UnnamedStreamTone()
    {
        if (stream == nullptr)
            return;
        platform::PulseLoopLock lock(connection.mainloop());
        pa_stream_set_write_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
    }

    // Waits until half a second has been written, so the server has settled on the stream.
    bool settle()
    {
        for (int i = 0; i < 1000 && framesWritten.load() < 24000; ++i)
            juce::Thread::sleep(10);
        return connected && framesWritten.load() >= 24000;
    }

    std::atomic<int64_t> framesWritten { 0 };

private:
    static void onWrite(pa_stream* s, size_t bytes, void* data)
    {
        auto& self = *static_cast<UnnamedStreamTone*>(data);
        std::vector<float> samples(bytes / sizeof(float) / 2 * 2);
        for (size_t i = 0; i < samples.size(); i += 2)
        {
            samples[i] = samples[i + 1] = static_cast<float>(0.5 * std::sin(self.phase));
            self.phase += 2.0 * juce::MathConstants<double>::pi * self.frequency / self.rate;
        }
        pa_stream_write(s, samples.data(), samples.size() * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE);
        self.framesWritten += static_cast<int64_t>(samples.size() / 2);
    }

    platform::PulseConnection connection;
    pa_stream* stream = nullptr;
    bool connected = false;
    double frequency;
    double rate = 48000;
    double phase = 0;
};
} // namespace wendloft::test
