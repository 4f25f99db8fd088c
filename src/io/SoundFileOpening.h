#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace wendloft
{
// Limits on what a sound file's header may claim before anything is sized from it.
struct SoundFileLimits
{
    static constexpr double maxSampleRate = 768000.0;
    static constexpr int maxChannels = 64;
    static constexpr int maxBitsPerSample = 64;
};

// Whether the reader must know the file's exact length as it opens, or may leave it for its
// ReaderMeasuringLater::measureLength where that means reading the whole file (MP3, MPEG-4).
enum class LengthOnOpening
{
    exact,
    measuredLater,
};

// A reader opened on a file from outside, with what the file really holds.
struct OpenedSoundFile
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    // The frames the file can deliver: the reader's length, or fewer when an uncompressed
    // file is shorter than its header says (an estimate while the length is measured later).
    juce::int64 framesHeld = 0;
    // The file holds fewer frames than its header claims.
    bool cutShort = false;
    // The system's reason why reading the file from the disk failed as it was opened ("Input/output
    // error"); there is no reader then. Empty when every read succeeded.
    juce::String readFailure;
};

// Opens a file through a format list the way juce::AudioFormatManager::createReaderFor does
// (the formats whose extensions match, in list order, first reader wins). ".aifc" files are
// tried with the AIFF formats and ".oga" files with the Ogg Vorbis and Opus ones, and a plain
// WAV reader is the last try for ".wave" files. A reader whose rate, channel count or sample size
// lies outside SoundFileLimits is refused: the result then holds no reader. So is anything but
// a regular file (after following links): a pipe or a device is never opened. A read from the
// disk that fails while the file is opened refuses it too, whatever a format made of the bytes
// before, and `readFailure` says why: the file is not blamed for what the disk did.
OpenedSoundFile openSoundFile(juce::AudioFormatManager& formats, const juce::File& file,
                              LengthOnOpening length = LengthOnOpening::exact);

// The system's reason why a read of the file under a reader that openSoundFile opened failed
// ("Input/output error"), empty while every read succeeded. A reader delivers nothing from its
// file after such a read: what it hands over then (silence, a shortened length) is no audio.
juce::String readFailureOf(const juce::AudioFormatReader& reader);

// Follows a reader through a file, block after block, to notice where the file's data really
// ends. Readers that pad with zeros once their data runs out (JUCE's Ogg reader does) report
// success however far past it they are asked to read, so a header claiming more than the file
// holds would be read on for as long as it claims. The FLAC reader, as this build mends it,
// finds the end of its decodable audio itself: it shortens its length to it, and only that
// length is watched.
class DataEndWatch
{
public:
    // Reading may go on this far after the file has been read to its end: more than any
    // decoder holds in its buffers, and a bound on what a file claiming too much can cost.
    static constexpr juce::int64 framesAllowedAfterEnd = juce::int64 { 1 } << 22;

    // Called after each read with the frame the reads have reached: false once they have gone
    // past the length the reader has shortened itself to, or further past the end of the file's
    // data than a decoder can explain (the file is shorter than its header says).
    bool stillInData(const juce::AudioFormatReader& reader, juce::int64 readUpTo);

private:
    juce::int64 endSeenAt = -1;
};
} // namespace wendloft
