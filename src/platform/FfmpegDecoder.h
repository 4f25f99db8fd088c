#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace wendloft::platform
{
// Decodes the first audio stream of a compressed file (MPEG-4 / QuickTime, ADTS AAC, CAF,
// Ogg and MP3 containers) to 32-bit float through FFmpeg, reading through a juce::InputStream
// that stays owned by the caller and must outlive the decoder.
//
// The length is exact: encoder priming, gapless padding and MPEG-4 edit lists are applied, so
// frame 0 is the first frame the producer meant to be heard and the last frame is the last
// one it meant. Seeking is sample-accurate (a backward seek decodes again from the start).
// A stream whose channel count changes midway (MP3s joined from mono and stereo ones) is
// decoded whole at the channel count it starts with.
class FfmpegDecoder
{
public:
    struct Limits
    {
        double maxSampleRate = 768000.0;
        int maxChannels = 64;
        // FFmpeg's names of the containers to open, comma-separated ("mp3"); only those of the
        // containers allowed here count. Null opens every allowed container.
        const char* containers = nullptr;
    };

    // Null when the stream holds no audio stream FFmpeg can decode with the codecs allowed
    // here, or when its rate or channel count lies outside the limits.
    static std::unique_ptr<FfmpegDecoder> open(juce::InputStream& stream, Limits limits);
    // The same, reading only what the container's headers need: the rate and channels are
    // known, but the length is the container's estimate (0 when it gives none) and nothing
    // can be read until measureLength has run. For callers that must not wait for a long file.
    static std::unique_ptr<FfmpegDecoder> openUnmeasured(juce::InputStream& stream, Limits limits);
    ~FfmpegDecoder();

    FfmpegDecoder(const FfmpegDecoder&) = delete;
    FfmpegDecoder& operator=(const FfmpegDecoder&) = delete;

    // Reads every packet of the file for the exact length and goes back to its start, as open
    // does (at the speed of reading the file). True at once when the length is known already;
    // false when the file cannot be opened again, when the disk failed a read of it (a
    // FileReadStream's failure), or when `keepGoing` (asked between packets) answered false.
    bool measureLength(const std::function<bool()>& keepGoing = {});
    bool isLengthMeasured() const noexcept;
    // Lets reads begin before the length is measured, from frame 0 on: they deliver the frames
    // as they are decoded, up to the data's end, until takeMeasuredLength gives the exact length.
    void readBeforeMeasured();
    // The exact length as another decoder of the same file measured it (the frames are the same
    // whether measured or not): reads end there from now on.
    void takeMeasuredLength(juce::int64 exact);

    double sampleRate() const noexcept;
    int channels() const noexcept;
    // The exact length, or the container's estimate before measureLength.
    juce::int64 lengthInFrames() const noexcept;
    // FFmpeg's name of the codec: "aac", "alac", "mp3", "opus", "pcm_s16le", ...
    juce::String codecName() const;
    // The container's short name: "mov,mp4,m4a,3gp,3g2,mj2", "caf", "ogg", ...
    juce::String containerName() const;

    // Positions the decoder so that the next read starts at this frame.
    bool seek(juce::int64 frame);
    // Decodes up to `frames` frames into one float array per channel of the file; returns the
    // frames written, fewer than asked only at the end of the audio or when the data is damaged.
    int read(float* const* destination, int frames);
    juce::int64 position() const noexcept;
    // Whether decoding has run to the end of the file's audio with every packet on the way
    // decoded: a read that came short then ended with the file, not at damaged data.
    bool isAtDataEnd() const noexcept;

    struct State;

private:
    explicit FfmpegDecoder(std::unique_ptr<State> state);
    std::unique_ptr<State> state;
};
} // namespace wendloft::platform
