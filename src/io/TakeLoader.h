#pragma once

#include "io/ReadOnlyAudioFormat.h"
#include "io/SoundFileOpening.h"
#include "model/Take.h"
#include "model/TakeToucher.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace wendloft
{
// Opens one sound file and reads it into a growing take on its own thread, so that the
// waveform fills in while the file is read and the caller never waits for a file. Files load
// at their own rate (never resampled), keep their first two channels and are cut at 24 hours.
// The thread opens the file first (a length that takes reading the whole file, as in MP3 and
// MPEG-4, is worked out on a thread beside it while the file's start is decoded), then reads
// it, while a toucher beside it makes the take's next memory resident.
class TakeLoader : public juce::Thread
{
public:
    TakeLoader();
    ~TakeLoader() override;

    // The pattern of loadable files, for file choosers.
    static juce::String wildcard();
    // Whether a file's name matches the pattern (ignoring case).
    static bool isAudioFile(const juce::File& file);

    // Starts opening the file and reading it into a new take on the thread: an empty text
    // when the thread was started, else the sentence for the user. Ends a running load first;
    // while one that did not end in time is still reading, or when no thread can be started,
    // the start is refused.
    // Whether the file opens is known once isOpening is false: `take` is then the new take,
    // or null when the file could not be opened, and takeFailure says why ("Wendloft can't
    // read ...", "... holds no audio." or "... could not be read from the disk: ...").
    juce::String start(const juce::File& file);
    // True from start until the file is open or found unreadable.
    bool isOpening() const;
    // Ends the thread, waiting up to 5 s (a read that takes longer is left to end by itself,
    // never stopped by force); the frames appended so far stay in the take.
    void cancel();
    // The text of a read failure (empty when none), cleared as it is returned.
    juce::String takeFailure();

    void run() override;

    // The take being filled (null until the file is open); read by the Session, once
    // isOpening is false, while the thread appends to it.
    std::shared_ptr<Take> take;

    // For tests, set before start: called on the thread that measures a file's exact length
    // (beside the loader's, see above) before it begins, with the take that the file's start
    // is decoded into meanwhile. Tests hold the measuring back with it.
    std::function<void(const Take& beingDecoded)> beforeMeasuring;

private:
    static void registerFormats(juce::AudioFormatManager& list);
    void fail(const juce::String& text);
    bool open();
    std::shared_ptr<Take> makeTake() const;
    std::optional<juce::int64> measureWhileDecoding(ReaderMeasuringLater& measuring, Take& made);
    std::optional<juce::int64> measureOnItsOwnReader(double rate, unsigned int channels);
    juce::String unmeasured() const;
    void decodeWhileMeasuring(ReaderMeasuringLater& measuring, Take& made, const std::atomic<bool>& measured);
    bool refuse(const juce::String& text);
    void readFrames();

    juce::AudioFormatManager formats;
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::File file;
    std::atomic<bool> opening { false };
    juce::int64 framesToRead = 0;
    bool cutShort = false;
    // Why the disk failed a read of the file on the reader that measured its length (set on the
    // measuring thread, read once it has ended).
    juce::String measuringFailure;
    TakeToucher toucher;
    juce::CriticalSection failureLock;
    juce::String failure;
};
} // namespace wendloft
