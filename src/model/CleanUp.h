#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace wendloft
{
class Take;

struct CleanUpSettings
{
    int hum = 0;          // 0 off, 1 find it (50 or 60 Hz, measured), 2 50 Hz, 3 60 Hz
    int harmonics = 8;    // hum harmonics to notch, counting the fundamental
    int clicks = 0;       // 0 off, 1 light, 2 medium, 3 heavy
    float hissDb = 0.0f;  // hiss reduction in dB; 0 is off
    int64_t learnStart = 0; // take frames [learnStart, learnEnd) to learn the hiss from;
    int64_t learnEnd = 0;   // equal when the quietest parts are to be found instead
};

struct CleanUpReport
{
    int humHz = 0;              // mains frequency whose hum was removed (50 or 60), 0 for none
    bool humOn = false;         // hum removal was asked for
    int clicksRepaired = 0;     // over all channels
    bool hissLearned = false;   // a hiss profile was learned and applied
    bool hissFromSelection = false;
    float hissLevelDb = -200.0f; // RMS of the learned hiss in dBFS; -200 = none
    juce::String message;       // one note for the user; a later stage's note replaces an earlier one
};

// What the user is told when a clean-up is stopped; cleanUp also leaves it in the report.
inline const char* const cleanUpStoppedMessage = "CLEAN UP was stopped; the take is as it was.";

// Makes a cleaned copy of a take: mains hum notched out, clicks repaired by prediction,
// steady hiss reduced by spectral subtraction. The copy has the source's rate, channels and
// capacity and exactly its length; the source is only read. progress (may be empty) is asked
// with the fraction done, below 0.02 during the analysis, 0.02 after it and then after every
// 60-second chunk; a false answer gives nullptr and no cleaned take. Runs off the audio and
// message threads: a one-hour take takes a while.
std::shared_ptr<Take> cleanUp(const Take& source, const CleanUpSettings& settings, CleanUpReport& report,
                              const std::function<bool(double)>& progress);
} // namespace wendloft
