#pragma once

#include "io/Exporter.h"
#include "io/SaveTargets.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace wendloft::batch
{
// The target of a batch conversion.
struct Settings
{
    SaveFormat format = SaveFormat::mp3;
    int kbps = 320;              // MP3, Ogg Vorbis and AAC
    juce::File folder;           // where the converted files go
    bool mixDownToStereo = false; // else sources of more than two channels are left out
};

// The result of converting one file.
struct Outcome
{
    juce::String error;  // empty on success
    bool cancelled = false;
    juce::File output;   // the converted file on success
    juce::String notes;  // remarks for the user, joined with "; "
};

// Converts one file into a new file in the settings' folder: encodes into a temporary file
// beside the final one, writes the tags, reads the result back and only then gives it the
// first free name after the source's own (made safe by safeFileName: "~x.flac" gives "x.mp3"),
// never replacing an existing file. Nothing is left behind on failure or
// cancel. `progress` gets 0..1 after each block; false stops the conversion.
Outcome convertFile(const juce::File& source, const Settings& settings, const NameTaken& taken,
                    const std::function<bool(double)>& progress);

// The rate of the converted file.
int outputRate(double sourceRate, SaveFormat format);
// "Resampled 96 kHz to 48 kHz (MP3 takes 32, 44.1 or 48 kHz)" for MP3 and AAC when the rate
// changes, else the empty text.
juce::String rateNote(double sourceRate, SaveFormat format);
// "MP3", "OGG", "M4A", "FLAC" or "WAV".
juce::String shortName(SaveFormat format);
} // namespace wendloft::batch
