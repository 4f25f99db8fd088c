/*
 * Runs one system-audio capture over a SystemAudioTap on the recorder thread. setUp takes the tap
 * through connect, the process and output checks, tap creation, the format check, device and
 * callback creation and start. From then on the device's real-time callback (receive) folds each
 * block to stereo frames, stamps them with positions counted from startNs and pushes them into a
 * lock-free FIFO. LoopbackRecorder::run calls pass about every 5 ms; pass drains the FIFO into the
 * take, pads gaps with silence so the take keeps pace with the clock, and once a second checks
 * volume, processes, output and format. finish drains what is left and closes the take.
 */
#include "capture/SystemAudioCapture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace wendloft
{
namespace
{
// At most this many frames go to the recorder per drain and per silence write; the left, right and
// silence buffers are sized to it.
constexpr int captureBlockFrames = 4096;
// A block whose clock position lands within this many frames of where the previous block ended is
// treated as contiguous.
constexpr int64_t snapFrames = 4;
// While the FIFO is empty, silence is filled only up to this far behind the clock (plus the tap's
// delivery delay), so frames still on their way are not overtaken by padding.
constexpr int64_t behindClockNs = 150'000'000;
// Minimum spacing of the volume, process, output and format checks.
constexpr int64_t checkEveryNs = 1'000'000'000;

// Only readable 32-bit float with 1 to 8 channels and rates from 8000 to 768000 Hz is accepted;
// receive reads every delivered buffer as floats.
bool formatSupported(const TapFormat& format)
{
    return format.readable && format.isFloat && format.bitsPerChannel == 32 && format.channels >= 1
           && format.channels <= 8 && format.rate >= 8000.0 && format.rate <= 768000.0;
}

// The take's label: the application's display name, a fixed text for everything, otherwise the
// output name found at set-up.
juce::String labelFor(const RecordSource& source, const juce::String& outputName)
{
    switch (source.kind)
    {
        case RecordSource::oneApp: return source.appName;
        case RecordSource::everything: return "Everything but Wendloft";
        default: return outputName;
    }
}
} // namespace

SystemAudioCapture::SystemAudioCapture(LoopbackRecorder& owner, SystemAudioTap& device)
    : recorder(owner), tap(device)
{
}

SystemAudioCapture::~SystemAudioCapture()
{
    if (deviceStarted)
        tap.stopDevice();
}

// A status of 0 leaves the code out: ("X", -3) gives "X (sound server error -3)." and ("X") gives
// "X.".
juce::String SystemAudioCapture::setUpError(const juce::String& text, int status)
{
    juce::String sentence = text;
    if (status != 0)
        sentence << " (sound server error " << status << ")";
    return sentence + ".";
}

// Frames elapsed from startNs to host time ns, rounded down: 10 ms after the start at 48000 Hz is
// 480. Times before the start give negative counts, which callers clamp to 0.
int64_t SystemAudioCapture::framesAt(int64_t ns) const
{
    return static_cast<int64_t>(std::floor(static_cast<double>(ns - startNs) * rate / 1e9));
}

// Each step must succeed before the next; the first failure returns its sentence and leaves
// deviceStarted false, so the destructor does not stop a device that never ran.
juce::String SystemAudioCapture::setUp()
{
    const RecordSource& source = recorder.source;
    const juce::String tapError =
        "Wendloft could not capture system audio. Check that the sound server (PulseAudio or PipeWire) is running";
    if (const int status = tap.connect(); status != 0)
        return setUpError(tapError, status);

    // For one output a false answer is not an error here and set-up goes on.
    if (!tap.hasProcessesFor(source))
    {
        if (source.kind == RecordSource::oneApp)
            return setUpError(source.appName + " has no audio process open. Start it playing and try again");
        if (source.kind == RecordSource::everything)
            return setUpError("Wendloft's own audio process could not be excluded. Try again after playing a take");
    }

    juce::String outputName;
    if (source.kind == RecordSource::oneOutput)
    {
        outputUid = tap.findOutput(source.device, outputName);
        if (outputUid.isEmpty())
            return setUpError("The output could not be found");
    }
    const juce::String sourceLabel = labelFor(source, outputName);

    if (const int status = tap.createTap(source); status != 0)
        return setUpError(tapError, status);

    format = tap.readFormat();
    if (!formatSupported(format))
        return setUpError("This output's audio format is not supported");

    rate = format.rate;
    tapChannels = format.channels;
    downmix = batch::Downmix::forChannels(tapChannels, 0);
    // The FIFO holds four seconds: at 48000 Hz the size is 192001, and a juce::AbstractFifo keeps
    // one slot free, so 192000 frames fit. frames is the storage the FIFO's indices point into.
    const int fifoSize = static_cast<int>(rate * 4.0) + 1;
    fifo = std::make_unique<juce::AbstractFifo>(fifoSize);
    frames.assign(static_cast<size_t>(fifoSize), CapturedFrame {});
    // -1 tells receive that no block has arrived yet, so the first block is not snapped.
    nextPosition = -1;

    if (const int status = tap.createDevice(); status != 0)
        return setUpError("The system-audio device could not be created", status);
    if (const int status = tap.createCallback(receive, this); status != 0)
        return setUpError("The system-audio callback could not be created", status);

    // The take is stereo unless the tap is mono, since receive folds every other channel count to
    // two sides.
    recorder.prepareCapture(rate, tapChannels == 1 ? 1 : 2, sourceLabel);

    // Positions in receive are measured from this time, so it is taken before the device starts
    // delivering.
    startNs = recorder.hostNanos();
    if (const int status = tap.startDevice(); status != 0)
    {
        // The take prepared above is dropped because no audio will reach it.
        recorder.discardTakeFile();
        return setUpError("System-audio recording could not start. Check that the sound server is running", status);
    }
    deviceStarted = true;
    left.assign(captureBlockFrames, 0.0f);
    right.assign(captureBlockFrames, 0.0f);
    silence.assign(captureBlockFrames, 0.0f);
    return {};
}

// Runs on the device's real-time thread and only writes into the FIFO and atomics. A block whose
// channel count differs from the set-up format is dropped and flagged, and the next pass ends the
// capture.
void SystemAudioCapture::receive(void* context, const float* interleaved, int channels, int count, int64_t hostNs)
{
    auto& capture = *static_cast<SystemAudioCapture*>(context);
    capture.callbacks.fetch_add(1, std::memory_order_relaxed);
    if (interleaved == nullptr || count <= 0 || channels <= 0)
        return;
    capture.inputFrames.fetch_add(static_cast<uint64_t>(count), std::memory_order_relaxed);
    if (channels != capture.tapChannels)
    {
        capture.formatChanged.store(true, std::memory_order_release);
        return;
    }

    // Position of the block's first frame from its host time, rounded to nearest and clamped at 0:
    // 10.01 ms after the start at 48000 Hz is 480.48, giving 480.
    int64_t position = std::max<int64_t>(std::llround(static_cast<double>(hostNs - capture.startNs) * capture.rate / 1e9), 0);
    // If the previous block ended at 480 and this one maps to 482, it is placed at 480; a larger
    // jump stays, as a gap drain fills with silence or an overlap drain drops.
    if (capture.nextPosition >= 0 && std::abs(position - capture.nextPosition) <= snapFrames)
        position = capture.nextPosition; // small clock jitter keeps the frames contiguous
    capture.nextPosition = position + count;

    int start1, size1, start2, size2;
    capture.fifo->prepareToWrite(count, start1, size1, start2, size2);
    // When the FIFO lacks room for the whole block, one overflow is counted and only the frames
    // that fit are written; the rest are lost.
    if (size1 + size2 < count)
        capture.overflows.fetch_add(1, std::memory_order_relaxed);

    const auto& gains = capture.downmix.gains;
    int i = 0;
    // Writes consecutive frames into one of the FIFO's two runs, with i continuing across both.
    // Mono goes to both sides, stereo passes through, and more channels are mixed with the
    // downmix's per-channel left and right gains.
    auto writeRun = [&](int start, int size) {
        for (int k = 0; k < size; ++k, ++i)
        {
            const float* frame = interleaved + static_cast<ptrdiff_t>(i) * channels;
            CapturedFrame& out = capture.frames[static_cast<size_t>(start + k)];
            if (channels == 1)
                out.left = out.right = frame[0];
            else if (channels == 2)
            {
                out.left = frame[0];
                out.right = frame[1];
            }
            else
            {
                float l = 0.0f, r = 0.0f;
                for (int c = 0; c < channels; ++c)
                {
                    l += frame[c] * gains[static_cast<size_t>(c)].first;
                    r += frame[c] * gains[static_cast<size_t>(c)].second;
                }
                out.left = l;
                out.right = r;
            }
            // Each frame carries its own take position so drain can place it after a gap or drop
            // it as an overlap.
            out.position = position + i;
        }
    };
    writeRun(start1, size1);
    writeRun(start2, size2);
    capture.fifo->finishedWrite(size1 + size2);
}

void SystemAudioCapture::handOn(int count)
{
    if (count > 0)
        recorder.keep(left.data(), right.data(), count);
}

// Reads at most captureBlockFrames ready frames and appends them to the take in position order.
// written is the next take position: frames before it are dropped, and a frame ahead of it first
// hands on what was gathered, then pads silence up to its position. Every frame read is consumed,
// dropped ones included.
void SystemAudioCapture::drain(Mode mode)
{
    int start1, size1, start2, size2;
    fifo->prepareToRead(captureBlockFrames, start1, size1, start2, size2);
    int collected = 0;
    auto readRun = [&](int start, int size) {
        for (int k = 0; k < size; ++k)
        {
            const CapturedFrame& frame = frames[static_cast<size_t>(start + k)];
            if (frame.position < written)
                continue; // overlaps what the take already has
            if (frame.position > written)
            {
                handOn(collected);
                collected = 0;
                fillSilence(frame.position, mode);
            }
            left[static_cast<size_t>(collected)] = frame.left;
            right[static_cast<size_t>(collected)] = frame.right;
            ++collected;
            ++written;
        }
    };
    readRun(start1, size1);
    readRun(start2, size2);
    handOn(collected);
    fifo->finishedRead(size1 + size2);
}

// Appends silence in blocks of up to captureBlockFrames until written reaches target. It stops
// early once the recorder stopped after silence, and in normal mode once the thread is asked to
// exit; final mode ignores that request so finish can still pad after the loop ended on it.
void SystemAudioCapture::fillSilence(int64_t target, Mode mode)
{
    while (written < target && !recorder.stoppedBySilence && (mode == Mode::final || !recorder.threadShouldExit()))
    {
        const int count = static_cast<int>(std::min<int64_t>(target - written, captureBlockFrames));
        recorder.keep(silence.data(), silence.data(), count);
        written += count;
    }
}

// The first call always runs the checks; later calls run them only after more than checkEveryNs
// since the last run, and otherwise return true. Each failure reports through recorder.fail and
// returns false, which ends the loop.
bool SystemAudioCapture::checkOnceASecond(int64_t now)
{
    if (checkedOnce && now - lastCheckNs <= checkEveryNs)
        return true;
    checkedOnce = true;
    lastCheckNs = now;
    const RecordSource& source = recorder.source;

    const OutputVolume volume = tap.readVolume(source.device);
    recorder.hasVolume = volume.hasVolume;
    recorder.volumeScalar = volume.scalar;
    recorder.volumeDb = volume.db;
    recorder.volumeMuted = volume.muted;

    // Application and everything sources follow programs that start and stop playing; everything
    // must also still pass hasProcessesFor.
    if (source.kind == RecordSource::everything || source.kind == RecordSource::oneApp)
    {
        if (source.kind == RecordSource::everything && !tap.hasProcessesFor(source))
        {
            recorder.fail("Wendloft's own audio process could no longer be excluded. Record again.");
            return false;
        }
        if (tap.followProcesses(source) != 0)
        {
            recorder.fail("The programs making sound changed, and recording could not follow them. Record again.");
            return false;
        }
    }
    if (source.kind == RecordSource::oneOutput && !tap.outputStillThere())
    {
        recorder.fail("The output went away. Choose an output and record again.");
        return false;
    }
    // Compared field by field with the format read at set-up; any difference ends the capture.
    const TapFormat current = tap.readFormat();
    if (!(current == format))
    {
        recorder.fail("The output's audio format changed. Record again.");
        return false;
    }
    return true;
}

// A format change seen by the callback ends the capture at once. Otherwise skipped audio is
// counted, one block is drained, and with nothing else waiting the take is padded to framesAt(now
// − 150 ms − delivery delay): one second after the start at 48000 Hz with no delay that is 40800
// frames.
bool SystemAudioCapture::pass()
{
    if (formatChanged.load(std::memory_order_acquire))
    {
        recorder.fail("The output's audio format changed. Choose the output and record again.");
        return false;
    }
    // exchange(0) takes the overflow count and resets it in one step, so overflows the callback
    // counts meanwhile are kept for the next pass.
    recorder.skipped += overflows.exchange(0) + tap.takeGaps();
    drain(Mode::normal);
    const int64_t now = recorder.hostNanos();
    if (fifo->getNumReady() == 0)
        fillSilence(std::max<int64_t>(framesAt(now - behindClockNs - tap.deliveryDelayNs()), 0), Mode::normal);
    return checkOnceASecond(now);
}

// Stopping the device first means no frames arrive while the FIFO is emptied. Unless the take
// failed or stopped after silence, every waiting frame is drained and the take padded up to the
// moment of stopping; the take file is closed in every case.
void SystemAudioCapture::finish()
{
    if (deviceStarted)
    {
        tap.stopDevice();
        deviceStarted = false;
    }
    // Setting this environment variable logs the callback count, the frames delivered and the
    // rate.
    if (std::getenv("WENDLOFT_AUDIO_DIAGNOSTICS") != nullptr)
        juce::Logger::writeToLog("Capture callbacks=" + juce::String(static_cast<juce::int64>(callbacks.load()))
                                 + ", input frames=" + juce::String(static_cast<juce::int64>(inputFrames.load()))
                                 + ", rate=" + juce::String(rate));
    if (!recorder.hasFailure() && !recorder.stoppedBySilence && fifo != nullptr)
    {
        while (fifo->getNumReady() > 0 && !recorder.stoppedBySilence)
            drain(Mode::final);
        fillSilence(std::max<int64_t>(framesAt(recorder.hostNanos()), 0), Mode::final);
    }
    recorder.closeTakeFile();
}

// Input recording takes its own path. For system audio, startError is set before startedEvent is
// signalled on every path, so the thread waiting for the start reads the outcome; the loop then
// passes about every 5 ms until exit is asked or a pass fails.
void LoopbackRecorder::run()
{
    if (source.kind == RecordSource::audioInput)
    {
        runInput();
        toucher.stop();
        return;
    }
    std::unique_ptr<SystemAudioTap> tap = makeTap ? makeTap(source) : nullptr;
    if (tap == nullptr)
    {
        startError = "Wendloft could not capture system audio.";
        startedEvent.signal();
        return;
    }
    {
        // capture lives in its own block so it is destroyed before tap.reset, since its destructor
        // may still call tap.stopDevice.
        SystemAudioCapture capture(*this, *tap);
        startError = capture.setUp();
        startedEvent.signal();
        if (startError.isEmpty())
        {
            while (!threadShouldExit() && capture.pass())
                wait(5);
            capture.finish();
        }
    }
    tap.reset();
    toucher.stop();
}
} // namespace wendloft
