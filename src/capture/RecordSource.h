#pragma once

#include <juce_core/juce_core.h>

namespace wendloft
{
// What to record.
struct RecordSource
{
    enum Kind
    {
        oneOutput = 0,  // everything one output device plays
        everything = 1, // all system audio except Wendloft
        oneApp = 2,     // the audio of one application
        audioInput = 3  // a microphone or interface input
    };

    int kind = oneOutput;
    juce::String device;  // oneOutput: the output device identifier; audioInput: the input name; empty = default
    juce::String app;     // oneApp: the application's identifier
    juce::String appName; // oneApp: its display name
    int channel = 0;      // audioInput: first input channel, 0-based
    int channels = 1;     // audioInput: 1 or 2

    // The same capture: for one application the identifier decides (not the shown name);
    // for one output the device; for an input the device, first channel and channel count.
    bool operator==(const RecordSource& other) const
    {
        if (kind != other.kind)
            return false;
        switch (kind)
        {
            case everything: return true;
            case oneApp: return app == other.app;
            case audioInput: return device == other.device && channel == other.channel && channels == other.channels;
            default: return device == other.device;
        }
    }
};

// Waiting for sound, stopping after silence, and what is kept from before the sound.
struct AutoRecord
{
    bool on = false;
    float thresholdDb = -50.0f;    // the level of sound; below it a block counts as silence
    double stopAfterSilence = 0.0; // seconds; 0 = never
    double preRoll = 0.5;          // seconds kept before the block that starts the take
};
} // namespace wendloft
