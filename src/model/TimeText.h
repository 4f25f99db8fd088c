#pragma once

#include <juce_core/juce_core.h>

namespace wendloft
{
// A time as clock text: "01:15" below an hour, "1:00:00" from one hour on; with tenths
// "01:15.3". Negative times count as 0.
juce::String formatTime(double seconds, bool tenths);

// A length as spoken minutes and seconds: "45 s", "2 min", "1 min 30 s" (never hours).
juce::String describeSeconds(double seconds);

// Reading the clock times and lengths the user types for the record timer, and finding the
// next moment a clock time comes round. Free of state; safe on any thread.
struct TimeText
{
    // Minutes after midnight (0 .. 1439) of "7:05", "07.05" or "0730"; -1 for anything else.
    static int parseClock(const juce::String& text);

    // Seconds of a length: "90" is minutes, "1:30" hours and minutes, "1:30:15" hours, minutes
    // and seconds; -1 when the text is not a length or the length is too large to hold.
    static double parseLength(const juce::String& text);

    // The same local clock time on the next calendar day, whole seconds.
    static juce::Time sameTimeTomorrow(juce::Time time);

    // The first moment strictly after now at that local clock time.
    static juce::Time nextAt(int minutesOfDay, juce::Time now);
};
} // namespace wendloft
