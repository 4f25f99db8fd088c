/*
 * Shared fixtures for the export tests: a test base that gives each test its own temporary folder
 * and removes it afterwards, in-memory audio sources built from float vectors, tone and
 * integer-noise generators, fake picture bytes, a full set of tags, and small readers for a parsed
 * var or a file's bytes. Tests build a FrameSource with sourceOf, write into the fixture's folder,
 * then inspect the result with filesInFolder, stringAt and bytesOf.
 */
#pragma once

// Small audio sources, tags and folders for the export and tag tests.
#include "io/Exporter.h"
#include "support/ExternalTools.h"
#include "support/UniqueTempFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace wendloft::testing
{
using Channels = std::vector<std::vector<float>>;

// A fresh folder for one test, removed afterwards (made writable first, in case a test
// took the permission away).
class ExportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = wendloft::test::makeUniqueTempFolder("wendloft-export");
        ASSERT_TRUE(folder.isDirectory());
    }

    void TearDown() override
    {
        // Clearing read-only recursively first lets deleteRecursively remove whatever a test
        // locked; setting WENDLOFT_KEEP_TEST_FILES keeps the folder for inspection.
        folder.setReadOnly(false, true);
        if (std::getenv("WENDLOFT_KEEP_TEST_FILES") == nullptr)
            folder.deleteRecursively();
    }

    // Direct children only, files and folders alike, sorted case-sensitively so tests can compare
    // against a sorted list.
    juce::StringArray filesInFolder() const
    {
        juce::StringArray names;
        for (const auto& f : folder.findChildFiles(juce::File::findFilesAndDirectories, false))
            names.add(f.getFileName());
        names.sort(false);
        return names;
    }

    juce::File folder;
};

inline FrameSource sourceOf(Channels channels, double rate)
{
    // The samples sit in a shared_ptr captured by the read function, so every copy of the returned
    // source keeps them alive; the frame count comes from the first channel, and no channels gives
    // 0.
    auto audio = std::make_shared<Channels>(std::move(channels));
    FrameSource source;
    source.sampleRate = rate;
    source.channels = static_cast<int>(audio->size());
    source.frames = audio->empty() ? 0 : static_cast<juce::int64>(audio->front().size());
    source.read = [audio](juce::int64 start, int count, float* const* destination) {
        for (size_t c = 0; c < audio->size(); ++c)
            for (int i = 0; i < count; ++i)
            {
                const auto at = static_cast<size_t>(start + i);
                // Frames past a channel's end read as silence and the read always succeeds: 4
                // frames from 98 of a 100-frame channel give two samples, then two zeros.
                destination[c][i] = at < (*audio)[c].size() ? (*audio)[c][at] : 0.0f;
            }
        return true;
    };
    return source;
}

inline std::vector<float> sine(double frequency, double rate, juce::int64 frames, float amplitude, double phase = 0.0)
{
    std::vector<float> samples(static_cast<size_t>(frames));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = amplitude * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * frequency * i / rate + phase));
    return samples;
}

// Samples that came from `bits`-bit integers: exact multiples of one step.
inline std::vector<float> integerNoise(juce::int64 frames, int bits, juce::int64 seed)
{
    juce::Random random(seed);
    // steps is 2^(bits-1) and nextInt draws from -steps to steps-1, so each sample is k/steps in
    // [-1, 1-1/steps]; at 16 bits that is k/32768. The same seed repeats the same samples.
    const int steps = 1 << (bits - 1);
    std::vector<float> samples(static_cast<size_t>(frames));
    for (auto& s : samples)
        s = static_cast<float>(random.nextInt(juce::Range<int>(-steps, steps))) / static_cast<float>(steps);
    return samples;
}

inline juce::MemoryBlock fakeJpeg(size_t size = 64)
{
    // The block starts zero-filled and size must be at least the four start bytes; after them,
    // byte i is i*7, wrapping at 256.
    juce::MemoryBlock picture(size, true);
    auto* bytes = static_cast<unsigned char*>(picture.getData());
    const unsigned char start[] = { 0xFF, 0xD8, 0xFF, 0xE0 };
    std::memcpy(bytes, start, sizeof(start));
    for (size_t i = sizeof(start); i < size; ++i)
        bytes[i] = static_cast<unsigned char>(i * 7);
    return picture;
}

inline juce::MemoryBlock fakePng(size_t size = 64)
{
    juce::MemoryBlock picture(size, true);
    auto* bytes = static_cast<unsigned char*>(picture.getData());
    const unsigned char start[] = { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A };
    std::memcpy(bytes, start, sizeof(start));
    return picture;
}

inline SongTags fullTags()
{
    SongTags tags;
    tags.title = juce::String::fromUTF8("Caf\xc3\xa9 at night");
    tags.artist = "The Wendloft Band";
    tags.album = "Evening Tapes";
    tags.albumArtist = "Various";
    tags.year = "1999";
    tags.genre = "Ambient";
    tags.comment = "Recorded live";
    tags.track = 3;
    tags.trackTotal = 12;
    tags.cover = fakeJpeg();
    return tags;
}

inline juce::String stringAt(const juce::var& object, const char* path)
{
    juce::var v = object;
    // Each dot-separated part steps one level: a part of digits indexes an array (anything else
    // gives a void var), any other part looks up a property, so "streams.0.sample_rate" takes
    // streams, its first element, then sample_rate.
    for (const auto& part : juce::StringArray::fromTokens(path, ".", ""))
        v = part.containsOnly("0123456789") ? (v.isArray() ? v[part.getIntValue()] : juce::var())
                                            : v[juce::Identifier(part)];
    return v.toString();
}

inline juce::MemoryBlock bytesOf(const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData(data);
    return data;
}
} // namespace wendloft::testing
