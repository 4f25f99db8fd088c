#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <utility>
#include <vector>

namespace wendloft::platform
{
// AAC-LC in an MPEG-4 audio file (".m4a", brand "M4A "), through FFmpeg's native AAC
// encoder and its iPod muxer. The file is created exclusively (an existing file is never
// truncated), written through our own I/O so every failing write is seen, made bit-exact
// (no encoder name or time stamp of FFmpeg's own in the file) and completed with its moov
// box at the top level after the media data. Takes interleaved 16-bit samples.
class AacFileEncoder
{
public:
    // Which step failed, so the caller can say it in its own words; code is the FFmpeg
    // error number (negative) or the errno of a file operation (positive).
    enum class Step
    {
        none,
        format,        // the encoder does not exist or refused rate or channels
        create,        // the file or the container could not be made
        samples,       // the stream or frame buffers could not be set up
        converter,     // the encoder could not be opened
        bitRate,       // the encoder settled on no usable bit rate
        configuration, // the container header could not be written
        write,         // encoding or writing a block failed
        complete,      // flushing the encoder, the trailer, or the file failed
    };
    struct Status
    {
        Step step = Step::none;
        int code = 0;
        bool ok() const { return step == Step::none; }
    };

    // The bit rates, in bit/s as ranges, that this encoder is offered at for a layout:
    // FFmpeg keeps no such list, so this is ours.
    static std::vector<std::pair<double, double>> applicableBitRates(int sampleRate, int channels);

    AacFileEncoder();
    ~AacFileEncoder();
    AacFileEncoder(const AacFileEncoder&) = delete;
    AacFileEncoder& operator=(const AacFileEncoder&) = delete;

    Status open(const juce::File& target, int sampleRate, int channels, int bitRate);
    // The bit rate the encoder settled on, read back after open.
    juce::int64 actualBitRate() const;
    Status write(const short* interleaved, int frames);
    // Encodes what is left, writes the trailer, syncs and closes the file.
    Status finish();
    bool isOpen() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
} // namespace wendloft::platform
