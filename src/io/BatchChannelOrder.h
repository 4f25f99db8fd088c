#pragma once

#include "io/BatchSources.h"
#include "model/Downmix.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <vector>

namespace wendloft::batch
{
// The speaker (a WAV channel-mask bit) of each channel of a source, in the order its reader
// delivers them; empty when the source is in WAV order (its channel mask, or the usual one).
// Ogg Vorbis and Opus put the centre between left and right and the LFE last; AIFF files
// follow their CHAN chunk, or without one the order of the AIFF-C standard.
std::vector<uint32_t> sourceSpeakers(const juce::AudioFormatReader& reader, const juce::File& file);

// The stereo mix-down of a multichannel source with each channel's gains in the source's own
// order, so that no channel is dropped or put on the wrong side.
Downmix downmixFor(const juce::AudioFormatReader& reader, const juce::File& file, const SourceInfo& info);

// Gains of Downmix::forChannels for the speakers given in another order than the mask's.
Downmix downmixForSpeakers(const std::vector<uint32_t>& speakers);
} // namespace wendloft::batch
