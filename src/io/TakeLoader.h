#pragma once

#include "io/SoundFileOpening.h"
#include "model/Take.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace wendloft
{
// Reads one sound file into a growing take on its own thread, so that the waveform fills in
// while the file is read. Files load at their own rate (never resampled), keep their first
// two channels and are cut at 24 hours.
class TakeLoader : public juce::Thread
{
public:
    TakeLoader();
    ~TakeLoader() override;

    // The pattern of loadable files, for file choosers.
    static juce::String wildcard();
    // Whether a file's name matches the pattern (ignoring case).
    static bool isAudioFile(const juce::File& file);

    // Opens the file and starts reading it into a new take: an empty text when the thread
    // was started, else the sentence for the user. Ends a running load first; while one that
    // did not end in time is still reading, the start is refused.
    juce::String start(const juce::File& file);
    // Ends the thread, waiting up to 5 s (a read that takes longer is left to end by itself,
    // never stopped by force); the frames appended so far stay in the take.
    void cancel();
    // The text of a read failure (empty when none), cleared as it is returned.
    juce::String takeFailure();

    void run() override;

    // The take being filled; read by the Session while the thread appends to it.
    std::shared_ptr<Take> take;

private:
    void fail();

    juce::AudioFormatManager formats;
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::int64 framesToRead = 0;
    bool cutShort = false;
    juce::CriticalSection failureLock;
    juce::String failure;
};
} // namespace wendloft
