#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace wendloft::platform
{
// A sound file decoded to float through libsndfile, reading through a juce::InputStream that
// stays owned by the caller and must outlive the decoder. Opens whatever libsndfile opens;
// callers check the container and encoding before trusting it.
class SndfileDecoder
{
public:
    enum class Encoding
    {
        other,
        imaAdpcm,       // WAV format tag 0x11
        microsoftAdpcm, // WAV format tag 2
    };

    // Null when libsndfile cannot open the stream.
    static std::unique_ptr<SndfileDecoder> open(juce::InputStream& stream);
    ~SndfileDecoder();

    SndfileDecoder(const SndfileDecoder&) = delete;
    SndfileDecoder& operator=(const SndfileDecoder&) = delete;

    bool isWav() const noexcept; // RIFF WAVE, plain or extensible
    Encoding encoding() const noexcept;
    int channels() const noexcept;
    int sampleRate() const noexcept;
    juce::int64 totalFrames() const noexcept;

    bool seekToFrame(juce::int64 frame);
    // Decodes up to `frames` interleaved frames; returns the frames decoded.
    juce::int64 readFrames(float* interleaved, juce::int64 frames);

    struct State;

private:
    explicit SndfileDecoder(std::unique_ptr<State> state);
    std::unique_ptr<State> state;
};
} // namespace wendloft::platform
