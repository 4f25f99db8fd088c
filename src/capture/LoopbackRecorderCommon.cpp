/*
 * Holds the shared core of LoopbackRecorder: starting and stopping the recorder thread, resetting
 * every per-capture field, and turning incoming frames into a take. start() resets the state and
 * launches the thread, whose capture source calls prepareCapture once the device rate is known and
 * then feeds blocks to keep(). keep() chooses a path for each block: a standby ring while only
 * listening, a pre-roll ring while auto-record waits for sound, or appendRun into the in-memory
 * Take and the WAV file, with silence detection that ends the thread. The failure text and the
 * opened file name are guarded by failureLock because other threads read them while the recorder
 * thread writes them.
 */
#include "capture/LoopbackRecorderCommon.h"

#include "model/FiniteOr.h"
#include "model/SignalLevels.h"

#include "capture/SystemAudioCapture.h"
#include "platform/ExclusiveFile.h"
#include "platform/PulseAudio.h"
#include "platform/ThreadEnding.h"

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace wendloft
{
namespace
{
// After this many taken names in a row the take is recorded into memory only, without a file.
constexpr int maxNameAttempts = 1000;
constexpr int recorderStopWaitMs = 3000;
// How much of the take's memory past what is recorded is kept resident: 8 MiB is about 20
// seconds of stereo 48 kHz, far more than the toucher needs to stay ahead of a recording.
constexpr int64_t recorderTouchAheadBytes = int64_t { 8 } << 20;

// Converts seconds to whole frames, clamped to maxRingFrames: 0.5 s at 44100 gives 22050. Zero,
// negative and NaN inputs all give 0, because the test is written as !(frames > 0).
int ringFrames(double seconds, double rate)
{
    const double frames = std::floor(seconds * rate);
    if (!(frames > 0.0))
        return 0;
    return static_cast<int>(std::min<double>(frames, static_cast<double>(LoopbackRecorder::maxRingFrames)));
}


// "Take 2024-05-01 10.00.00.wav", then "Take 2024-05-01 10.00.00 (2).wav" and so on.
juce::File candidateName(const juce::File& file, int attempt)
{
    // Attempt 1 is the name as given; the numbering starts at (2).
    if (attempt == 1)
        return file;
    return file.getSiblingFile(file.getFileNameWithoutExtension() + " (" + juce::String(attempt) + ")"
                               + file.getFileExtension());
}

// Puts a block into a ring, keeping its newest frames when the block is longer.
void intoRing(std::vector<float>& ringLeft, std::vector<float>& ringRight, int& filled, int& writeIndex,
              const float* left, const float* right, int frames)
{
    // Example: a ring of 4 with writeIndex 3 and a block of 6 skips the 2 oldest frames, writes 1
    // frame at index 3, wraps, writes 3 frames at 0 to 2, and leaves writeIndex at 3 with filled
    // at 4.
    const int size = static_cast<int>(ringLeft.size());
    if (size == 0 || frames <= 0)
        return;
    const int skip = std::max(0, frames - size);
    int remaining = frames - skip;
    const float* fromLeft = left + skip;
    const float* fromRight = right + skip;
    while (remaining > 0)
    {
        const int run = std::min(remaining, size - writeIndex);
        std::copy(fromLeft, fromLeft + run, ringLeft.begin() + writeIndex);
        std::copy(fromRight, fromRight + run, ringRight.begin() + writeIndex);
        fromLeft += run;
        fromRight += run;
        remaining -= run;
        writeIndex = (writeIndex + run) % size;
    }
    filled = std::min(size, filled + frames);
}
} // namespace

LoopbackRecorder::LoopbackRecorder() : juce::Thread("Wendloft loopback")
{
    // Defaults for the tap factory and the clock, held as replaceable members rather than called
    // directly.
    makeTap = makeSystemAudioTap;
    hostNanos = platform::monotonicNanos;
}

LoopbackRecorder::~LoopbackRecorder()
{
    platform::endThread(*this, -1);
}

juce::String LoopbackRecorder::start(const RecordSource& newSource, const juce::File& takeFile, bool listenOnly,
                                     const AutoRecord& options, double preRoll)
{
    // A capture that did not end in time still owns the take, the file and the rings: no new
    // capture starts on them until it has.
    if (!platform::endThread(*this, recorderStopWaitMs))
        return "Wendloft could not start listening.";
    // The reset happens only after the previous thread has ended, so it never changes state that a
    // running capture still uses.
    resetForCapture(newSource, takeFile, listenOnly, options, preRoll);
    if (!startThread(juce::Thread::Priority::high))
        return "Wendloft could not start listening.";
    // The thread signals startedEvent once its source is set up or has failed; a source that gives
    // no answer within six seconds is treated as a hung audio system.
    if (!startedEvent.wait(6000))
    {
        platform::endThread(*this, recorderStopWaitMs);
        return "The audio system did not answer when Wendloft asked to listen.";
    }
    if (startError.isNotEmpty())
    {
        platform::endThread(*this, recorderStopWaitMs);
        return startError;
    }
    return {};
}

void LoopbackRecorder::stop()
{
    // A capture left to end stops its toucher itself on its way out.
    if (platform::endThread(*this, recorderStopWaitMs))
        toucher.stop();
}

void LoopbackRecorder::resetForCapture(const RecordSource& newSource, const juce::File& takeFile, bool listenOnly,
                                       const AutoRecord& options, double preRoll)
{
    source = newSource;
    file = takeFile;
    autoRecord = options;
    // The auto pre-roll is clamped to the range from 0 to maxAutoPreRollSeconds; the standby
    // pre-roll exists only while listening, and is 0 for a direct recording.
    autoRecord.preRoll = std::clamp(finiteOr(options.preRoll, 0.0), 0.0, maxAutoPreRollSeconds);
    autoRecord.stopAfterSilence = std::max(0.0, finiteOr(options.stopAfterSilence, 0.0));
    preRoll = finiteOr(preRoll, 0.0);
    preRollSeconds = (listenOnly && preRoll > 0.0) ? std::min(preRoll, maxPreRollSeconds) : 0.0;

    // A negative value means that no pre-roll has been asked to be kept; keep() consumes a
    // positive one once.
    preRollToKeep = -1.0;
    bufferedSeconds = 0.0;
    standbyFilled = standbyWrite = 0;
    takeOpen = false;
    standby = listenOnly;
    waitingForSound = autoRecord.on;
    stoppedBySilence = false;
    silentFramesAtStop = 0;
    silentFrames = 0;
    autoFilled = autoWrite = 0;
    heardSound = false;
    skipped = 0;
    startError.clear();
    startedEvent.reset();
    {
        const juce::ScopedLock lock(failureLock);
        failure.clear();
        openedFile = juce::File();
    }
    peakLeft = peakRight = 0.0f;
    sumSquaresLeft = sumSquaresRight = 0.0f;
    meterFrames = 0;
    writeFailed = false;
    framesSinceRefresh = 0;
}

void LoopbackRecorder::prepareCapture(double rate, int channelCount, const juce::String& sourceLabel)
{
    sampleRate = rate;
    // Any count of 1 or less records mono, and any larger count records a stereo pair.
    channels = channelCount <= 1 ? 1 : 2;
    label = sourceLabel;
    take = std::make_shared<Take>(sampleRate, channels, takeSeconds);
    toucher.follow(take, recorderTouchAheadBytes, take->capacity);
    // The auto-record ring always holds at least half a second, so the onset of a sound is kept
    // even with no pre-roll: 0.2 s asked at 48000 still gives 24000 frames.
    const int autoSize = std::max(ringFrames(std::max(autoRecord.preRoll, 0.5), sampleRate), 1);
    autoLeft.assign(static_cast<size_t>(autoSize), 0.0f);
    autoRight.assign(static_cast<size_t>(autoSize), 0.0f);
    const int standbySize = ringFrames(preRollSeconds, sampleRate);
    standbyLeft.assign(static_cast<size_t>(standbySize), 0.0f);
    standbyRight.assign(static_cast<size_t>(standbySize), 0.0f);
    closeTakeFile();
    // While only listening the file is opened later, by keep(), when the take actually begins.
    if (!standby)
        openTape();
}

juce::String LoopbackRecorder::takeFailure()
{
    // Reading and clearing under one lock reports each failure once, even if fail() runs at the
    // same time.
    const juce::ScopedLock lock(failureLock);
    auto text = failure;
    failure.clear();
    return text;
}

void LoopbackRecorder::fail(const juce::String& text)
{
    const juce::ScopedLock lock(failureLock);
    // A later failure replaces an earlier one that has not been taken yet.
    failure = text;
}

bool LoopbackRecorder::hasFailure() const
{
    const juce::ScopedLock lock(failureLock);
    return failure.isNotEmpty();
}

OutputVolume LoopbackRecorder::getVolume() const
{
    return { hasVolume.load(), volumeScalar.load(), volumeDb.load(), volumeMuted.load() };
}

juce::File LoopbackRecorder::getTakeFile() const
{
    const juce::ScopedLock lock(failureLock);
    return openedFile;
}

void LoopbackRecorder::openTape()
{
    // takeOpen is set even when no file results, so appendRun does not try to open a file again on
    // every block.
    takeOpen = true;
    writer.reset();
    stream = nullptr;
    if (file == juce::File())
        return;
    file.getParentDirectory().createDirectory();

    // A take file is never replaced: when the name is taken (two recordings in one second,
    // an hour repeated when the clocks go back), the take gets a name of its own beside it.
    juce::File target;
    int descriptor = -EEXIST;
    // Only a taken name (-EEXIST) moves on to the next candidate; any other error ends the search
    // with no file.
    for (int attempt = 1; attempt <= maxNameAttempts && descriptor == -EEXIST; ++attempt)
    {
        target = candidateName(file, attempt);
        descriptor = platform::createExclusiveFile(target.getFullPathName().toStdString());
    }
    if (descriptor < 0)
        return; // recorded into the take alone

    auto output = std::make_unique<platform::DescriptorOutputStream>(descriptor);
    auto* raw = output.get();
    juce::WavAudioFormat wav;
    writer.reset(wav.createWriterFor(output.get(), sampleRate, static_cast<unsigned int>(channels), 32, {}, 0));
    // On failure the stream is still owned here and is freed, and the empty file is deleted.
    if (writer == nullptr)
    {
        output.reset();
        target.deleteFile();
        return;
    }
    output.release(); // the writer owns it now
    stream = raw;
    framesSinceRefresh = 0;
    // The header is written immediately, so even a take that ends at once leaves a readable file.
    refreshTakeFile();
    const juce::ScopedLock lock(failureLock);
    openedFile = target;
}

void LoopbackRecorder::discardTakeFile()
{
    // The writer is destroyed first so the file is closed before it is deleted.
    writer.reset();
    stream = nullptr;
    juce::File made;
    {
        const juce::ScopedLock lock(failureLock);
        made = openedFile;
        openedFile = juce::File();
    }
    if (made != juce::File())
        made.deleteFile();
}

void LoopbackRecorder::closeTakeFile()
{
    if (writer == nullptr)
        return;
    // After a write failure the final flush is skipped, since it would only fail again.
    if (!writeFailed)
        refreshTakeFile();
    writer.reset();
    stream = nullptr;
}

// Brings the header up to date and pushes the audio to the disk, so that a crash or a
// power cut leaves a file that opens with everything up to about a second ago.
void LoopbackRecorder::refreshTakeFile()
{
    // The counter restarts even when there is nothing to flush, so appendRun does not call this on
    // every block.
    framesSinceRefresh = 0;
    if (writer == nullptr || stream == nullptr || writeFailed)
        return;
    if (!writer->flush() || !stream->syncToDisk() || stream->error() != 0)
        failWriting();
}

void LoopbackRecorder::failWriting()
{
    // writeFailed stops all further writes and flushes; the in-memory take keeps recording until
    // the thread ends.
    writeFailed = true;
    fail("Writing the take file failed - is the disk full?");
    signalThreadShouldExit();
}

void LoopbackRecorder::meter(const float* left, const float* right, int frames)
{
    if (frames <= 0)
        return;
    raisePeak(peakLeft, largestMagnitude(left, frames));
    raisePeak(peakRight, largestMagnitude(right, frames));
    sumSquaresLeft.fetch_add(sumOfSquares(left, frames));
    sumSquaresRight.fetch_add(sumOfSquares(right, frames));
    meterFrames.fetch_add(frames);
}

float LoopbackRecorder::thresholdLevel() const
{
    // Converts decibels to amplitude: -20 dB gives 0.1. A threshold of -100 dB or lower gives 0,
    // which makes every block count as loud.
    return autoRecord.thresholdDb > -100.0f ? std::pow(10.0f, autoRecord.thresholdDb * 0.05f) : 0.0f;
}

void LoopbackRecorder::appendRun(const float* left, const float* right, int frames)
{
    if (frames <= 0)
        return;
    if (!takeOpen)
        openTape();
    const float* sources[2] = { left, right };
    // The Take reports how many frames it accepted; only those frames go to the file, so the file
    // and the take stay the same length.
    const int taken = take->append(sources, frames);
    if (writer != nullptr && taken > 0 && !writeFailed)
    {
        if (!writer->writeFromFloatArrays(sources, channels, taken) || stream->error() != 0)
            failWriting();
        else if ((framesSinceRefresh += taken) >= static_cast<int64_t>(sampleRate))
            refreshTakeFile();
    }
    if (taken < frames)
    {
        fail("The tape is full: a take can be up to 24 hours long.");
        signalThreadShouldExit();
    }
}

// Appends the newest `count` frames of a ring, oldest first.
void LoopbackRecorder::appendRing(const std::vector<float>& ringLeft, const std::vector<float>& ringRight,
                                  int filled, int writeIndex, int count)
{
    const int size = static_cast<int>(ringLeft.size());
    count = std::min(count, filled);
    if (size == 0 || count <= 0)
        return;
    // Example: a ring of 8 with writeIndex 2 and count 5 starts at index 5 and appends 5, 6, 7 and
    // then 0, 1; the double modulo keeps C++'s negative remainder in range.
    int index = ((writeIndex - count) % size + size) % size;
    while (count > 0)
    {
        const int run = std::min(count, size - index);
        appendRun(ringLeft.data() + index, ringRight.data() + index, run);
        count -= run;
        index = (index + run) % size;
    }
}

void LoopbackRecorder::keep(const float* left, const float* right, int frames)
{
    // Metering runs before any path is chosen, so the meters move while only listening too.
    meter(left, right, frames);
    if (frames <= 0)
        return;

    if (standby)
    {
        if (!takeOpen)
            intoRing(standbyLeft, standbyRight, standbyFilled, standbyWrite, left, right, frames);
        bufferedSeconds = standbyFilled / sampleRate;
        return;
    }

    // The take begins here: audio skipped while only listening is not the take's.
    if (!takeOpen)
        skipped = 0;

    // The exchange consumes the request, so the standby audio is added to the take at most once,
    // and only when the take is just beginning.
    const double kept = preRollToKeep.exchange(-1.0);
    if (kept > 0.0 && standbyFilled > 0 && !takeOpen)
    {
        const int count = std::min(standbyFilled, ringFrames(kept, sampleRate));
        appendRing(standbyLeft, standbyRight, standbyFilled, standbyWrite, count);
        const float level = thresholdLevel();
        const int size = static_cast<int>(standbyLeft.size());
        // The kept pre-roll is scanned for sound, so stopping after silence can start counting
        // from audio heard before the take began.
        for (int i = 0, index = ((standbyWrite - count) % size + size) % size; i < count && !heardSound;
             ++i, index = (index + 1) % size)
            heardSound = std::abs(standbyLeft[static_cast<size_t>(index)]) >= level
                         || std::abs(standbyRight[static_cast<size_t>(index)]) >= level;
    }
    // The standby ring is emptied once the take begins, so its audio cannot be appended a second
    // time.
    standbyFilled = 0;
    standbyWrite = 0;
    bufferedSeconds = 0.0;

    if (!takeOpen)
        openTape();

    // Without auto-record or a silence stop, every block goes straight into the take with no level
    // checks.
    if (!autoRecord.on && autoRecord.stopAfterSilence <= 0.0)
    {
        appendRun(left, right, frames);
        return;
    }

    const float peak = std::max(largestMagnitude(left, frames), largestMagnitude(right, frames));
    const bool loud = peak >= thresholdLevel();

    if (autoRecord.on && waitingForSound)
    {
        // While waiting for sound, the file is already open but nothing is appended; the ring
        // keeps the newest audio. On the first loud block the whole ring, that block included,
        // becomes the start of the take.
        intoRing(autoLeft, autoRight, autoFilled, autoWrite, left, right, frames);
        if (loud)
        {
            appendRing(autoLeft, autoRight, autoFilled, autoWrite, autoFilled);
            autoFilled = autoWrite = 0;
            waitingForSound = false;
            silentFrames = 0;
            heardSound = true;
        }
        return;
    }

    appendRun(left, right, frames);
    // Counts quiet frames whole blocks at a time, and any loud block resets the count.
    silentFrames = loud ? 0 : silentFrames + frames;
    heardSound = heardSound || loud;
    // The stop needs sound first, so a take that has been silent from its start never stops
    // itself. For example, 3 s at 48000 Hz needs 144000 quiet frames in a row.
    if (autoRecord.stopAfterSilence > 0.0 && heardSound
        && static_cast<double>(silentFrames) >= autoRecord.stopAfterSilence * take->sampleRate)
    {
        silentFramesAtStop = silentFrames;
        stoppedBySilence = true;
        signalThreadShouldExit();
    }
}
} // namespace wendloft
