#include "io/TakeLoader.h"

#include "io/CoreAudioReader.h"
#include "platform/ThreadEnding.h"

namespace wendloft
{
namespace
{
constexpr int stopTimeoutMs = 5000;
constexpr int blockFrames = 65536;
constexpr double takeSeconds = 86400.0;

const juce::String partialFailure = "Part of the file could not be read; Wendloft kept what it could.";
const juce::String stillReading = "One moment - Wendloft is still loading.";
} // namespace

TakeLoader::TakeLoader() : juce::Thread("Wendloft loader")
{
    formats.registerBasicFormats();
    MediaFoundationAudioFormat::registerWith(formats);
}

TakeLoader::~TakeLoader()
{
    platform::endThread(*this, -1);
}

juce::String TakeLoader::wildcard()
{
    return "*.wav;*.wave;*.bwf;*.mp3;*.flac;*.aif;*.aiff;*.ogg;" + MediaFoundationAudioFormat::wildcard();
}

bool TakeLoader::isAudioFile(const juce::File& file)
{
    const auto name = file.getFileName();
    for (const auto& pattern : juce::StringArray::fromTokens(wildcard(), ";", ""))
        if (pattern.isNotEmpty() && name.matchesWildcard(pattern, true))
            return true;
    return false;
}

juce::String TakeLoader::start(const juce::File& file)
{
    // A read that does not end in time (a stalled disk, a decoder stuck in a file) is left to
    // end: its reader and take stay its own until it has.
    if (! platform::endThread(*this, stopTimeoutMs))
        return stillReading;
    reader.reset();
    auto opened = openSoundFile(formats, file);
    reader = std::move(opened.reader);

    if (reader == nullptr)
        return "Wendloft can't read " + file.getFileName() + " - try WAV, MP3, FLAC, AIFF, Ogg or M4A / AAC / ALAC.";
    if (reader->lengthInSamples <= 0 || reader->sampleRate <= 0)
    {
        reader.reset();
        return file.getFileName() + " holds no audio.";
    }

    take = std::make_shared<Take>(reader->sampleRate, (int) std::min(reader->numChannels, 2u), takeSeconds);
    framesToRead = std::min<juce::int64>(take->capacity, opened.framesHeld);
    cutShort = opened.cutShort && opened.framesHeld < take->capacity;
    {
        const juce::ScopedLock lock(failureLock);
        failure.clear();
    }
    startThread(juce::Thread::Priority::normal);
    return {};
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

void TakeLoader::fail()
{
    const juce::ScopedLock lock(failureLock);
    failure = partialFailure;
}

void TakeLoader::run()
{
    // Two channels are enough: the reader hands over its first two and the take keeps no more.
    juce::AudioBuffer<float> buffer(2, blockFrames);
    juce::int64 offset = 0;
    // A reader that pads a file claiming more than it holds is stopped at the data's end.
    DataEndWatch dataEnd;
    bool failed = false;
    while (offset < framesToRead && ! threadShouldExit())
    {
        const int n = (int) std::min<juce::int64>(framesToRead - offset, blockFrames);
        if (! reader->read(&buffer, 0, n, offset, true, true))
        {
            failed = true;
            break;
        }
        if (take->append(buffer.getArrayOfReadPointers(), n) < n)
        {
            failed = true; // no memory for more of it
            break;
        }
        offset += n;
        if (! dataEnd.stillInData(*reader, offset) && offset < framesToRead)
        {
            failed = true;
            break;
        }
    }
    if (failed || (cutShort && ! threadShouldExit()))
        fail();
    reader.reset();
}
} // namespace wendloft
