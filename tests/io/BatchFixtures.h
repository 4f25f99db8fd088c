#pragma once

// Small sound files for the batch tests, made at test time by sox, ffmpeg and python3.
#include "support/MediaTools.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <vector>

namespace wendloft::test
{
// A WAV of `channels` float channels at `rate` with mask `mask` (WAVE_FORMAT_EXTENSIBLE); channel
// c holds a 440 Hz sine of amplitude levels[c].
inline bool makeFloatWav(const juce::File& file, int rate, const std::vector<float>& levels, unsigned mask,
                         double seconds = 0.25)
{
    file.getParentDirectory().createDirectory();
    juce::StringArray levelTexts;
    for (float level : levels)
        levelTexts.add(juce::String(level));
    const juce::String script =
        "import sys, struct, math\n"
        "path, rate, mask, frames = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])\n"
        "levels = [float(x) for x in sys.argv[5].split(',')]\n"
        "n = len(levels)\n"
        "data = bytearray()\n"
        "for i in range(frames):\n"
        "    s = math.sin(2 * math.pi * 440 * i / rate)\n"
        "    data += struct.pack('<%df' % n, *[l * s for l in levels])\n"
        "fmt = struct.pack('<HHIIHHHHIH14s', 0xFFFE, n, rate, rate * 4 * n, 4 * n, 32, 22, 32, mask, 3,"
        " b'\\x00\\x00\\x00\\x00\\x10\\x00\\x80\\x00\\x00\\xaa\\x00\\x38\\x9b\\x71')\n"
        "body = b'WAVE' + b'fmt ' + struct.pack('<I', len(fmt)) + fmt + b'data' + struct.pack('<I', len(data)) + data\n"
        "open(path, 'wb').write(b'RIFF' + struct.pack('<I', len(body)) + body)\n";
    return runTool({ "python3", "-c", script, file.getFullPathName(), juce::String(rate), juce::String(mask),
                     juce::String((int) (rate * seconds)), levelTexts.joinIntoString(",") });
}

// A tone made by sox with the given output options before the file name.
inline bool makeTone(const juce::File& file, int rate, int channels, int bits, double seconds = 0.25)
{
    file.getParentDirectory().createDirectory();
    return runTool({ "sox", "-n", "-r", juce::String(rate), "-c", juce::String(channels), "-b", juce::String(bits),
                     file.getFullPathName(), "synth", juce::String(seconds), "sine", "440", "vol", "0.5" });
}

// Every channel of a file as floats, through JUCE's readers.
inline std::vector<std::vector<float>> readAll(const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> buffer((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read(&buffer, 0, (int) reader->lengthInSamples, 0, true, true);
    std::vector<std::vector<float>> channels;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        channels.emplace_back(buffer.getReadPointer(c), buffer.getReadPointer(c) + buffer.getNumSamples());
    return channels;
}

inline double rms(const std::vector<float>& samples)
{
    double sum = 0;
    for (float s : samples)
        sum += double(s) * s;
    return samples.empty() ? 0.0 : std::sqrt(sum / double(samples.size()));
}
} // namespace wendloft::test
