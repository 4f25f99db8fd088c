#pragma once

// FLAC files made by the flac encoder and then damaged the ways files are found damaged: cut
// off, or overwritten from where their audio starts. The reference for what such a file holds
// is what `flac -d -F` (decoding on through errors) recovers of it.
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
