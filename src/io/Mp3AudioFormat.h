#pragma once

#include "io/ReadOnlyAudioFormat.h"

namespace wendloft
{
// MP3 files (".mp3", format name "MP3 file"), decoded by FFmpeg like the system formats: the
// encoder's delay and padding that a LAME or Xing info frame records are left out, so a file
// loads with exactly the frames that were encoded and songs of an album join without a gap.
// Its readers carry the metadata value "codec" = "MP3".
class Mp3AudioFormat : public ReadOnlyAudioFormat
{
public:
    Mp3AudioFormat();
    ~Mp3AudioFormat() override;

    // Null when the stream is not an MP3 file FFmpeg can decode.
    juce::AudioFormatReader* createReaderFor(juce::InputStream* stream, bool deleteStreamIfOpeningFails) override;
    // Its exact length takes reading every frame of the file: this one reads it later.
    juce::AudioFormatReader* createReaderMeasuringLater(juce::InputStream* stream) override;
};
} // namespace wendloft
