#pragma once

#include "support/ScratchFolder.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace wendloft::test
{
// Runs a command-line tool with an argument list (no shell) and waits for it; true when it
// exits with code 0. Its output (stdout and stderr) goes to `output` when given.
bool runTool(const juce::StringArray& arguments, juce::String* output = nullptr, int timeoutMs = 120000);

// Re-encodes a sound file with the ffmpeg tool; `codec` (codec, tags and other options) stands
// between the input and the output. True when ffmpeg succeeded; its messages go to `output`
// when given.
bool transcode(const juce::File& from, const juce::File& to, const juce::StringArray& codec,
               juce::String* output = nullptr);

// Decodes a sound file with the ffmpeg tool into the bytes of a raw stream; `codec` gives the
// raw format and sample codec ("-f", "f32le", "-c:a", "pcm_f32le", ...). Nothing when ffmpeg
// fails; its messages go to `output` when given.
std::optional<juce::MemoryBlock> decodeRaw(const juce::File& file, const juce::StringArray& codec,
                                           juce::String* output = nullptr);

// Decodes a sound file with the ffmpeg tool to 32-bit float at the file's own rate: one
// vector per channel. Empty when ffmpeg fails.
std::vector<std::vector<float>> decodeWithFfmpeg(const juce::File& file, int channels);
} // namespace wendloft::test
