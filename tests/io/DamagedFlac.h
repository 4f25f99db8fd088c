#pragma once

// FLAC files made by the flac encoder and then damaged the ways files are found damaged: cut
// off, overwritten from where their audio starts, or made of frames that contradict their
// header (joined from encodings of other sample sizes, channel counts or rates, or under a
// header rewritten to claim another). The reference for what such a file holds is what
// `flac -d -F` (decoding on through errors) recovers of it.
#include "support/MediaTools.h"
#include "support/ScratchFolder.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace wendloft::test
{
// A FLAC of two tones (one per channel, repeated over further channels) with a little noise,
// `frames` long, of `bits` bits, made by the flac encoder with its own options added.
inline juce::File makeFlac(const juce::File& flac, int rate, int channels, int frames, int bits = 16,
                           const juce::StringArray& encoderOptions = {})
{
    const auto wav = flac.withFileExtension("source.wav");
    if (! runTool({ "sox", "-r", juce::String(rate), "-c", juce::String(channels), "-n", "-b", juce::String(bits),
                    wav.getFullPathName(), "synth", juce::String(frames) + "s", "sine", "440", "sine", "1250",
                    "vol", "0.4", "dither", "-s" }))
        return {};
    juce::StringArray arguments { "flac", "-s", "-f" };
    arguments.addArray(encoderOptions);
    arguments.addArray({ wav.getFullPathName(), "-o", flac.getFullPathName() });
    if (! runTool(arguments))
        return {};
    return flac;
}

// Where the first audio frame starts: after "fLaC" and the last metadata block.
inline std::optional<size_t> firstFrameOffset(const juce::MemoryBlock& bytes)
{
    const auto* data = static_cast<const uint8_t*>(bytes.getData());
    if (bytes.getSize() < 8 || std::memcmp(data, "fLaC", 4) != 0)
        return std::nullopt;
    size_t at = 4;
    for (;;)
    {
        if (at + 4 > bytes.getSize())
            return std::nullopt;
        const bool last = (data[at] & 0x80) != 0;
        at += 4 + (((size_t) data[at + 1] << 16) | ((size_t) data[at + 2] << 8) | data[at + 3]);
        if (last)
            return at <= bytes.getSize() ? std::optional<size_t>(at) : std::nullopt;
    }
}

// Sets the frame count the STREAMINFO block claims (36 bits).
inline void claimFrames(juce::MemoryBlock& bytes, uint64_t frames)
{
    auto* data = static_cast<uint8_t*>(bytes.getData());
    data[21] = (uint8_t) ((data[21] & 0xf0) | ((frames >> 32) & 0x0f));
    for (int i = 0; i < 4; ++i)
        data[22 + i] = (uint8_t) (frames >> (24 - 8 * i));
}

// The frame count the STREAMINFO block claims.
inline uint64_t claimedFrames(const juce::MemoryBlock& bytes)
{
    const auto* data = static_cast<const uint8_t*>(bytes.getData());
    uint64_t frames = data[21] & 0x0f;
    for (int i = 0; i < 4; ++i)
        frames = (frames << 8) | data[22 + i];
    return frames;
}

// Sets the sample rate, channel count and sample size the STREAMINFO block claims, by which a
// reader scales, lays out and times every frame whose own header does not say otherwise.
inline void claimFormat(juce::MemoryBlock& bytes, uint32_t rate, uint32_t channels, uint32_t bits)
{
    auto* data = static_cast<uint8_t*>(bytes.getData());
    data[18] = (uint8_t) (rate >> 12);
    data[19] = (uint8_t) (rate >> 4);
    data[20] = (uint8_t) (((rate & 0x0f) << 4) | ((channels - 1) << 1) | ((bits - 1) >> 4));
    data[21] = (uint8_t) ((((bits - 1) & 0x0f) << 4) | (data[21] & 0x0f));
}

// One FLAC of the frames of `parts` (FLAC files), one part after the other, behind the metadata
// of the first: its header, so the frames of every other part that differs from it in sample
// size, channel count or rate contradict it. The header claims the frames of all parts, or no
// frame count at all (0: the length is left to the reader to count) when `lengthKnown` is false.
inline bool joinFlacFrames(const std::vector<juce::File>& parts, const juce::File& joined, bool lengthKnown = true)
{
    juce::MemoryBlock bytes;
    uint64_t frames = 0;
    for (const auto& part : parts)
    {
        juce::MemoryBlock partBytes;
        const auto audioStart = part.loadFileAsData(partBytes) ? firstFrameOffset(partBytes) : std::nullopt;
        if (! audioStart.has_value())
            return false;
        frames += claimedFrames(partBytes);
        if (bytes.isEmpty())
            bytes = partBytes;
        else
            bytes.append(static_cast<const char*>(partBytes.getData()) + *audioStart, partBytes.getSize() - *audioStart);
    }
    claimFrames(bytes, lengthKnown ? frames : 0);
    return joined.replaceWithData(bytes.getData(), bytes.getSize());
}

// The sample rate, channel count and sample size of a FLAC's frames, or of what its header claims.
struct FlacFormat
{
    int rate;
    int channels;
    int bits;
};

// A FLAC whose frames contradict its header: encodings of `parts` (each `framesPerPart` long)
// joined behind the first one's header, or one encoding under a header rewritten to claim
// another format. What it holds that agrees with its header is the first part's audio, or
// nothing when the header is rewritten.
struct ContradictingFlac
{
    const char* name;
    std::vector<FlacFormat> parts;
    bool lengthKnown;                  // the header states the length, or leaves it to be counted
    std::optional<FlacFormat> claimed; // what the rewritten header claims
    int framesPerPart;

    int framesAgreeing() const { return claimed.has_value() ? 0 : framesPerPart; }

    // The joined file; its first part is beside it as firstPart(file).
    juce::File make(const juce::File& flac) const
    {
        std::vector<juce::File> encoded;
        for (const auto& part : parts)
        {
            const auto file = flac.withFileExtension("part" + juce::String((int) encoded.size()) + ".flac");
            if (makeFlac(file, part.rate, part.channels, framesPerPart, part.bits) == juce::File())
                return {};
            encoded.push_back(file);
        }
        if (! joinFlacFrames(encoded, flac, lengthKnown))
            return {};
        if (claimed.has_value())
        {
            juce::MemoryBlock bytes;
            flac.loadFileAsData(bytes);
            claimFormat(bytes, (uint32_t) claimed->rate, (uint32_t) claimed->channels, (uint32_t) claimed->bits);
            if (! flac.replaceWithData(bytes.getData(), bytes.getSize()))
                return {};
        }
        return flac;
    }

    static juce::File firstPart(const juce::File& flac) { return flac.withFileExtension("part0.flac"); }
};

// Sample sizes, channel counts and rates that change mid-stream, and headers that claim
// another than their frames have, with the length stated or left to be counted; one whose
// first part is longer than a block the loader reads at once.
inline const std::vector<ContradictingFlac>& contradictingFlacs()
{
    constexpr int frames = 9000; // not a whole number of the encoder's frames
    constexpr int pastALoaderBlock = 100000;
    static const std::vector<ContradictingFlac> cases = {
        { "bits-16-8-24", { { 44100, 2, 16 }, { 44100, 2, 8 }, { 44100, 2, 24 } }, true, std::nullopt, frames },
        { "channels-1-2-6", { { 44100, 1, 16 }, { 44100, 2, 16 }, { 44100, 6, 16 } }, true, std::nullopt, frames },
        { "channels-4-2-1", { { 44100, 4, 16 }, { 44100, 2, 16 }, { 44100, 1, 16 } }, true, std::nullopt, frames },
        { "rates-32k-24k-16k-48k", { { 32000, 2, 16 }, { 24000, 2, 16 }, { 16000, 2, 16 }, { 48000, 2, 16 } },
          true, std::nullopt, frames },
        { "bits-16-24-length-counted", { { 44100, 2, 16 }, { 44100, 2, 24 } }, false, std::nullopt, frames },
        { "bits-16-24-long", { { 44100, 2, 16 }, { 44100, 2, 24 } }, true, std::nullopt, pastALoaderBlock },
        { "claims-24-bits-over-16", { { 44100, 2, 16 } }, true, FlacFormat { 44100, 2, 24 }, frames },
        { "claims-5-channels-over-mono", { { 44100, 1, 16 } }, true, FlacFormat { 44100, 5, 16 }, frames },
        { "claims-24-bits-over-16-length-counted", { { 44100, 2, 16 } }, false, FlacFormat { 44100, 2, 24 }, frames },
    };
    return cases;
}

// What `flac -d -F` recovers of a file: 16-bit samples per channel, scaled to floats.
inline std::vector<std::vector<float>> recoveredByFlac(const juce::File& flac, int channels)
{
    const auto raw = flac.withFileExtension("recovered.raw");
    if (! runTool({ "flac", "-s", "-d", "-F", "-f", "--force-raw-format", "--endian=little", "--sign=signed", "-o",
                    raw.getFullPathName(), flac.getFullPathName() }))
        return {};
    juce::MemoryBlock bytes;
    raw.loadFileAsData(bytes);
    const auto frames = bytes.getSize() / 2 / (size_t) channels;
    const auto* samples = static_cast<const int16_t*>(bytes.getData());
    std::vector<std::vector<float>> result((size_t) channels, std::vector<float>(frames));
    for (size_t f = 0; f < frames; ++f)
        for (size_t c = 0; c < (size_t) channels; ++c)
            result[c][f] = (float) samples[f * (size_t) channels + c] / 32768.0f;
    return result;
}
} // namespace wendloft::test
