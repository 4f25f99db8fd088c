#include "io/TakeLoader.h"

#include "io/AudioEndReader.h"
#include "io/DiskReadText.h"
#include "io/FfmpegAudioFormat.h"
#include "model/NoThreadText.h"
#include "model/TakeAppender.h"
#include "platform/ThreadEnding.h"
#include "platform/ThreadStarting.h"

#include <algorithm>
#include <thread>

namespace wendloft
{
namespace
{
constexpr int stopTimeoutMs = 5000;
constexpr int blockFrames = 65536;
constexpr double takeSeconds = 86400.0;
// How far ahead of the decoder the toucher keeps the take's memory resident: the memory a file
// that ends early (or claims more than it holds) can cost beyond its frames.
constexpr juce::int64 touchAheadBytes = juce::int64 { 64 } << 20;

const juce::String partialFailure = "Part of the file could not be read; Wendloft kept what it could.";
const juce::String stillReading = "One moment - Wendloft is still loading.";

juce::String cannotRead(const juce::String& fileName)
{
    return "Wendloft can't read " + fileName + " - try WAV, MP3, FLAC, AIFF, Ogg or M4A / AAC / ALAC.";
}

juce::String holdsNoAudio(const juce::String& fileName)
{
    return fileName + " holds no audio.";
}

juce::String partLostToTheDisk(const juce::String& fileName, const juce::String& reason)
{
    return "Part of " + fileName + " could not be read from the disk (" + reason + "); Wendloft kept what it could.";
}
} // namespace

TakeLoader::TakeLoader() : juce::Thread("Wendloft loader")
{
    registerFormats(formats);
}

void TakeLoader::registerFormats(juce::AudioFormatManager& list)
{
    list.registerBasicFormats();
    FfmpegAudioFormat::registerWith(list);
}

TakeLoader::~TakeLoader()
{
    platform::endThread(*this, -1);
}

juce::String TakeLoader::wildcard()
{
    return "*.wav;*.wave;*.bwf;*.mp3;*.flac;*.aif;*.aiff;*.ogg;" + FfmpegAudioFormat::wildcard();
}

bool TakeLoader::isAudioFile(const juce::File& file)
{
    const auto name = file.getFileName();
    for (const auto& pattern : juce::StringArray::fromTokens(wildcard(), ";", ""))
        if (pattern.isNotEmpty() && name.matchesWildcard(pattern, true))
            return true;
    return false;
}

juce::String TakeLoader::start(const juce::File& fileToLoad)
{
    // A read that does not end in time (a stalled disk, a decoder stuck in a file) is left to
    // end: its reader and take stay its own until it has.
    if (! platform::endThread(*this, stopTimeoutMs))
        return stillReading;
    reader.reset();
    take.reset();
    file = fileToLoad;
    measuringFailure.clear();
    {
        const juce::ScopedLock lock(failureLock);
        failure.clear();
    }
    opening.store(true, std::memory_order_release);
    if (! startThread(juce::Thread::Priority::normal))
    {
        // No thread to be had (the system's limit of threads or memory is reached).
        opening.store(false, std::memory_order_release);
        return noThreadText("loading " + file.getFileName());
    }
    return {};
}

bool TakeLoader::isOpening() const
{
    return opening.load(std::memory_order_acquire);
}

void TakeLoader::cancel()
{
    platform::endThread(*this, stopTimeoutMs);
}

juce::String TakeLoader::takeFailure()
{
    const juce::ScopedLock lock(failureLock);
    auto text = failure;
    failure.clear();
    return text;
}

void TakeLoader::fail(const juce::String& text)
{
    const juce::ScopedLock lock(failureLock);
    failure = text;
}

void TakeLoader::run()
{
    const bool opened = open();
    opening.store(false, std::memory_order_release); // `take` is in place for the message thread
    if (! opened)
        return;
    toucher.follow(take, touchAheadBytes, framesToRead, TakeToucher::threadsBesideAFastWriter());
    readFrames();
    toucher.stop();
    reader.reset();
}

// Opens the file, learns its exact length and makes its take; false, with the sentence for
// the user as the failure (none when the thread is asked to stop), when it holds nothing to read.
bool TakeLoader::open()
{
    auto opened = openSoundFile(formats, file, LengthOnOpening::measuredLater);
    reader = std::move(opened.reader);
    if (opened.readFailure.isNotEmpty())
        return refuse(diskReadText(file.getFileName(), opened.readFailure));
    if (reader == nullptr || reader->sampleRate <= 0)
        return refuse(reader == nullptr ? cannotRead(file.getFileName()) : holdsNoAudio(file.getFileName()));

    auto made = makeTake();
    if (auto* measuring = dynamic_cast<ReaderMeasuringLater*>(reader.get()))
    {
        // While the length is measured, the toucher readies the take's first memory, as far as
        // the container's estimate goes, and the file's start is decoded into it.
        toucher.follow(made, touchAheadBytes, reader->lengthInSamples, TakeToucher::threadsBesideAFastWriter());
        const auto exact = measureWhileDecoding(*measuring, *made);
        toucher.stop();
        if (! exact.has_value())
            return refuse(unmeasured());
        if (made->getLength() > *exact)
            made = makeTake(); // decoded past the measured end: read again from the start
        opened.framesHeld = *exact;
    }
    if (reader->lengthInSamples <= 0)
        return refuse(holdsNoAudio(file.getFileName()));

    framesToRead = std::min<juce::int64>(made->capacity, opened.framesHeld);
    cutShort = opened.cutShort && opened.framesHeld < made->capacity;
    take = std::move(made);
    return true;
}

// Why a file's length could not be measured: the disk failed a read of it, on either reader,
// or the file could not be decoded through.
juce::String TakeLoader::unmeasured() const
{
    const auto reason = measuringFailure.isNotEmpty() ? measuringFailure : readFailureOf(*reader);
    return reason.isNotEmpty() ? diskReadText(file.getFileName(), reason) : cannotRead(file.getFileName());
}

std::shared_ptr<Take> TakeLoader::makeTake() const
{
    return std::make_shared<Take>(reader->sampleRate, (int) std::min(reader->numChannels, 2u), takeSeconds);
}

// The exact length, measured on a reader of its own while this one decodes the start of the
// file into the take; nothing when the file cannot be measured (or the thread is asked to stop).
std::optional<juce::int64> TakeLoader::measureWhileDecoding(ReaderMeasuringLater& measuring, Take& made)
{
    std::atomic<bool> measured { false };
    std::optional<juce::int64> exact;
    std::thread measurer;
    const bool started = platform::tryStartThread(measurer, [&, rate = measuring.sampleRate,
                                                             channels = measuring.numChannels] {
        if (beforeMeasuring)
            beforeMeasuring(made);
        exact = measureOnItsOwnReader(rate, channels);
        measured.store(true, std::memory_order_release);
    });
    if (! started)
    {
        // No thread to be had: the length is measured here, before anything is decoded.
        if (! measuring.measureLength([this] { return ! threadShouldExit(); }))
            return std::nullopt;
        return measuring.lengthInSamples;
    }
    decodeWhileMeasuring(measuring, made, measured);
    measurer.join();
    if (exact.has_value())
        measuring.takeMeasuredLength(*exact);
    return exact;
}

std::optional<juce::int64> TakeLoader::measureOnItsOwnReader(double rate, unsigned int channels)
{
    juce::AudioFormatManager own;
    registerFormats(own);
    auto opened = openSoundFile(own, file, LengthOnOpening::measuredLater);
    auto* measuring = dynamic_cast<ReaderMeasuringLater*>(opened.reader.get());
    // The file changed under the loader when this reader sees another format in it.
    const bool measured = measuring != nullptr && measuring->sampleRate == rate && measuring->numChannels == channels
                          && measuring->measureLength([this] { return ! threadShouldExit(); });
    measuringFailure = measuring != nullptr ? readFailureOf(*measuring) : opened.readFailure;
    if (! measured)
        return std::nullopt;
    return measuring->lengthInSamples;
}

// Decodes whole blocks from the file's start into the take until the length is known, no
// further than half the container's estimate: only a file whose estimate is more than twice
// what it holds can be decoded past its end here, and is then read again from the start.
void TakeLoader::decodeWhileMeasuring(ReaderMeasuringLater& measuring, Take& made, const std::atomic<bool>& measured)
{
    measuring.readBeforeMeasured();
    const juce::int64 bound = measuring.lengthInSamples / 2;
    juce::AudioBuffer<float> block(2, blockFrames);
    for (juce::int64 offset = 0; offset + blockFrames <= bound; offset += blockFrames)
    {
        if (measured.load(std::memory_order_acquire) || threadShouldExit())
            return;
        // A read that fails (the data ends early) leaves the rest to the main read, which goes
        // back to this block.
        if (! measuring.read(&block, 0, blockFrames, offset, true, true)
            || made.append(block.getArrayOfReadPointers(), blockFrames) < blockFrames)
            return;
    }
}

// Gives up on the file: no take, and the sentence for the user unless the thread was stopped.
bool TakeLoader::refuse(const juce::String& text)
{
    if (! threadShouldExit())
        fail(text);
    reader.reset();
    return false;
}

void TakeLoader::readFrames()
{
    // Two channels are enough: the reader hands over its first two and the take keeps no more.
    // The blocks go into the take on the appender's thread while the next ones are decoded.
    TakeAppender appender(*take, 2, blockFrames);
    juce::int64 offset = take->getLength(); // what was decoded while the length was measured
    AudioEndReader blocks(*reader, framesToRead);
    bool failed = false;
    juce::String diskFailure;
    while (offset < framesToRead && ! threadShouldExit())
    {
        const int n = (int) std::min<juce::int64>(framesToRead - offset, blockFrames);
        auto* buffer = appender.nextBlock();
        if (buffer == nullptr)
        {
            failed = true; // no memory for more of it
            break;
        }
        const auto got = blocks.read(buffer->getArrayOfWritePointers(), 2, offset, n);
        if (got.frames > 0)
            appender.handOver(got.frames);
        offset += got.frames;
        if (got.ending != AudioEndReader::Ending::notYet)
        {
            failed = got.ending != AudioEndReader::Ending::atDataEnd;
            if (got.ending == AudioEndReader::Ending::readFailed)
                diskFailure = readFailureOf(*reader);
            break;
        }
    }
    failed = ! appender.finish() || failed;
    const bool anythingRead = take->getLength() > 0;
    if (diskFailure.isNotEmpty() && ! threadShouldExit())
        fail(anythingRead ? partLostToTheDisk(file.getFileName(), diskFailure) : diskReadText(file.getFileName(), diskFailure));
    // A file whose audio ends before its first frame holds nothing that could be read.
    else if (failed || (! anythingRead && ! threadShouldExit()) || (cutShort && ! threadShouldExit()))
        fail(anythingRead ? partialFailure : cannotRead(file.getFileName()));
}
} // namespace wendloft
