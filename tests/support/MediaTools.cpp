/*
 * Runs external tools for tests: runTool reports success as exit code zero, transcode puts
 * ffmpeg's options around the codec arguments, decodeRaw transcodes into a temporary raw file and
 * reads its bytes back, and decodeWithFfmpeg asks for interleaved 32-bit float and splits it per
 * channel. Each layer passes the tool's messages up through the optional output string.
 */
#include "MediaTools.h"

#include "support/Processes.h"

#include <iostream>

namespace wendloft::test
{
bool runTool(const juce::StringArray& arguments, juce::String* output, int timeoutMs)
{
    const auto run = runProcess(arguments, timeoutMs);
    if (output != nullptr)
        *output = run.output;
    return run.exitCode == 0;
}

bool transcode(const juce::File& from, const juce::File& to, const juce::StringArray& codec, juce::String* output)
{
    juce::StringArray args { "ffmpeg", "-v", "error", "-nostdin", "-y", "-i", from.getFullPathName() };
    args.addArray(codec);
    args.add(to.getFullPathName());
    return runTool(args, output);
}

std::optional<juce::MemoryBlock> decodeRaw(const juce::File& file, const juce::StringArray& codec, juce::String* output)
{
    const auto raw = juce::File::createTempFile(".raw");
    std::optional<juce::MemoryBlock> bytes;
    if (transcode(file, raw, codec, output))
        raw.loadFileAsData(bytes.emplace());
    // The temporary file goes whether or not ffmpeg succeeded.
    raw.deleteFile();
    return bytes;
}

std::vector<std::vector<float>> decodeWithFfmpeg(const juce::File& file, int channels)
{
    juce::String output;
    const auto raw = decodeRaw(file, { "-f", "f32le", "-c:a", "pcm_f32le", "-ac", juce::String(channels) }, &output);
    if (! raw)
    {
        std::cerr << "ffmpeg could not decode " << file.getFullPathName() << ": " << output << std::endl;
        return {};
    }
    const auto& bytes = *raw;
    // Only whole frames count: with 2 channels, 20 bytes are 5 floats and so 2 frames, and the odd
    // sample is dropped.
    const size_t frames = bytes.getSize() / sizeof(float) / (size_t) channels;
    const auto* samples = static_cast<const float*>(bytes.getData());
    std::vector<std::vector<float>> result((size_t) channels, std::vector<float>(frames));
    for (size_t f = 0; f < frames; ++f)
        for (size_t c = 0; c < (size_t) channels; ++c)
            result[c][f] = samples[f * (size_t) channels + c];
    return result;
}
} // namespace wendloft::test
