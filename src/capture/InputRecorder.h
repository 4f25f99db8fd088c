#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <memory>
#include <vector>

namespace wendloft
{
// One audio input RECORD FROM offers.
struct InputDevice
{
    juce::String id;   // the device name as the system's audio device type lists it
    juce::String name; // the name shown; the same text
    juce::StringArray channelNames;
    bool isDefault = false;
};

// The audio inputs, in the order the system lists them. Message thread.
std::vector<InputDevice> listInputDevices();

// Deletes an input device type and keeps the sound libraries quiet afterwards (JUCE's ALSA type
// hands ALSA's error messages back to the terminal when it goes).
struct InputDeviceTypeDeleter
{
    void operator()(juce::AudioIODeviceType* type) const;
};
using InputDeviceType = std::unique_ptr<juce::AudioIODeviceType, InputDeviceTypeDeleter>;

// The system's audio device type that inputs are opened through, with the sound libraries'
// messages kept off the terminal; null when there is none.
InputDeviceType makeInputDeviceType();

// The device callback of an input recording: copies one channel or a stereo pair into a
// lock-free FIFO that the recorder thread empties. The callback never waits or allocates;
// a break in the stream (no room, missing channels, a stopped or changed device) ends the
// writing and is reported through `status`.
class InputCapture : public juce::AudioIODeviceCallback
{
public:
    enum Status
    {
        running = 0,
        overflow = 1,        // the FIFO had no room: nothing more is written
        channelsMissing = 2, // the callback lacked the opened channels
        deviceChanged = 3    // the device stopped, reported an error, or runs at another rate or channel count
    };

    InputCapture(double sampleRate, int channels, int capacity);
    ~InputCapture() override = default;

    void audioDeviceIOCallbackWithContext(const float* const* inputs, int numInputs, float* const* outputs,
                                          int numOutputs, int numSamples,
                                          const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart(juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;
    void audioDeviceError(const juce::String& message) override;

    // Takes up to maxFrames frames, in order; returns how many. Recorder thread.
    int read(float* left, float* right, int maxFrames);

    struct StereoFrame
    {
        float left = 0.0f;
        float right = 0.0f;
    };

    const double sampleRate;
    const int channels;
    juce::AbstractFifo fifo;
    std::vector<StereoFrame> frames;
    std::atomic<int> status { running };
};
} // namespace wendloft
