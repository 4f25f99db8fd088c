#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <memory>

namespace wendloft::batch
{
// What a file handed to the batch converter holds, and whether it can be converted.
struct SourceInfo
{
    bool ok = false;          // exactly when error is empty
    juce::String error;       // why it cannot be converted
    juce::String format;      // "WAV", "AIFF", "FLAC", "OGG", "MP3" or the codec ("AAC", "Opus"...)
    double sampleRate = 0.0;
    int channels = 0;
    juce::int64 length = 0;   // frames
    int bits = 0;
    bool isFloat = false;
    bool lossy = false;
    bool multichannel = false;
    uint32_t channelMask = 0; // WAV speaker mask, 0 when the file gives none

    // "WAV 24-bit, 48 kHz, stereo, 03:00"
    juce::String describe() const;
};

// Fills a format manager with the program's list of readable formats.
void registerFormats(juce::AudioFormatManager& formats);

// A source opened for conversion: its description, and its reader when it is ok.
struct OpenedSource
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    SourceInfo info;
};

OpenedSource openSource(juce::AudioFormatManager& formats, const juce::File& file);

// Looks at a file once: opens it through the program's format list and describes it.
SourceInfo inspect(const juce::File& file);

// Describes a file through a reader opened on it (null when no format could open it).
SourceInfo describeWithReader(const juce::AudioFormatReader* reader, const juce::File& file);

// Why a file whose data ends before its header says it does is left out.
juce::String shorterThanHeaderError();

// "*.wav;*.wave;..." over the readable extensions.
juce::String readableWildcard();

// The extension is one of the readable or the known but unreadable ones.
bool looksLikeSound(const juce::File& file);

// There is no Opus decoder to offer: always false, and no address.
bool needsOpusCodec(const juce::String& message);
juce::String opusCodecStoreUrl();

// 44100 Hz gives "44.1 kHz", 48000 Hz "48 kHz", 22050 Hz "22.05 kHz".
juce::String kilohertzText(double sampleRate);
} // namespace wendloft::batch
