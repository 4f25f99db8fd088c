#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace wendloft
{
// The one encoder behind MP3 and AAC saves: takes interleaved 16-bit frames, mono or
// stereo, at a rate the exporter has already chosen, and writes an MP3 file through LAME
// or an AAC file in an ".m4a" container. Audio only: tags are added to the finished file.
// One writer writes one file, on one thread; the target must not exist yet.
class Mp3Writer
{
public:
    enum Codec
    {
        mp3 = 0,
        aac = 1,
    };

    Mp3Writer();
    ~Mp3Writer();
    Mp3Writer(const Mp3Writer&) = delete;
    Mp3Writer& operator=(const Mp3Writer&) = delete;
    Mp3Writer(Mp3Writer&&) = delete;
    Mp3Writer& operator=(Mp3Writer&&) = delete;

    // Each returns the empty text on success, otherwise one sentence for the user.
    juce::String open(const juce::File& target, int sampleRate, int channels, int kbps, Codec codec);
    juce::String write(const short* interleaved, int frames);
    juce::String finish();

    // The bit rate the encoder settled on, after a successful open.
    int getKbps() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl;
};
} // namespace wendloft
