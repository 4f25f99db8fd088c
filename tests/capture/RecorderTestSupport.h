/*
 * Helpers for reading recordings back in tests. readWav opens a file through JUCE's WAV reader and
 * copies every channel into its own float vector, along with the rate, channel count and frame
 * count. If no reader can be made, it returns an empty result with opened false. channelOf reads a
 * whole Take into two buffers and returns channel 0 or the other one, so a test can compare the
 * take in memory with the file on disk frame for frame.
 */
#pragma once

#include "capture/SystemAudioCapture.h"
#include "FakeSystemAudio.h"
#include "support/ScratchFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace wendloft::test
{
// What a WAV file holds, read back through JUCE.
struct WavContents
{
    bool opened = false;
    double rate = 0;
    int channels = 0;
    int64_t frames = 0;
    std::vector<std::vector<float>> samples;
};

// Reads the whole file in one call. Its fields keep their zero defaults unless JUCE produced a
// reader.
inline WavContents readWav(const juce::File& file)
{
    WavContents contents;
    juce::WavAudioFormat wav;
    // release() passes the stream to the reader, and the true argument makes the reader delete the
    // stream when it is done with it.
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(file.createInputStream().release(), true));
    if (reader == nullptr)
        return contents;
    contents.opened = true;
    contents.rate = reader->sampleRate;
    contents.channels = static_cast<int>(reader->numChannels);
    contents.frames = reader->lengthInSamples;
    juce::AudioBuffer<float> buffer(contents.channels, static_cast<int>(contents.frames));
    // The last two true arguments ask for both the left and right reader channels to be filled.
    reader->read(&buffer, 0, static_cast<int>(contents.frames), 0, true, true);
    for (int c = 0; c < contents.channels; ++c)
        contents.samples.emplace_back(buffer.getReadPointer(c), buffer.getReadPointer(c) + contents.frames);
    return contents;
}

// Always reads two channels from frame 0 to the take's length. Any channel index other than 0
// returns the second buffer.
inline std::vector<float> channelOf(const Take& take, int channel)
{
    const int64_t length = take.getLength();
    std::vector<float> left(static_cast<size_t>(length)), right(static_cast<size_t>(length));
    float* destination[2] = { left.data(), right.data() };
    take.read(0, static_cast<int>(length), destination);
    return channel == 0 ? left : right;
}
} // namespace wendloft::test
