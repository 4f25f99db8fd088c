#pragma once

// Independent readers for files Wendloft writes: ffprobe, ffmpeg, metaflac, flac and
// Python's mutagen, each run as a child process with an argument array (no shell).
#include "support/Processes.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace wendloft::testing
{
using ToolRun = test::ProcessResult;

// Runs a program as test::runProcess does; a program that cannot be started or does not
// finish in time fails the calling test with a clear message.
ToolRun runTool(const juce::StringArray& arguments, int timeoutMs = 120000, bool withErrors = true);

// ffprobe's JSON for the file's format and streams (format.tags, streams[0].codec_name...).
juce::var probe(const juce::File& file);

// The file decoded by ffmpeg to interleaved samples: 32-bit integers (16-bit sources come
// out shifted left by 16) or floats.
std::vector<int> decodeToInt32(const juce::File& file);
std::vector<float> decodeToFloat(const juce::File& file);

// Runs Debian's Python with mutagen on a script that gets the file as sys.argv[1] and
// prints JSON; returns the parsed result.
juce::var mutagen(const juce::File& file, const juce::String& script);
} // namespace wendloft::testing
