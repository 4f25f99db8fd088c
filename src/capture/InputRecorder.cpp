/*
 * Lists the system's ALSA audio inputs and records one channel or a stereo pair from one of them
 * on the recorder thread. InputCapture is the device callback: it copies each block into a
 * FIFO-indexed frame ring and flags any break in a sticky status. InputRun opens and checks the
 * device, creates the take through the recorder's prepareCapture, and then drains the ring into
 * LoopbackRecorder::keep every few milliseconds until the thread is told to exit or the capture
 * fails. runInput publishes the set-up result through startError and startedEvent before any
 * recording begins, and record runs only after a set-up that returned no error.
 */
#include "capture/InputRecorder.h"

#include "capture/InputPermission.h"
#include "capture/LoopbackRecorderCommon.h"
#include "platform/SoundLibraryLog.h"

#include <algorithm>
#include <cmath>

namespace wendloft
{
namespace
{
// Size of the scratch buffers that drain() reads into, and so the most frames handed to keep() in
// one call.
constexpr int drainFrames = 4096;
constexpr double lowestRate = 8000.0;
constexpr double highestRate = 768000.0;

bool isUsableRate(double rate)
{
    return std::isfinite(rate) && rate >= lowestRate && rate <= highestRate;
}

// Rates count as equal within half a hertz, so a device reporting 44099.7 counts as offering
// 44100.
bool offers(const juce::Array<double>& rates, double rate)
{
    for (double offered : rates)
        if (std::abs(offered - rate) < 0.5)
            return true;
    return false;
}

// The device's own rate when it is offered, else 48000, else 44100, else the first offered.
double chooseRate(juce::AudioIODevice& device)
{
    // A device running at 96000 that offers {44100, 96000} keeps 96000; one reporting 0 that
    // offers {44100, 88200} gets 44100; one that offers only {88200} gets 88200. An empty list is
    // taken as accepting anything, so a usable current rate is kept, and otherwise 48000 is tried.
    const double current = device.getCurrentSampleRate();
    const auto rates = device.getAvailableSampleRates();
    if (isUsableRate(current) && (rates.isEmpty() || offers(rates, current)))
        return current;
    if (rates.isEmpty())
        return 48000.0;
    if (offers(rates, 48000.0))
        return 48000.0;
    if (offers(rates, 44100.0))
        return 44100.0;
    return rates.getFirst();
}

// Builds a label such as "Interface - In 1 / In 2" for a pair, or "Interface - In 1" for one
// channel; callers check that the channels exist before calling.
juce::String labelFor(const juce::String& deviceName, const juce::StringArray& channelNames, int first, int count)
{
    juce::String label = deviceName + " - " + channelNames[first];
    if (count == 2)
        label << " / " << channelNames[first + 1];
    return label;
}
} // namespace

void InputDeviceTypeDeleter::operator()(juce::AudioIODeviceType* type) const
{
    delete type;
    // Quietening again after the delete covers the logging that the deleted ALSA type hands back
    // when it goes.
    platform::quietenSoundLibraryLogs();
}

InputDeviceType makeInputDeviceType()
{
    platform::quietenSoundLibraryLogs();
    // May hold null when the system has no ALSA type; every caller checks for that before use.
    return InputDeviceType(juce::AudioIODeviceType::createAudioIODeviceType_ALSA());
}

std::vector<InputDevice> listInputDevices()
{
    std::vector<InputDevice> devices;
    auto type = makeInputDeviceType();
    if (type == nullptr)
        return devices;
    type->scanForDevices();
    const auto names = type->getDeviceNames(true);
    const int defaultIndex = type->getDefaultDeviceIndex(true);
    for (int i = 0; i < names.size(); ++i)
    {
        // Each device is created only to read its input channel names and is freed at the end of
        // the iteration. A name whose device cannot be created is left out of the list, so list
        // positions need not match the type's indices.
        std::unique_ptr<juce::AudioIODevice> device(type->createDevice({}, names[i]));
        if (device != nullptr)
            devices.push_back({ names[i], names[i], device->getInputChannelNames(), i == defaultIndex });
    }
    return devices;
}

// The FIFO and the frame vector share one size, at least 2, so the FIFO's indices address frames
// directly.
InputCapture::InputCapture(double rate, int channelCount, int capacity)
    : sampleRate(rate), channels(channelCount), fifo(std::max(capacity, 2)),
      frames(static_cast<std::size_t>(std::max(capacity, 2)))
{
}

void InputCapture::audioDeviceIOCallbackWithContext(const float* const* inputs, int numInputs, float* const* outputs,
                                                    int numOutputs, int numSamples,
                                                    const juce::AudioIODeviceCallbackContext&)
{
    // Outputs are always zeroed, even after a failure, so an opened device never plays back stale
    // buffer contents.
    for (int i = 0; i < numOutputs; ++i)
        if (outputs != nullptr && outputs[i] != nullptr && numSamples > 0)
            std::fill(outputs[i], outputs[i] + numSamples, 0.0f);
    // Any status other than running is never reset here, so once a break is flagged the callback
    // stops writing for the rest of the capture.
    if (numSamples < 1 || status.load(std::memory_order_relaxed) != running)
        return;
    // A mono capture needs only the first input buffer, while a pair needs the first two. Fewer
    // buffers than the opened channel count flags channelsMissing instead of reading past them.
    if (inputs == nullptr || numInputs < channels || inputs[0] == nullptr || (channels == 2 && inputs[1] == nullptr))
    {
        status.store(channelsMissing);
        return;
    }
    // A block is written whole or not at all; a partial write would leave a silent gap inside the
    // take.
    if (fifo.getFreeSpace() < numSamples)
    {
        status.store(overflow);
        return;
    }
    const float* left = inputs[0];
    // A mono input is copied to both sides of each stereo frame.
    const float* right = channels == 2 ? inputs[1] : inputs[0];
    const auto scope = fifo.write(numSamples);
    auto copy = [&](int start, int count, int from) {
        for (int i = 0; i < count; ++i)
            frames[static_cast<std::size_t>(start + i)] = { left[from + i], right[from + i] };
    };
    // The write may wrap around the end of the ring: the second part continues from source offset
    // blockSize1 at the start of the ring.
    copy(scope.startIndex1, scope.blockSize1, 0);
    copy(scope.startIndex2, scope.blockSize2, scope.blockSize1);
}

void InputCapture::audioDeviceAboutToStart(juce::AudioIODevice* device)
{
    if (device == nullptr)
        return;
    // The device may restart at a different rate or channel set than the capture was made for.
    // Frames at another rate would corrupt the take, so the mismatch ends the writing and record()
    // reports it.
    if (std::abs(device->getCurrentSampleRate() - sampleRate) > 0.01
        || device->getActiveInputChannels().countNumberOfSetBits() != channels)
        status.store(deviceChanged);
}

void InputCapture::audioDeviceStopped()
{
    status.store(deviceChanged);
}

void InputCapture::audioDeviceError(const juce::String&)
{
    status.store(deviceChanged);
}

int InputCapture::read(float* left, float* right, int maxFrames)
{
    // Never takes more than is ready, so an empty FIFO returns 0, which drain() takes as the sign
    // to stop.
    const auto scope = fifo.read(std::min(maxFrames, fifo.getNumReady()));
    auto copy = [&](int start, int count, int to) {
        for (int i = 0; i < count; ++i)
        {
            const auto& frame = frames[static_cast<std::size_t>(start + i)];
            left[to + i] = frame.left;
            right[to + i] = frame.right;
        }
    };
    copy(scope.startIndex1, scope.blockSize1, 0);
    copy(scope.startIndex2, scope.blockSize2, scope.blockSize1);
    return scope.blockSize1 + scope.blockSize2;
}

namespace
{
// The steps of an input recording on the recorder thread; each start failure is the
// sentence the recorder reports.
class InputRun
{
public:
    explicit InputRun(LoopbackRecorder& owner) : recorder(owner) {}

    // The device is stopped in the body, before the members are destroyed, because capture is
    // destroyed before device and the callback must not run on a freed InputCapture. device is
    // declared after type, so it also goes before the type that created it.
    ~InputRun()
    {
        if (device != nullptr)
        {
            device->stop();
            device->close();
        }
    }

    juce::String setUp();
    void record();

private:
    juce::String openDevice();
    void drain();

    LoopbackRecorder& recorder;
    InputDeviceType type;
    std::unique_ptr<juce::AudioIODevice> device;
    std::unique_ptr<InputCapture> capture;
    std::vector<float> left = std::vector<float>(drainFrames);
    std::vector<float> right = std::vector<float>(drainFrames);
};

juce::String InputRun::openDevice()
{
    const RecordSource& source = recorder.source;
    type = makeInputDeviceType();
    if (type == nullptr)
        return "Audio input is unavailable on this computer.";
    type->scanForDevices();
    const auto names = type->getDeviceNames(true);
    // An empty device name means the system's default input; a name no longer listed gives -1 and
    // the unavailable-device message.
    const int index = source.device.isNotEmpty() ? names.indexOf(source.device) : type->getDefaultDeviceIndex(true);
    if (index < 0 || index >= names.size())
        return "The selected microphone or interface is unavailable. Reconnect it or choose an input in RECORD FROM.";
    device.reset(type->createDevice({}, names[index]));
    if (device == nullptr)
        return "The selected audio input could not be opened.";

    const auto channelNames = device->getInputChannelNames();
    // For example, with four channel names, a pair starting at channel 3 needs channels 3 and 4
    // and is refused, while a pair starting at 2 fits.
    if ((source.channels != 1 && source.channels != 2) || source.channel < 0
        || source.channel + source.channels > channelNames.size())
    {
        device.reset();
        return "Those input channels are unavailable. Choose a channel or stereo pair in RECORD FROM.";
    }
    juce::BigInteger wanted;
    // With channel 2 and a pair, bits 2 and 3 are set; only inputs are opened, with no outputs.
    wanted.setRange(source.channel, source.channels, true);

    const double rate = chooseRate(*device);
    if (! isUsableRate(rate))
    {
        device.reset();
        return "This input's sample rate is not supported.";
    }
    const juce::String error = device->open(wanted, {}, rate, device->getDefaultBufferSize());
    if (error.isNotEmpty())
    {
        device.reset();
        return "Wendloft could not open the microphone/interface: " + error
               + ". Check that it is plugged in and not in use by another program.";
    }
    const double opened = device->getCurrentSampleRate();
    // A device may open without an error yet choose another rate or channel set; the check
    // requires exactly the requested channels, and the rate actually opened becomes the take's
    // rate.
    if (! isUsableRate(opened) || device->getActiveInputChannels() != wanted)
    {
        device->close();
        device.reset();
        return "The interface did not open the selected channels and sample rate. Choose an input again.";
    }
    recorder.hasVolume = false; // an input has no output volume
    // prepareCapture builds the take and, unless the recorder is only listening, opens the take
    // file, so a later start failure must discard that file.
    recorder.prepareCapture(opened, source.channels,
                            labelFor(device->getName(), channelNames, source.channel, source.channels));
    return {};
}

juce::String InputRun::setUp()
{
    // The permission check comes before any device is opened, so a refused or unasked permission
    // never opens the input.
    if (inputAccess() != InputAccess::allowed)
        return "Check that the input is plugged in and not in use by another program, then press REC again.";
    if (auto error = openDevice(); error.isNotEmpty())
        return error;
    const double rate = recorder.sampleRate;
    // The ring holds two seconds of frames plus one, 96001 at 48000 Hz, so the 5 ms drain loop can
    // fall far behind before an overflow.
    capture = std::make_unique<InputCapture>(rate, recorder.source.channels, static_cast<int>(rate * 2.0) + 1);
    device->start(capture.get());
    if (device->isPlaying())
        return {};
    // A device that did not start is released and the just-created take file is deleted, leaving
    // no empty take behind.
    device->stop();
    device->close();
    device.reset();
    recorder.discardTakeFile();
    return "The audio input did not start. Check its connection and microphone permission.";
}

void InputRun::drain()
{
    // Once keep() has stopped the take for silence, the rest of the FIFO is left unread, so
    // nothing past the stop point reaches the take.
    while (! recorder.stoppedBySilence)
    {
        const int count = capture->read(left.data(), right.data(), drainFrames);
        if (count == 0)
            return;
        recorder.keep(left.data(), right.data(), count);
    }
}

void InputRun::record()
{
    while (! recorder.threadShouldExit())
    {
        drain();
        const int status = capture->status.load();
        // A device that stopped playing without a callback notice is treated like a changed
        // device; the failure text tells the user that what was captured so far is kept.
        if (status != InputCapture::running || ! device->isPlaying())
        {
            recorder.fail(status == InputCapture::overflow
                              ? "Audio input could not keep up. Recording stopped; the captured audio is kept."
                              : "The audio input stopped or changed. Reconnect it and press REC for a new take; "
                                "the captured audio is kept.");
            break;
        }
        recorder.wait(5);
    }
    // The device is stopped before the last drain so no new frames arrive, and whatever was still
    // in the FIFO reaches the take before the file is closed.
    device->stop();
    drain();
    device->close();
    device.reset();
    recorder.closeTakeFile();
}
} // namespace

void LoopbackRecorder::runInput()
{
    InputRun run(*this);
    // startError is set before the event is signalled, because start() reads it as soon as its
    // wait returns.
    startError = run.setUp();
    startedEvent.signal();
    if (startError.isEmpty())
        run.record();
}
} // namespace wendloft
